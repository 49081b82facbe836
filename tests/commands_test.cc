// The transfer commands end to end: the whole program runs in a child process
// (forked, so every run starts from the run state's start values) with the
// system's wget against a throttled loopback server, and a driver on its main
// thread clicks the Status page's buttons (or gives menu commands) when the
// transfer reaches the state a scenario waits for. The driver writes what it
// saw into a file that the test reads afterwards.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QString>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/lifecycle.h"
#include "core/ids.h"
#include "core/runstate.h"
#include "platform/pm_qt.h"
#include "tests/support/servers.h"
#include "tests/support/testutil.h"

namespace {

const int kFileSize = 3 * 1024 * 1024;
const int kThrottle = 600;  // KiB/s: about five seconds for the file

// What the driver saw, key by key, in order.
typedef std::multimap<std::string, std::string> Notes;

std::string g_notesPath;

void Note(const std::string& key, const std::string& value) {
  std::ofstream out(g_notesPath, std::ios::app);
  out << key << ' ' << value << '\n';
}

void Note(const std::string& key, long long value) { Note(key, std::to_string(value)); }

HWND Status() { return RUNSTATE.hwndStatus.load(); }

void Click(ULONG id) {
  QWidget* w = PmWidgetOfWindow(WinWindowFromID(Status(), id));
  if (w) QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
}

// A menu command, as the menu bar or an accelerator gives it.
void Command(USHORT cmd) {
  WinPostMsg(RUNSTATE.hwndFrame.load(), WM_COMMAND, MPFROMSHORT(cmd),
             MPFROM2SHORT(CMDSRC_MENU, FALSE));
}

bool Visible(ULONG id) { return WinIsWindowVisible(WinWindowFromID(Status(), id)); }
bool Enabled(ULONG id) { return WinIsWindowEnabled(WinWindowFromID(Status(), id)); }
long long Done() { return RUNSTATE.cbDone.load(); }

std::string CommandLineOf(PID pid) {
  std::string raw = qmtest::ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
  for (char& c : raw)
    if (c == '\0') c = ' ';
  return raw;
}

// A step waits until its condition holds, then acts.
struct Step {
  std::function<bool()> ready;
  std::function<void()> act;
};

int g_cBoxes = 0;  // message boxes shown so far (driver's main thread)

// What a scenario does with a dialog the program opens (null: closes it at once).
LONG (*g_pfnDialog)(HWND hwndDlg) = nullptr;

LONG RecordBoxes(ULONG kind, HWND hwnd, char* pszText) {
  if (kind == PMMODAL_MESSAGEBOX) {
    // One line a note: a line end of the box is written as "\\n".
    std::string text = pszText;
    for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2)
      text.replace(at, 1, "\\n");
    Note("box", text);
    g_cBoxes++;
  }
  if (kind == PMMODAL_DIALOG && g_pfnDialog) return g_pfnDialog(hwnd);
  return MBID_OK;
}

// Runs the program with args in the child; the steps run on its main thread.
// extraPath goes first on PATH, or with fOnlyExtraPath is all of it.
Notes RunProgram(const qmtest::TempDir& dir, const std::vector<std::string>& args,
                 std::vector<Step> steps, const std::string& extraPath = "",
                 bool fOnlyExtraPath = false, int fdStdout = -1) {
  g_notesPath = dir / "notes";
  std::string dl = dir / "dl";
  mkdir(dl.c_str(), 0755);
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(fdStdout >= 0 ? fdStdout : null, 1);
    if (chdir(dir.path().c_str()) != 0) _exit(3);
    auto env = qmtest::ProgramEnv(dir.path());
    for (auto& kv : env) setenv(kv.first.c_str(), kv.second.c_str(), 1);
    if (fOnlyExtraPath)
      setenv("PATH", extraPath.c_str(), 1);
    else if (!extraPath.empty())
      setenv("PATH", (extraPath + ":" + (getenv("PATH") ? getenv("PATH") : "/usr/bin")).c_str(), 1);
    qmtest::EnsureApp();
    PmSetModalHook(RecordBoxes);
    auto* remaining = new std::vector<Step>(std::move(steps));
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [remaining] {
      // One step at a time: its action may run a command that waits inside.
      static bool busy = false;
      if (busy || remaining->empty() || !RUNSTATE.hwndStatus.load()) return;
      busy = true;
      if (remaining->front().ready()) {
        Step s = remaining->front();
        remaining->erase(remaining->begin());
        s.act();
      }
      busy = false;
    });
    timer->start(20);
    std::vector<std::string> argvs = {"quillmark", "-d", dl};
    argvs.insert(argvs.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argvs) argv.push_back(s.data());
    argv.push_back(nullptr);
    int code = QuillmarkMain((int)argvs.size(), argv.data());
    Note("final", Done());
    Note("steps-left", (long long)remaining->size());
    Note("exit", code);
    _exit(0);
  }
  int status = 0;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ADD_FAILURE() << "the program did not end";
      break;
    }
    qmtest::SleepMs(20);
  }
  Notes notes;
  std::ifstream in(g_notesPath);
  std::string line;
  while (std::getline(in, line)) {
    size_t sp = line.find(' ');
    notes.emplace(line.substr(0, sp), sp == std::string::npos ? "" : line.substr(sp + 1));
  }
  return notes;
}

std::string One(const Notes& n, const std::string& key) {
  auto it = n.find(key);
  return it == n.end() ? "<none>" : it->second;
}

long long Num(const Notes& n, const std::string& key) { return atoll(One(n, key).c_str()); }

class Commands : public ::testing::Test {
 protected:
  void SetUp() override {
    http.PutRandomFile("setup.zip", kFileSize, 3);
    ASSERT_TRUE(http.Start());
    url = http.Url("setup.zip");
  }
  std::string Downloaded(const std::string& name = "setup.zip") {
    return qmtest::FileChecksum(dir / ("dl/" + name));
  }
  qmtest::HttpServer http{kThrottle};
  qmtest::TempDir dir;
  std::string url;
};

TEST_F(Commands, PauseStopsDownloaderAndWorkersAndCloseExitsWith255) {
  static PID pidBefore;
  Notes n = RunProgram(dir, {url},
                       {{[] { return Done() > 300000; },
                         [] {
                           pidBefore = RUNSTATE.pidWget.load();
                           Click(ID_ST_PAUSE);
                         }},
                        {[] { return true; },
                         [] {
                           Note("alive", qmtest::ProcessAlive(pidBefore));
                           Note("workers", (long long)(RUNSTATE.tidParser.load() + RUNSTATE.tidClock.load()));
                           Note("resume", Visible(ID_ST_RESUME));
                           Note("pause", Visible(ID_ST_PAUSE));
                           Note("reconnect", Enabled(ID_ST_RECONNECT));
                           WinPostMsg(RUNSTATE.hwndFrame.load(), WM_CLOSE, nullptr, nullptr);
                         }}});
  EXPECT_EQ(One(n, "alive"), "0") << "the downloader was killed";
  EXPECT_EQ(One(n, "workers"), "0") << "no worker thread runs after Pause";
  EXPECT_EQ(One(n, "resume"), "1");
  EXPECT_EQ(One(n, "pause"), "0");
  EXPECT_EQ(One(n, "reconnect"), "0");
  EXPECT_EQ(One(n, "exit"), "255");
}

TEST_F(Commands, PauseAndResumeContinueAndTheFileArrivesWhole) {
  static long long cbAtPause;
  Notes n = RunProgram(dir, {"-acl", url},
                       {{[] { return Done() > 500000; },
                         [] {
                           Click(ID_ST_PAUSE);
                           cbAtPause = Done();
                           Note("paused-at", cbAtPause);
                         }},
                        {[] { return true; }, [] { Click(ID_ST_RESUME); }},
                        {[] { return qmtest::ProcessAlive(RUNSTATE.pidWget.load()); },
                         [] {
                           Note("cmdline", CommandLineOf(RUNSTATE.pidWget.load()));
                           Note("pause", Visible(ID_ST_PAUSE));
                         }},
                        // The new retrieval's first dots: the count goes on.
                        {[] { return RUNSTATE.fInProgress.load() && Done() != cbAtPause; },
                         [] { Note("first-after-resume", Done()); }}});
  EXPECT_EQ(One(n, "exit"), "0");
  EXPECT_EQ(One(n, "steps-left"), "0");
  EXPECT_NE(One(n, "cmdline").find(" -c "), std::string::npos) << One(n, "cmdline");
  EXPECT_EQ(One(n, "pause"), "1");
  EXPECT_GT(Num(n, "first-after-resume"), Num(n, "paused-at"));
  // Counted on, not from 0: the dots before the pause and those of the rest.
  EXPECT_GT(Num(n, "final"), kFileSize - 64 * 1024);
  EXPECT_LE(Num(n, "final"), kFileSize);
  EXPECT_EQ(Downloaded(), http.Checksum("setup.zip"));
}

// Space on the focused Pause, then Space again: the focus went to Resume in
// Pause's place, so the second Space resumes (with continue) and the count
// goes on; it no longer lands on ReTransfer and starts from zero.
TEST_F(Commands, SpaceOnPauseThenSpaceAgainResumesWhereItStopped) {
  auto focusId = [] { return (long long)WinQueryWindowId(WinQueryFocus(HWND_DESKTOP)); };
  auto space = [] {
    if (QWidget* w = QApplication::focusWidget()) QTest::keyClick(w, Qt::Key_Space);
  };
  Notes n = RunProgram(
      dir, {"-acl", url},
      {{[] { return Done() > 500000; },
        [space] {
          WinSetFocus(HWND_DESKTOP, WinWindowFromID(Status(), ID_ST_PAUSE));
          space();
        }},
       {[] { return Visible(ID_ST_RESUME); },
        [focusId, space] {
          Note("focus-paused", focusId());
          space();
        }},
       {[] { return Visible(ID_ST_PAUSE) && qmtest::ProcessAlive(RUNSTATE.pidWget.load()); },
        [focusId] {
          Note("focus-resumed", focusId());
          Note("cmdline", CommandLineOf(RUNSTATE.pidWget.load()));
        }}});
  EXPECT_EQ(One(n, "exit"), "0");
  EXPECT_EQ(One(n, "steps-left"), "0");
  EXPECT_EQ(Num(n, "focus-paused"), ID_ST_RESUME);
  EXPECT_EQ(Num(n, "focus-resumed"), ID_ST_PAUSE);
  EXPECT_NE(One(n, "cmdline").find(" -c "), std::string::npos) << One(n, "cmdline");
  EXPECT_GT(Num(n, "final"), kFileSize - 64 * 1024) << "counted on, not from 0";
  EXPECT_LE(Num(n, "final"), kFileSize);
  EXPECT_FALSE(qmtest::FileExistsAt(dir / "dl/setup.zip.1")) << "no second copy from zero";
  EXPECT_EQ(Downloaded(), http.Checksum("setup.zip"));
}

TEST_F(Commands, ReTransferStartsWithoutContinueAndCountsFromZero) {
  Notes n = RunProgram(dir, {"-acl", url},
                       {{[] { return Done() > 800000; }, [] { Click(ID_ST_RETRANSFER); }},
                        {[] { return qmtest::ProcessAlive(RUNSTATE.pidWget.load()); },
                         [] { Note("cmdline", CommandLineOf(RUNSTATE.pidWget.load())); }}});
  EXPECT_EQ(One(n, "exit"), "0");
  EXPECT_EQ(One(n, "cmdline").find(" -c "), std::string::npos) << One(n, "cmdline");
  // The count began at 0 at the new retrieval line: it ends at the file's size.
  EXPECT_EQ(Num(n, "final"), kFileSize);
  // Without "-c" the downloader keeps the partial file and writes a new one.
  EXPECT_EQ(Downloaded("setup.zip.1"), http.Checksum("setup.zip"));
}

TEST_F(Commands, ReconnectWhilePausedStartsADownloaderAndLeavesResumeShown) {
  Notes n = RunProgram(dir, {"-acl", url},
                       {{[] { return Done() > 300000; }, [] { Click(ID_ST_PAUSE); }},
                        {[] { return true; }, [] { Command(CMD_RECONNECT); }},
                        {[] { return qmtest::ProcessAlive(RUNSTATE.pidWget.load()); },
                         [] {
                           Note("cmdline", CommandLineOf(RUNSTATE.pidWget.load()));
                           Note("resume", Visible(ID_ST_RESUME));
                           Note("reconnect", Enabled(ID_ST_RECONNECT));
                         }}});
  EXPECT_NE(One(n, "cmdline").find(" -c "), std::string::npos);
  EXPECT_EQ(One(n, "resume"), "1");
  EXPECT_EQ(One(n, "reconnect"), "1");
  // Paused once, then finished: the download counts as finished.
  EXPECT_EQ(One(n, "exit"), "0");
  EXPECT_EQ(Downloaded(), http.Checksum("setup.zip"));
}

TEST_F(Commands, ResumeWhileAReconnectedDownloaderRunsKeepsOneDownloader) {
  static PID pidReconnected;
  Notes n = RunProgram(
      dir, {"-acl", url},
      {{[] { return Done() > 300000; }, [] { Click(ID_ST_PAUSE); }},
       {[] { return true; }, [] { Command(CMD_RECONNECT); }},
       {[] { return qmtest::ProcessAlive(RUNSTATE.pidWget.load()); },
        [] {
          pidReconnected = RUNSTATE.pidWget.load();
          Click(ID_ST_RESUME);
        }},
       {[] { return true; }, [] { Note("old-alive", qmtest::ProcessAlive(pidReconnected)); }}});
  EXPECT_EQ(One(n, "old-alive"), "0") << "the downloader of Reconnect was stopped first";
  EXPECT_EQ(One(n, "exit"), "0");
  EXPECT_EQ(Downloaded(), http.Checksum("setup.zip"));
}

TEST_F(Commands, CancelAndQuitExitsWith0WhenFinishedAnd255Before) {
  // A new profile has AutoClose on: "-acl-" keeps the finished window open.
  Notes done = RunProgram(dir, {"-acl-", url},
                          {{[] { return RUNSTATE.fFinished.load() && Visible(ID_ST_RESUME); },
                            [] { Click(ID_ST_CANCELQUIT); }}});
  EXPECT_EQ(One(done, "exit"), "0");
  qmtest::TempDir dir2;
  Notes early = RunProgram(dir2, {url}, {{[] { return Done() > 100000; }, [] { Click(ID_ST_CANCELQUIT); }}});
  EXPECT_EQ(One(early, "exit"), "255");
}

TEST_F(Commands, AnEndedDownloaderIsReapedWhileTheWindowStaysOpen) {
  // A finished download and a failed one, each with the window kept open
  // ("-acl-"; an error keeps it open anyway): the downloader leaves no zombie
  // behind while the program waits for the user.
  static PID pid;
  for (const std::string& name : {std::string("setup.zip"), std::string("missing.zip")}) {
    qmtest::TempDir run;
    pid = 0;
    Notes n = RunProgram(
        run, {"-acl-", http.Url(name)},
        {{[] { return RUNSTATE.pidWget.load() > 0; }, [] { pid = RUNSTATE.pidWget.load(); }},
         {[] {
            return RUNSTATE.fSessionOver.load() &&
                   !qmtest::FileExistsAt("/proc/" + std::to_string(pid));
          },
          [] {
            Note("reaped", 1);
            Click(ID_ST_CANCELQUIT);
          }}});
    EXPECT_EQ(One(n, "reaped"), "1") << name;
    EXPECT_EQ(Num(n, "steps-left"), 0) << name;
  }
}

TEST_F(Commands, AReconnectThatStartsTheDownloaderClearsAFailedStart) {
  // No downloader on PATH at first; it appears before the user tries again.
  static std::string bin;
  bin = dir / "bin";
  mkdir(bin.c_str(), 0755);
  Notes n = RunProgram(dir, {"-acl", url},
                       {{[] { return g_cBoxes > 0; },
                         [] {
                           Note("pid-after-box", (long long)RUNSTATE.pidWget.load());
                           if (symlink("/usr/bin/wget", (bin + "/wget").c_str()) != 0)
                             Note("symlink", "failed");
                           Click(ID_ST_RECONNECT);
                         }},
                        {[] { return qmtest::ProcessAlive(RUNSTATE.pidWget.load()); },
                         [] { Note("started", CommandLineOf(RUNSTATE.pidWget.load())); }}},
                       bin, true);
  EXPECT_EQ(One(n, "pid-after-box"), "-1");
  EXPECT_NE(One(n, "box").find("could not be started"), std::string::npos) << One(n, "box");
  EXPECT_NE(One(n, "started"), "<none>");
  // The retry downloaded the file and closed the window by itself: a success.
  EXPECT_EQ(One(n, "exit"), "0");
  EXPECT_EQ(Downloaded(), http.Checksum("setup.zip"));
}

// A bin directory for the front of PATH whose "wget.exe" is the fake
// downloader (it replays FAKEWGET_TRANSCRIPT).
std::string FakeDownloaderBin(const qmtest::TempDir& dir) {
  std::string bin = dir / "bin";
  mkdir(bin.c_str(), 0755);
  EXPECT_EQ(symlink(qmtest::FakeWgetPath().c_str(), (bin + "/wget.exe").c_str()), 0);
  return bin;
}

// Standard output into a pipe that nobody reads: Pause, and then the close,
// still end at once (the fake downloader prints lines and then waits).
TEST_F(Commands, PauseAndCloseWithAStandardOutputThatNobodyReads) {
  std::string bin = FakeDownloaderBin(dir);
  std::string t;
  while (t.size() < 400000) t += "Resolving example.org (example.org)... 93.184.216.34\n";
  std::string transcript = dir / "lines.txt";
  qmtest::WriteFile(transcript, t);
  qmtest::ScopedEnv env({{"FAKEWGET_TRANSCRIPT", transcript.c_str()}, {"FAKEWGET_HANG", "1"}});
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);  // the test keeps the reading end and never reads
  static std::string log;
  log = dir / "quillmrk.log";
  Notes n = RunProgram(
      dir, {"http://example.org/x"},
      {{[] { return qmtest::ReadFile(log).size() > 200000; }, [] { Click(ID_ST_PAUSE); }},
       {[] { return Visible(ID_ST_RESUME); },
        [] {
          Note("parser", (long long)RUNSTATE.tidParser.load());
          Click(ID_ST_CANCELQUIT);
        }}},
      bin, false, fds[1]);
  close(fds[0]);
  close(fds[1]);
  EXPECT_EQ(One(n, "parser"), "0") << "Pause stopped the parser";
  EXPECT_EQ(One(n, "steps-left"), "0");
  EXPECT_EQ(One(n, "exit"), "255");
}

// A line the downloader has begun when Pause stops it reaches the log as it
// stands, and so does the one the downloader of Resume has begun at the close.
TEST_F(Commands, ALineBegunReachesTheLogAtPauseAndAtTheClose) {
  std::string bin = FakeDownloaderBin(dir);
  std::string transcript = dir / "begun.txt";
  qmtest::WriteFile(transcript,
                    "--2026-12-22 02:41:54--  http://example.org/x\n"
                    "Resolving example.org (example.org)... ");
  qmtest::ScopedEnv env({{"FAKEWGET_TRANSCRIPT", transcript.c_str()}, {"FAKEWGET_HANG", "1"}});
  static std::string log;
  log = dir / "quillmrk.log";
  // How many retrieval lines of the downloaders the log holds.
  static auto starts = [] {
    std::string text = qmtest::ReadFile(log);
    int c = 0;
    for (size_t at = text.find("--2026-12-22 02:41:54--"); at != std::string::npos;
         at = text.find("--2026-12-22 02:41:54--", at + 1))
      c++;
    return c;
  };
  Notes n = RunProgram(dir, {"http://example.org/x"},
                       {{[] { return starts() == 1; }, [] { Click(ID_ST_PAUSE); }},
                        {[] { return Visible(ID_ST_RESUME); }, [] { Click(ID_ST_RESUME); }},
                        {[] { return starts() == 2; }, [] { Click(ID_ST_CANCELQUIT); }}},
                       bin);
  EXPECT_EQ(One(n, "steps-left"), "0");
  const std::string one =
      "--2026-12-22 02:41:54--  http://example.org/x\nResolving example.org (example.org)... ";
  std::string text = qmtest::ReadFile(log);
  // The first before Resume logs the next start, the second at the end.
  EXPECT_NE(text.find(one + "spawnarg 1: http://example.org/x" + one), std::string::npos) << text;
  ASSERT_GE(text.size(), one.size());
  EXPECT_EQ(text.substr(text.size() - one.size()), one) << text;
}

std::string StatusLine() {
  char sz[512] = {};
  WinQueryWindowText(WinWindowFromID(Status(), ID_ST_STATUSLINE), sizeof sz, sz);
  return sz;
}

// A failure is recorded before its report waits for the main window: a close
// at the moment the error appears, whichever close it is, ends with 127. The
// driver closes the window as soon as it sees the error (or, for a failure
// told only by the exit status, the downloader's end), while the parser may
// still wait inside the report.
TEST_F(Commands, AnErrorAtTheMomentOfACloseIsStillAFailure) {
  std::string bin = FakeDownloaderBin(dir);
  const std::string head =
      "--2026-12-22 02:41:54--  http://example.org/x\n"
      "Connecting to example.org (example.org)|93.184.216.34|:80... connected.\n"
      "HTTP request sent, awaiting response... ";
  struct Source {
    const char* pszWhat;
    std::string transcript;
    const char* pszExit;  // null: the downloader waits after its output
  } sources[] = {
      {"an error phrase", head + "404 Not Found\n2026-12-22 02:41:54 ERROR 404: Not Found.\n\n",
       nullptr},
      {"a write failure",
       head + "200 OK\nLength: 1048576 (1.0M) [application/octet-stream]\nSaving to: "
              "\xE2\x80\x98x\xE2\x80\x99\n\n     0K .......... .......... \n"
              "Cannot write to \xE2\x80\x98x\xE2\x80\x99 (No space left on device).\n",
       nullptr},
      {"the exit status", head + "\nwget: something new went wrong\n", "3"},
  };
  struct Close {
    const char* pszWhat;
    void (*pfnClose)();
  } closes[] = {
      {"the Close button",
       [] { WinSendMsg(RUNSTATE.hwndFrame.load(), WM_CLOSE, nullptr, nullptr); }},
      {"Cancel&Quit", [] { Click(ID_ST_CANCELQUIT); }},
      {"AutoClose",
       [] {
         WinSendMsg(WinWindowFromID(Status(), ID_ST_AUTOCLOSE), BM_SETCHECK, MPFROMSHORT(1),
                    MPVOID);
         WinSendMsg(RUNSTATE.hwndFrame.load(), UM_DOWNLOADENDED, MPVOID, MPVOID);
       }},
  };
  static bool fByExit;
  static void (*pfnClose)();
  for (const Source& src : sources) {
    for (const Close& close : closes) {
      SCOPED_TRACE(std::string(src.pszWhat) + ", closed by " + close.pszWhat);
      qmtest::TempDir run;
      std::string transcript = run / "t.txt";
      qmtest::WriteFile(transcript, src.transcript);
      qmtest::ScopedEnv env({{"FAKEWGET_TRANSCRIPT", transcript.c_str()},
                             {"FAKEWGET_HANG", src.pszExit ? "0" : "1"},
                             {"FAKEWGET_EXIT", src.pszExit ? src.pszExit : "0"}});
      fByExit = src.pszExit != nullptr;
      pfnClose = close.pfnClose;
      Notes n = RunProgram(run, {"http://example.org/x"},
                           {{[] {
                               std::string line = StatusLine();
                               return fByExit ? DosQueryChildEnded(RUNSTATE.pidWget.load(), nullptr)
                                              : line.find(" Download failed!") != std::string::npos;
                             },
                             [] { pfnClose(); }}},
                           bin);
      EXPECT_EQ(One(n, "steps-left"), "0");
      EXPECT_EQ(One(n, "exit"), "127");
    }
  }
}

// A stand-in for the desktop's opener that writes down what it was asked to
// open. With a gate it then waits until the gate file exists before it ends.
std::string MakeOpener(const qmtest::TempDir& dir, int exitCode, const std::string& gate = "") {
  std::string bin = dir / "bin";
  mkdir(bin.c_str(), 0755);
  std::string wait = gate.empty() ? "" : "while [ ! -e '" + gate + "' ]; do sleep 0.02; done\n";
  qmtest::WriteFile(bin + "/xdg-open",
                    "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + dir / "opened" + "'\n" + wait +
                        "exit " + std::to_string(exitCode) + "\n",
                    0755);
  return bin;
}

TEST_F(Commands, OpenFileAndRevealLocationGoToTheDesktopOpener) {
  std::string bin = MakeOpener(dir, 0);
  static std::string opened;
  opened = dir / "opened";
  Notes n =
      RunProgram(dir, {"-acl-", url},
                 {{[] { return RUNSTATE.fFinished.load() && Visible(ID_ST_RESUME); },
                   [] { Click(ID_ST_OPENFILE); }},
                  {[] { return true; }, [] { Command(CMD_REVEAL); }},
                  // Both openers have been asked.
                  {[] {
                     std::string s = qmtest::ReadFile(opened);
                     return std::count(s.begin(), s.end(), '\n') == 2;
                   },
                   [] { WinPostMsg(RUNSTATE.hwndFrame.load(), WM_CLOSE, nullptr, nullptr); }}},
                 bin);
  EXPECT_EQ(One(n, "box"), "<none>");
  EXPECT_EQ(qmtest::ReadFile(dir / "opened"), dir / "dl/setup.zip\n" + dir / "dl\n")
      << "the file by its absolute path, then its folder, one request each";
  EXPECT_EQ(One(n, "exit"), "0");
}

TEST_F(Commands, OpenFileWaitsForTheOpenersVerdictWithoutFreezingTheWindow) {
  static std::string gate, opened;
  gate = dir / "gate";
  opened = dir / "opened";
  std::string bin = MakeOpener(dir, 4, gate);
  Notes n =
      RunProgram(dir, {"-acl-", url},
                 {{[] { return RUNSTATE.fFinished.load() && Visible(ID_ST_RESUME); },
                   [] { Click(ID_ST_OPENFILE); }},
                  // The opener is at work and has said nothing yet: the window answers a
                  // command meanwhile, and no box is shown before the verdict.
                  {[] { return qmtest::FileExistsAt(opened); },
                   [] {
                     Note("boxes-before", (long long)g_cBoxes);
                     int fLarge = RUNSTATE.fLargeView;
                     WinSendMsg(Status(), WM_COMMAND, MPFROMSHORT(CMD_TOGGLEVIEW),
                                MPFROM2SHORT(CMDSRC_OTHER, FALSE));
                     Note("toggled", (long long)(RUNSTATE.fLargeView != fLarge));
                     qmtest::WriteFile(gate, "");
                   }},
                  {[] { return g_cBoxes > 0; },
                   [] { WinPostMsg(RUNSTATE.hwndFrame.load(), WM_CLOSE, nullptr, nullptr); }}},
                 bin);
  EXPECT_EQ(One(n, "boxes-before"), "0");
  EXPECT_EQ(One(n, "toggled"), "1");
  EXPECT_EQ(One(n, "box"),
            "Could not launch setup.zip, is it really an .exe file?\\n"
            "No application is set to open setup.zip.");
  EXPECT_EQ(One(n, "steps-left"), "0");
  EXPECT_EQ(One(n, "exit"), "0");
}

// A name the server chose cannot disguise itself nor send the opener
// elsewhere: one that holds the right-to-left override ("inv\u202etxt.desktop"
// would read "invpotksed.txt") is shown with it written out, in the To: field
// and the title, and the opener gets the file itself by its absolute path; a
// name outside the download folder goes to no opener, and the box says why.
TEST_F(Commands, ANameIsShownVisiblyAndOpenFileStaysInsideTheDownloadFolder) {
  struct Case {
    std::string name, shown;
    bool fOpened;
  } cases[] = {
      {"inv\u202etxt.desktop", "inv<U+202E>txt.desktop", true},
      {"../outside.desktop", "../outside.desktop", false},
      {"/tmp/elsewhere.desktop", "/tmp/elsewhere.desktop", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    qmtest::TempDir run;
    std::string bin = MakeOpener(run, 0);
    ASSERT_EQ(symlink(qmtest::FakeWgetPath().c_str(), (bin + "/wget.exe").c_str()), 0);
    std::string transcript = run / "t.txt";
    qmtest::WriteFile(transcript,
                      "--2026-12-22 02:41:54--  http://example.org/x\n"
                      "HTTP request sent, awaiting response... 200 OK\n"
                      "Length: 1048576 (1.0M) [application/octet-stream]\n"
                      "Saving to: \xE2\x80\x98" +
                          c.name + "\xE2\x80\x99\n\n     0K .......... .......... \n");
    qmtest::ScopedEnv env({{"FAKEWGET_TRANSCRIPT", transcript.c_str()}, {"FAKEWGET_HANG", "1"}});
    static std::string opened;
    opened = run / "opened";
    static bool fOpened;
    fOpened = c.fOpened;
    Notes n = RunProgram(
        run, {"http://example.org/x"},
        {{[] {
            QWidget* frame = PmWidgetOfWindow(RUNSTATE.hwndFrame.load());
            return frame && frame->windowTitle().contains(".desktop");
          },
          [] {
            auto* field =
                static_cast<QLineEdit*>(PmWidgetOfWindow(WinWindowFromID(Status(), ID_ST_FILE)));
            Note("field", field->text().toStdString());
            Note("title", PmWidgetOfWindow(RUNSTATE.hwndFrame.load())->windowTitle().toStdString());
            Command(CMD_OPENFILE);
          }},
         {[] { return fOpened ? qmtest::FileExistsAt(opened) : g_cBoxes > 0; },
          [] { WinPostMsg(RUNSTATE.hwndFrame.load(), WM_CLOSE, nullptr, nullptr); }}},
        bin);
    auto endsWith = [](const std::string& s, const std::string& end) {
      return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
    };
    EXPECT_TRUE(endsWith(One(n, "field"), c.shown)) << One(n, "field");
    EXPECT_TRUE(endsWith(One(n, "title"), "%]-" + c.shown)) << One(n, "title");
    if (c.fOpened) {
      EXPECT_EQ(qmtest::ReadFile(opened), run / ("dl/" + c.name + "\n"));
      EXPECT_EQ(One(n, "box"), "<none>");
    } else {
      EXPECT_FALSE(qmtest::FileExistsAt(opened));
      EXPECT_EQ(One(n, "box"), "Could not launch " + c.name + ", is it really an .exe file?\\n" +
                                   c.name + " does not lie in the download folder " + run.path() +
                                   "/dl.");
    }
  }
}

// An opener that fails says why, in the box Open file has always shown, and
// Reveal location that fails shows the same box with its folder: by the
// opener's exit code (2 no such path, 3 no application for it, others a
// failure of the application).
TEST_F(Commands, AnOpenOrRevealThatFailsShowsTheBoxWithTheOpenersReason) {
  struct Case {
    USHORT cmd;
    int exitCode;
    const char* reason;  // after the name
  } cases[] = {
      {CMD_REVEAL, 3, "No application is set to open %s."},
      {CMD_OPENFILE, 2, "%s is not there (any more)."},
      {CMD_OPENFILE, 1, "The application set to open %s reported a failure."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exitCode);
    qmtest::TempDir dir;
    std::string bin = MakeOpener(dir, c.exitCode);
    static USHORT cmd;
    cmd = c.cmd;
    Notes n = RunProgram(
        dir, {"-acl-", url},
        {{[] { return RUNSTATE.fFinished.load() && Visible(ID_ST_RESUME); }, [] { Command(cmd); }},
         {[] { return g_cBoxes > 0; },
          [] { WinPostMsg(RUNSTATE.hwndFrame.load(), WM_CLOSE, nullptr, nullptr); }}},
        bin);
    std::string name = c.cmd == CMD_REVEAL ? dir / "dl" : "setup.zip";
    char reason[512];
    snprintf(reason, sizeof reason, c.reason, name.c_str());
    EXPECT_EQ(One(n, "box"),
              "Could not launch " + name + ", is it really an .exe file?\\n" + reason);
    EXPECT_EQ(One(n, "steps-left"), "0");
  }
}

// A downloader that floods its output without line ends, as fast as it can:
// the window goes on answering (the driver's steps run, the Console takes the
// text in) and Ctrl+q ends the program.
TEST_F(Commands, AFloodWithoutLineEndsLeavesTheWindowAnsweringAndCtrlQEndsIt) {
  std::string bin = dir / "fakebin";
  mkdir(bin.c_str(), 0755);
  ASSERT_EQ(symlink(qmtest::FakeWgetPath().c_str(), (bin + "/wget").c_str()), 0);
  setenv("FAKEWGET_FLOOD", "1", 1);
  Notes n = RunProgram(
      dir, {"http://127.0.0.1:9/flood.bin"},
      {{[] {
          HWND hwndText = WinWindowFromID(RUNSTATE.hwndConsole.load(), ID_CONSOLE_TEXT);
          return PmQueryMleText(hwndText).size() > (2 << 20);
        },
        [] {
          Note("answering", 1);
          QWidget* top = PmWidgetOfWindow(RUNSTATE.hwndFrame.load());
          QWidget* target = top->focusWidget() ? top->focusWidget() : top;
          QTest::keyClick(target, Qt::Key_Q, Qt::ControlModifier);
        }}},
      bin);
  unsetenv("FAKEWGET_FLOOD");
  EXPECT_EQ(One(n, "answering"), "1");
  EXPECT_EQ(One(n, "steps-left"), "0");
  EXPECT_EQ(One(n, "exit"), "0") << "Quit before the end gives 0";
}

TEST_F(Commands, SettingsSavedFromTheMenuAreStoredAtShutDown) {
  // Small Window is unchecked and saved, as a user would do it.
  g_pfnDialog = [](HWND hwndDlg) -> LONG {
    QWidget* w = PmWidgetOfWindow(WinWindowFromID(hwndDlg, ID_SET_SMALLWINDOW));
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(6, w->height() / 2));
    WinSendMsg(hwndDlg, WM_COMMAND, MPFROMSHORT(DID_OK), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
    Note("saved-large", RUNSTATE.runtimeSettings.fLargeWindow);
    return -1;
  };
  Notes n =
      RunProgram(dir, {"-acl-", url},
                 {{[] { return true; }, [] { Command(CMD_SETTINGS); }},
                  {[] { return true; },
                   [] { WinPostMsg(RUNSTATE.hwndFrame.load(), WM_CLOSE, nullptr, nullptr); }}});
  g_pfnDialog = nullptr;
  EXPECT_EQ(One(n, "saved-large"), "1");
  // The start directory is the download directory ("-d" comes first): the
  // profile there holds the change, the rest as a new profile has it.
  std::string ini = qmtest::ReadFile(dir / "dl/quillmrk.ini");
  EXPECT_NE(ini.find("runtimeSettings=hex:010000000a000000010000000100000000000000\n"),
            std::string::npos)
      << ini;
}

// The URL dialog's field holds 255 bytes, what the result holds: a pasted
// address of non-ASCII letters that is longer is cut where a character ends,
// and the downloader gets exactly that, never half a character.
TEST(UrlField, ALongNonAsciiAddressReachesTheDownloaderCutWhereACharacterEnds) {
  qmtest::TempDir dir;
  std::string bin = dir / "fakebin";
  mkdir(bin.c_str(), 0755);
  ASSERT_EQ(symlink(qmtest::FakeWgetPath().c_str(), (bin + "/wget").c_str()), 0);
  std::string umlauts;
  for (int i = 0; i < 200; i++) umlauts += "\xc3\xbc";  // ü
  static std::string s_pasted;
  s_pasted = "http://xx.example/" + umlauts;
  g_pfnDialog = [](HWND hwndDlg) -> LONG {
    if (WinQueryWindowId(hwndDlg) != 100 || !WinWindowFromID(hwndDlg, ID_URL_COMBO)) return -1;
    QWidget* combo = PmWidgetOfWindow(WinWindowFromID(hwndDlg, ID_URL_COMBO));
    QWidget* entry = combo->focusProxy() ? combo->focusProxy() : combo;
    QGuiApplication::clipboard()->setText(QString::fromUtf8(s_pasted.c_str()));
    entry->setFocus();
    QTest::keyClick(entry, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(entry, Qt::Key_Return);
    return -1;
  };
  setenv("FAKEWGET_RECORD", (dir / "record").c_str(), 1);
  setenv("FAKEWGET_HANG", "1", 1);
  Notes n =
      RunProgram(dir, {},
                 {{[] { return RUNSTATE.pidWget.load() > 0; },
                   [] { WinPostMsg(RUNSTATE.hwndFrame.load(), WM_CLOSE, nullptr, nullptr); }}},
                 bin, true);
  unsetenv("FAKEWGET_RECORD");
  unsetenv("FAKEWGET_HANG");
  g_pfnDialog = nullptr;
  EXPECT_EQ(One(n, "steps-left"), "0");
  std::vector<qmtest::FakeRun> runs = qmtest::ReadFakeRuns(dir / "record");
  ASSERT_EQ(runs.size(), 1u);
  // 18 bytes, then as many whole ü as 237 bytes hold: 118 (254 bytes in all).
  std::string want = "http://xx.example/" + umlauts.substr(0, 236);
  EXPECT_EQ(runs[0].args.back(), want);
}

}  // namespace
