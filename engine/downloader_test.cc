// The downloader's start and stop: its argument vector, what a started
// downloader gets (arguments, directory, environment, standard error), the
// log lines of a start, the error box of a failed start, and the stop
// sequences against live, ended and foreign processes.

#include "engine/downloader.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"  // tables name only what they set

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/runstate.h"
#include "tests/support/testutil.h"

namespace {

using qmtest::FakeRun;
using qmtest::ReadFakeRuns;

const char kPrefix[] = "Ooops, GNU wGet could not be started because: ";
const char kNoEntry[] = "The path or filename of wget.exe is invalid. This is what I got: ";
const char kWrongFormat[] =
    "The executable has wrong format. Please check if the wget.exe works from the commmandline!";

// The pass-through arguments as ParseCommandLine leaves them.
class UserArgs {
 public:
  explicit UserArgs(const std::vector<std::string>& args) : texts_(args) {
    for (auto& s : texts_) ptrs_.push_back(s.data());
    ptrs_.push_back(nullptr);
    RUNSTATE.apszUserArgs = ptrs_.data();
  }
  ~UserArgs() { RUNSTATE.apszUserArgs = nullptr; }

 private:
  std::vector<std::string> texts_;
  std::vector<char*> ptrs_;
};

// A temporary directory as the current directory, with the log open in it;
// everything is put back at the end.
class Scene {
 public:
  Scene() {
    OpenLog();
    RUNSTATE.pidWget = 0;
  }
  ~Scene() {
    PID pid = RUNSTATE.pidWget.load();
    if (pid > 0) {
      DosKillProcess(DKP_PROCESSTREE, pid);
      DosReapChild(pid, 2000);
    }
    RUNSTATE.pidWget = 0;
    CloseLog();
  }
  const qmtest::TempDir& dir() const { return in_.dir(); }
  std::string Log() {
    FILE* f = RUNSTATE.pfileLog.load();
    if (f) fflush(f);
    return qmtest::ReadFile(dir() / "quillmrk.log");
  }
  std::string Record() const { return dir() / "record"; }
  // The first run of the fake once its record is complete.
  FakeRun WaitForRun() const { return qmtest::WaitForFakeRun(Record()); }

 private:
  qmtest::InTempDir in_;
};

std::vector<std::string> g_boxes;

LONG CaptureBox(ULONG kind, HWND, char* pszText) {
  if (kind != PMMODAL_MESSAGEBOX) return -1;
  g_boxes.push_back(pszText);
  return MBID_OK;  // dismissed at once
}

// ---- The argument vector ----------------------------------------------------------------

struct ArgsCase {
  const char* name;
  int fContinue = 0;
  int fSavePath = 0;       // the setting
  int fDlgSavePath = 0;    // the URL dialog was left with "Save with Path" ticked
  int fDlgNoSavePath = 0;  // ... not ticked
  int fPassiveFtp = 0;
  int fDialogUrl = 0;
  const char* pszDialogUrl = "";
  std::vector<std::string> userArgs;
  std::vector<std::string> want;
};

void ResetArgsState() {
  RUNSTATE.runtimeSettings.fSavePath = 0;
  RUNSTATE.execSettings.fPassiveFtp = 0;
  RUNSTATE.fDlgSavePath = 0;
  RUNSTATE.fDlgNoSavePath = 0;
  RUNSTATE.fDialogUrl = 0;
  RUNSTATE.szDialogUrl[0] = '\0';
}

TEST(BuildDownloaderArgs, Table) {
  const char* url = "http://host/f.zip";
  const ArgsCase kCases[] = {
      {.name = "a URL, default settings", .userArgs = {url}, .want = {"wget.exe", url}},
      {.name = "continue", .fContinue = 1, .userArgs = {url}, .want = {"wget.exe", "-c", url}},
      {.name = "save path without the dialog",
       .fSavePath = 1, .userArgs = {url}, .want = {"wget.exe", "-x", url}},
      {.name = "dialog left unticked overrides the setting",
       .fSavePath = 1, .fDlgNoSavePath = 1, .fDialogUrl = 1, .pszDialogUrl = url,
       .want = {"wget.exe", url}},
      {.name = "dialog left ticked without the setting",
       .fDlgSavePath = 1, .fDialogUrl = 1, .pszDialogUrl = url,
       .want = {"wget.exe", "-x", url}},
      {.name = "passive ftp", .fPassiveFtp = 1, .userArgs = {"ftp://h/f"},
       .want = {"wget.exe", "--passive-ftp", "ftp://h/f"}},
      {.name = "everything, in order, the dialog's list file last as one argument",
       .fContinue = 1, .fSavePath = 1, .fPassiveFtp = 1, .fDialogUrl = 1,
       .pszDialogUrl = "-i /tmp/my list.txt", .userArgs = {"-r", "--tries=3"},
       .want = {"wget.exe", "-c", "-x", "--passive-ftp", "-r", "--tries=3", "-i /tmp/my list.txt"}},
      {.name = "a dialog URL that is not to be passed",
       .fDialogUrl = 0, .pszDialogUrl = url, .userArgs = {"-r"}, .want = {"wget.exe", "-r"}},
      {.name = "no arguments at all", .want = {"wget.exe"}},
  };
  for (const ArgsCase& c : kCases) {
    SCOPED_TRACE(c.name);
    RUNSTATE.runtimeSettings.fSavePath = c.fSavePath;
    RUNSTATE.execSettings.fPassiveFtp = c.fPassiveFtp;
    RUNSTATE.fDlgSavePath = c.fDlgSavePath;
    RUNSTATE.fDlgNoSavePath = c.fDlgNoSavePath;
    RUNSTATE.fDialogUrl = c.fDialogUrl;
    snprintf(RUNSTATE.szDialogUrl, sizeof RUNSTATE.szDialogUrl, "%s", c.pszDialogUrl);
    UserArgs user(c.userArgs);
    EXPECT_EQ(BuildDownloaderArgs("wget.exe", c.fContinue), c.want);
  }
  ResetArgsState();
}

TEST(BuildDownloaderArgs, KeepsEveryArgumentBeyondThirtyTwo) {
  std::vector<std::string> many;
  for (int i = 0; i < 40; i++) many.push_back("http://host/f" + std::to_string(i));
  RUNSTATE.execSettings.fPassiveFtp = 1;
  RUNSTATE.fDialogUrl = 1;
  strcpy(RUNSTATE.szDialogUrl, "http://host/last");
  UserArgs user(many);
  std::vector<std::string> want = {"/usr/bin/wget", "-c", "--passive-ftp"};
  want.insert(want.end(), many.begin(), many.end());
  want.push_back("http://host/last");
  EXPECT_EQ(BuildDownloaderArgs("/usr/bin/wget", 1), want);
  ResetArgsState();
}

// ---- What a started downloader gets ---------------------------------------------------------

TEST(LaunchDownloader, StartsInTheDirectoryWithTheArgumentsAndEnglishMessagesAndPoints) {
  struct EnvCase {
    const char* name;
    const char* pszLcAll;
    const char* pszLcCtype;
    const char* pszLang;
    std::string wantCtype;  // "" : unset
  };
  // The character set is UTF-8 in every case: the user's when it is one.
  const EnvCase kEnvCases[] = {
      {"LC_ALL moves to LC_CTYPE", "de_DE.UTF-8", "fr_FR.UTF-8", "C", "de_DE.UTF-8"},
      {"without LC_ALL, LC_CTYPE stays", nullptr, "fr_FR.utf8", "C", "fr_FR.utf8"},
      {"LANG alone", nullptr, nullptr, "en_US.UTF-8", ""},
      {"nothing set", nullptr, nullptr, nullptr, "C.UTF-8"},
      {"a C locale", "C", nullptr, "en_US.UTF-8", "C.UTF-8"},
      {"a Latin-1 one", nullptr, "de_DE.ISO-8859-1", nullptr, "C.UTF-8"},
  };
  for (const EnvCase& c : kEnvCases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    std::string dl = scene.dir() / "downloads";
    ASSERT_EQ(mkdir(dl.c_str(), 0755), 0);
    qmtest::ScopedEnv env({{"FAKEWGET_RECORD", scene.Record().c_str()},
                           {"LC_ALL", c.pszLcAll},
                           {"LC_CTYPE", c.pszLcCtype},
                           {"LANG", c.pszLang},
                           {"LC_MESSAGES", "de_DE.UTF-8"},
                           {"LANGUAGE", "de:en"}});
    UserArgs user({"-r", "ftp://joe:secret@host/f.zip"});
    std::string fake = qmtest::FakeWgetPath();
    LaunchDownloader(fake.c_str(), dl.c_str(), 1);
    PID pid = RUNSTATE.pidWget.load();
    ASSERT_GT(pid, 0);
    FakeRun run = scene.WaitForRun();
    EXPECT_EQ(DosReapChild(pid, 5000), NO_ERROR);

    // The downloader gets the password as given; only the log masks it.
    EXPECT_EQ(run.args,
              (std::vector<std::string>{fake, "-c", "-r", "ftp://joe:secret@host/f.zip"}));
    EXPECT_EQ(run.cwd, dl);
    std::map<std::string, std::string> wantEnv = {{"LC_MESSAGES", "C"}, {"LC_NUMERIC", "C"}};
    if (!c.wantCtype.empty()) wantEnv["LC_CTYPE"] = c.wantCtype;
    EXPECT_EQ(run.env, wantEnv);
    // The directory stays current after the start.
    char sz[4096];
    EXPECT_EQ(std::string(getcwd(sz, sizeof sz)), dl);
    EXPECT_EQ(scene.Log(), "spawnarg 1: -rspawnarg 2: ftp://joe:*password*@host/f.zip");
  }
}

TEST(LaunchDownloader, StandardErrorOfTheDownloaderFeedsThePipe) {
  Scene scene;
  std::string transcript = "--12:00:00--  http://host/f.zip\r\n           => `f.zip'\r\n";
    std::string transcriptPath = scene.dir() / "transcript";
  qmtest::WriteFile(transcriptPath, transcript);
  qmtest::ScopedEnv env("FAKEWGET_TRANSCRIPT", transcriptPath.c_str());
  struct stat before;
  ASSERT_EQ(fstat(2, &before), 0);

  HFILE hfSaved = -1;
  SetUpOutputPipe(&hfSaved);
  ASSERT_GE(hfSaved, 0);
  HFILE hfRead = RUNSTATE.hfPipeRead.load();
  // The smallest pipe there is: the downloader runs at most a page ahead.
  EXPECT_EQ(fcntl(hfRead, F_GETPIPE_SZ), (int)sysconf(_SC_PAGESIZE));
  // The program's own warnings go where standard error went before.
  PmWarning("a warning of the program");
  EXPECT_FALSE(DosWaitForInput(hfRead, 50));

  LaunchDownloader(qmtest::FakeWgetPath().c_str(), nullptr, 0);
  PID pid = RUNSTATE.pidWget.load();
  ASSERT_GT(pid, 0);
  std::string got;
  while (got.size() < transcript.size() && DosWaitForInput(hfRead, 5000)) {
    char buf[256];
    ULONG cb = 0;
    ASSERT_EQ(DosRead(hfRead, buf, sizeof buf, &cb), NO_ERROR);
    if (cb == 0) break;
    got.append(buf, cb);
  }
  TearDownOutputPipe(hfSaved);
  EXPECT_EQ(got, transcript);
  EXPECT_EQ(DosReapChild(pid, 5000), NO_ERROR);

  struct stat after;
  ASSERT_EQ(fstat(2, &after), 0);
  EXPECT_EQ(after.st_dev, before.st_dev);
  EXPECT_EQ(after.st_ino, before.st_ino);
  DosClose(hfRead);
  RUNSTATE.hfPipeRead = 0;
  RUNSTATE.hfPipeWrite = 0;
}

// ---- A failed start ---------------------------------------------------------------------

TEST(LaunchDownloader, FailedStartShowsTheReasonInTheErrorBox) {
  qmtest::EnsureApp();
  PmSetModalHook(CaptureBox);
  Scene scene;
  std::string missing = scene.dir() / "no/such/wget.exe";
  std::string longMissing = scene.dir().path();
  for (int i = 0; i < 4; i++) longMissing += "/" + std::string(200, 'd');
  longMissing += "/wget.exe";
  std::string dir = scene.dir() / "adir";
  mkdir(dir.c_str(), 0755);
  std::string plain = scene.dir() / "plain";
  qmtest::WriteFile(plain, "#!/bin/sh\n", 0644);
  std::string garbage = scene.dir() / "garbage";
  qmtest::WriteFile(garbage, std::string("\x7f" "ELF but not really\0\1\2\3", 24), 0755);

  struct Row {
    std::string path;
    std::string want;  // the whole text, or "" when only the prefix is fixed
  };
  const Row kRows[] = {
      {missing, kPrefix + std::string(kNoEntry) + "\"" + missing + "\""},
      {"qm-no-such-downloader.exe",
       kPrefix + std::string(kNoEntry) + "\"qm-no-such-downloader.exe\""},
      {longMissing, kPrefix + std::string(kNoEntry) + "\"" + longMissing + "\""},
      {garbage, kPrefix + std::string(kWrongFormat)},
      {dir, ""},
      {plain, ""},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.path);
    g_boxes.clear();
    LaunchDownloader(r.path.c_str(), nullptr, 0);
    EXPECT_EQ(RUNSTATE.pidWget.load(), -1);
    ASSERT_EQ(g_boxes.size(), 1u);
    if (!r.want.empty()) {
      EXPECT_EQ(g_boxes[0], r.want);
    } else {
      // Not found and wrong format would both be wrong reasons here.
      EXPECT_EQ(g_boxes[0].rfind(kPrefix, 0), 0u) << g_boxes[0];
      EXPECT_EQ(g_boxes[0].find(kNoEntry), std::string::npos) << g_boxes[0];
      EXPECT_EQ(g_boxes[0].find(kWrongFormat), std::string::npos) << g_boxes[0];
    }
  }
  PmSetModalHook(nullptr);
}

TEST(StartErrorText, ReasonsThatNoFixtureCanProduce) {
  EXPECT_EQ(StartErrorText(ENOMEM, "wget.exe"),
            std::string(kPrefix) + "Well it seems that there is not enough memory, which is quite unlikely!");
  EXPECT_EQ(StartErrorText(EINVAL, "wget.exe"), std::string(kPrefix) + "There was an invalid argument");
}

// ---- Stopping ---------------------------------------------------------------------------

TEST(KillDownloader, EndsALiveDownloaderAndItsProcessGroup) {
  struct Row {
    const char* name;
    void (*pfnStop)();
  };
  const Row kRows[] = {{"KillDownloader", KillDownloader},
                       {"StopDownloaderAtShutdown", StopDownloaderAtShutdown}};
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.name);
    Scene scene;
    qmtest::ScopedEnv env({{"FAKEWGET_RECORD", scene.Record().c_str()},
                           {"FAKEWGET_HANG", "1"},
                           {"FAKEWGET_CHILD", "1"}});
    LaunchDownloader(qmtest::FakeWgetPath().c_str(), nullptr, 0);
    PID pid = RUNSTATE.pidWget.load();
    ASSERT_GT(pid, 0);
    FakeRun run = scene.WaitForRun();
    ASSERT_GT(run.childPid, 0);
    ASSERT_TRUE(qmtest::ProcessAlive(pid));
    ASSERT_TRUE(qmtest::ProcessAlive(run.childPid));

    {
      qmtest::HangGuard guard(r.name, 10);
      r.pfnStop();
    }
    // Ended and reaped: no signal reaches its pid any more.
    EXPECT_FALSE(qmtest::ProcessAlive(pid));
    EXPECT_EQ(DosSendInterrupt(pid), (APIRET)ERROR_INVALID_PROCID);
    EXPECT_TRUE(qmtest::WaitFor([&] { return !qmtest::ProcessAlive(run.childPid); }, 5))
        << "the grandchild outlived the stop";
    RUNSTATE.pidWget = 0;
  }
}

TEST(KillDownloader, SignalsNothingWithoutALiveChildOfItsOwn) {
  Scene scene;
  // A process of the test's own, not started as a downloader.
  std::string foreignRecord = scene.dir() / "foreign";
  qmtest::Child foreign;
  ASSERT_TRUE(foreign.Start({qmtest::FakeWgetPath()}, scene.dir().path(),
                            {{"FAKEWGET_RECORD", foreignRecord}, {"FAKEWGET_HANG", "1"}}));
  ASSERT_TRUE(qmtest::WaitForFakeRun(foreignRecord).ready);
  // A downloader that ended by itself and was reaped.
  LaunchDownloader(qmtest::FakeWgetPath().c_str(), nullptr, 0);
  PID pidEnded = RUNSTATE.pidWget.load();
  ASSERT_GT(pidEnded, 0);
  ASSERT_EQ(DosReapChild(pidEnded, 5000), NO_ERROR);

  const PID kPids[] = {-1, 0, foreign.pid(), pidEnded};
  for (PID pid : kPids) {
    SCOPED_TRACE(pid);
    RUNSTATE.pidWget = pid;
    KillDownloader();
    StopDownloaderAtShutdown();
  }
  RUNSTATE.pidWget = 0;
  qmtest::SleepMs(50);
  EXPECT_TRUE(qmtest::ProcessAlive(foreign.pid()));
  auto runs = ReadFakeRuns(foreignRecord);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].cInterrupts, 0);
}

}  // namespace
