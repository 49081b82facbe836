// The program's spine, end to end: the built program started in a temporary
// directory with its own configuration, the fake downloader (or the real one
// against a loopback server) put first on its PATH, and the signals that
// close it. Also the exit code rule and the loopback servers the later
// scenarios rely on.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/runstate.h"
#include "tests/support/profiles.h"
#include "tests/support/program.h"
#include "tests/support/servers.h"
#include "tests/support/testutil.h"

namespace {

using qmtest::FakeRun;
using qmtest::ProgramRun;
using qmtest::ReadFakeRuns;

TEST(Program, WithoutAUrlItAsksForOneAndEndsWithZeroWhenNoneIsGiven) {
  // No URL: neither none at all, nor only a pipe name or a directory.
  for (std::vector<std::string> args :
       {std::vector<std::string>{}, std::vector<std::string>{"-p", "q1"},
        std::vector<std::string>{"-d", "../downloads"}}) {
    SCOPED_TRACE(args.empty() ? "no arguments" : args[0]);
    ProgramRun run("wget.exe");
    // The settings of an earlier run, with a downloader path no longer in use.
    std::string dir = args.size() == 2 && args[0] == "-d" ? run.downloads_ : run.start_;
    std::string ini = dir + "/quillmrk.ini";
    qmtest::WriteFile(ini, qmtest::PrivateProfileText(qmtest::RuntimeRecord(1, 10, 0, 0, 0),
                                                      qmtest::ExecRecord(0, "/opt/old/wget", 0)));
    ASSERT_TRUE(run.Start(args));
    // The settings are stored once the dialog has ended, whatever it gave, and
    // not while it waits (the headless clipboard is empty: nothing counts
    // down). The user profile is written before it opens.
    std::string userProfile = run.dir_ / ".config/quillmark/userprofile.ini";
    ASSERT_TRUE(qmtest::WaitFor([&] { return qmtest::FileExistsAt(userProfile); }, 10))
        << run.child_.Output();
    std::string before = qmtest::ReadFile(ini);
    qmtest::SleepMs(300);
    ASSERT_EQ(run.child_.Wait(0), -1) << "ended without asking: " << run.child_.Output();
    EXPECT_EQ(qmtest::ReadFile(ini), before) << "stored while the dialog waits";
    // Closed without a URL: status 0, nothing started.
    run.child_.Signal(SIGTERM);
    EXPECT_EQ(run.child_.Wait(10), 0) << run.child_.Output();
    EXPECT_TRUE(ReadFakeRuns(run.Record()).empty()) << "a downloader was started";
    EXPECT_TRUE(qmtest::FileExistsAt(run.start_ + "/quillmrk.log"));
    EXPECT_EQ(qmtest::ReadFile(userProfile), "[Tavrek]\nDirectory=" + dir + "\n");
    // The unused path became "wget.exe" at start-up; the rest of its bytes stand.
    EXPECT_EQ(
        qmtest::ReadFile(ini),
        qmtest::PrivateProfileText(qmtest::RuntimeRecord(1, 10, 0, 0, 0),
                                   qmtest::ExecRecord(0, std::string("wget.exe\0wget", 13), 0)));
  }
}

TEST(Program, RunsTheDownloaderInTheDownloadDirectoryInItsOwnProcessGroup) {
  ProgramRun run("wget.exe");
  const std::string url = "http://127.0.0.1:9/f.zip";
  ASSERT_TRUE(run.Start({"-d", run.downloads_, url}));
  FakeRun fake = run.WaitForDownloader();
  EXPECT_EQ(fake.args, (std::vector<std::string>{"wget.exe", url}));
  EXPECT_EQ(fake.cwd, run.downloads_);
  EXPECT_EQ(fake.pgid, fake.pid);
  EXPECT_NE(fake.pgid, getpgid(run.child_.pid()));

  EXPECT_EQ(run.CloseWhileUp(), 255);
  EXPECT_TRUE(qmtest::WaitFor([&] { return !qmtest::ProcessAlive(fake.pid); }, 5));
  // The log stays where the program started.
  EXPECT_EQ(run.Log(), "in -d\n\narg: " + url + "\nspawnarg 1: " + url);
  EXPECT_FALSE(qmtest::FileExistsAt(run.downloads_ + "/quillmrk.log"));
}

TEST(Program, APasswordAfterPasswordIsMaskedInTheLog) {
  // "--password" holds "-p": the secret is taken for the pipe name, so it
  // reaches neither wget nor, in the clear, the log.
  ProgramRun run("wget.exe");
  const std::string url = "http://127.0.0.1:9/f.zip";
  ASSERT_TRUE(run.Start({"--user", "alice", "--password", "Hunter2Secret", url}));
  FakeRun fake = run.WaitForDownloader();
  EXPECT_EQ(fake.args, (std::vector<std::string>{"wget.exe", "--user", "alice", url}));
  EXPECT_EQ(run.CloseWhileUp(), 255);
  std::string log = run.Log();
  EXPECT_EQ(log.find("Hunter2Secret"), std::string::npos) << log;
  EXPECT_EQ(log.rfind("in -p *password*\n", 0), 0u) << log;
}

TEST(Program, APasswordSettingReachesWgetButNotTheLog) {
  // "-e password=..." holds no "-p": wget gets the setting, the log shows it
  // masked in its "arg:" and "spawnarg" lines.
  ProgramRun run("wget.exe");
  const std::string url = "http://127.0.0.1:9/f.zip";
  ASSERT_TRUE(run.Start({"-e", "password=Hunter2Secret", url}));
  FakeRun fake = run.WaitForDownloader();
  EXPECT_EQ(fake.args, (std::vector<std::string>{"wget.exe", "-e", "password=Hunter2Secret", url}));
  EXPECT_EQ(run.CloseWhileUp(), 255);
  std::string log = run.Log();
  EXPECT_EQ(log.find("Hunter2Secret"), std::string::npos) << log;
  EXPECT_NE(log.find("\narg: password=*password*\n"), std::string::npos) << log;
  EXPECT_NE(log.find("spawnarg 2: password=*password*"), std::string::npos) << log;
}

TEST(Program, CloseSignalsEndItInOrderAndTakeTheDownloaderAlong) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    // Named "wget": the default "wget.exe" is found without its suffix.
    ProgramRun run("wget");
    ASSERT_TRUE(run.Start({"http://127.0.0.1:9/f.zip"}));
    FakeRun fake = run.WaitForDownloader();
    ASSERT_TRUE(qmtest::ProcessAlive(fake.pid));
    // Before the end of the download: not finished.
    run.child_.Signal(sig);
    EXPECT_EQ(run.child_.Wait(10), 255) << run.child_.Output();
    EXPECT_TRUE(qmtest::WaitFor([&] { return !qmtest::ProcessAlive(fake.pid); }, 5));
  }
}

TEST(Program, ADownloaderThatCannotStartLeavesTheWindowOpenAndTheRunFails) {
  struct Case {
    const char* name;
    std::function<void(const std::string& bin)> make;
  };
  const Case kCases[] = {
      {"missing", [](const std::string&) {}},
      {"a directory", [](const std::string& bin) { mkdir((bin + "/wget").c_str(), 0755); }},
      {"not executable",
       [](const std::string& bin) { qmtest::WriteFile(bin + "/wget", "#!/bin/sh\n", 0644); }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ProgramRun run(nullptr);
    c.make(run.bin_);
    ASSERT_TRUE(run.Start({"http://127.0.0.1:9/f.zip"}));
    // The arguments are logged at start-up; a close is served only by the
    // message loop, after the start has been tried.
    ASSERT_TRUE(qmtest::WaitFor([&] { return run.Log().find("arg: ") != std::string::npos; }, 10))
        << run.child_.Output();
    EXPECT_EQ(run.CloseWhileUp(), 127);
  }
}

TEST(Program, WithoutADisplayItSaysSoInOneLineAndEndsWith1) {
  // An X display number nobody serves on this machine.
  std::string unserved = ":";
  for (int n = 90; n < 200 && unserved == ":"; n++)
    if (!qmtest::FileExistsAt("/tmp/.X11-unix/X" + std::to_string(n)))
      unserved += std::to_string(n);
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    const char* want;
  };
  const Case kCases[] = {
      {"none named",
       {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}},
       "no display (DISPLAY and WAYLAND_DISPLAY are unset"},
      {"one named that does not answer",
       {{"DISPLAY", unserved}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}},
       "the display cannot be opened (DISPLAY=:"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ProgramRun run("wget.exe");
    for (auto& kv : c.env) run.env_[kv.first] = kv.second;
    ASSERT_TRUE(run.Start({"http://127.0.0.1:9/f.zip"}));
    EXPECT_EQ(run.child_.Wait(20), 1);
    std::string out = run.child_.Output();
    EXPECT_EQ(out.rfind("quillmark: cannot show a window: ", 0), 0u) << out;
    EXPECT_NE(out.find(c.want), std::string::npos) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_TRUE(ReadFakeRuns(run.Record()).empty()) << "a downloader was started";
  }
}

// "--help" or "--version" alone is answered on standard output without any
// display, and touches no file; with anything beside it, it goes to wget.
TEST(Program, HelpAndVersionAloneAnswerWithoutADisplay) {
  struct Case {
    const char* bin;
    const char* arg;
    const char* want;  // the start of what standard output holds
  };
  const Case kCases[] = {
      {QUILLMARK_BIN, "--help", "usage: quillmark [wget options and URLs]"},
      {QUILLMARK_BIN, "--version", "quillmark (Tavrek's Quillmark) 0.31\n"},
      {QUILLMARK_WATCH_BIN, "--version", "quillmark-watch (Tavrek's Quillmark) 0.31\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.bin) + " " + c.arg);
    ProgramRun run("wget.exe");
    for (const char* var : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) run.env_[var] = "";
    std::string out;
    // Standard error is dropped: what is checked came on standard output.
    EXPECT_EQ(qmtest::RunToEnd({"sh", "-c", "exec \"$0\" \"$1\" 2>/dev/null", c.bin, c.arg},
                               run.start_, run.env_, 20, &out),
              0);
    EXPECT_EQ(out.rfind(c.want, 0), 0u) << out;
    EXPECT_FALSE(qmtest::FileExistsAt(run.start_ + "/quillmrk.log"));
    EXPECT_FALSE(qmtest::FileExistsAt(run.dir_ / ".config/quillmark"));
  }
  std::string usage;
  qmtest::RunToEnd({QUILLMARK_BIN, "--help"}, "/", {}, 20, &usage);
  for (const char* part : {"-d DIR", "-acl-", "-p NAME", "goes to wget", "man quillmark"})
    EXPECT_NE(usage.find(part), std::string::npos) << part << " missing from:\n" << usage;

  ProgramRun run("wget.exe");
  ASSERT_TRUE(run.Start({"--help", "http://127.0.0.1:9/f.zip"}));
  EXPECT_EQ(run.WaitForDownloader().args,
            (std::vector<std::string>{"wget.exe", "--help", "http://127.0.0.1:9/f.zip"}));
  EXPECT_EQ(run.CloseWhileUp(), 255);
}

TEST(Program, FetchesAFileWithTheRealDownloader) {
  qmtest::HttpServer http;
  http.PutRandomFile("f.bin", 150000);
  ASSERT_TRUE(http.Start());
  ProgramRun run(nullptr);
  run.env_["PATH"] = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
  ASSERT_TRUE(run.Start({"-d", run.downloads_, http.Url("f.bin")}));
  std::string target = run.downloads_ + "/f.bin";
  EXPECT_TRUE(qmtest::WaitFor(
      [&] { return qmtest::FileChecksum(target) == http.Checksum("f.bin"); }, 20))
      << run.child_.Output() << http.Log();
  // Closed by a signal after the end: the end's code.
  EXPECT_TRUE(run.WaitForTheDownloadersEnd(20));
  EXPECT_EQ(run.CloseWhileUp(), 0);
}

TEST(ComputeExitCode, Table) {
  const int kFailedStart = -1;
  struct Row {
    int fFailed, fCancelled, fFinished, pidWget, want;
    int fStoppedBySignal = 0;
  };
  const Row kRows[] = {
      {0, 0, 0, 0, 0},
      {0, 0, 1, 0, 0},
      {0, 1, 0, 0, 255},
      {0, 1, 1, 0, 0},
      {1, 0, 0, 0, 127},
      {1, 0, 1, 0, 127},
      {1, 1, 0, 0, 127},
      {1, 1, 1, 0, 127},
      {0, 0, 0, 4242, 0},
      {0, 1, 0, 4242, 255},
      // The last start of the downloader failed.
      {0, 0, 0, kFailedStart, 127},
      {0, 1, 0, kFailedStart, 127},
      {0, 0, 1, kFailedStart, 127},
      // A signal stopped the download before its end (a list's first file
      // may have finished); an error still tells first.
      {0, 0, 0, 0, 255, 1},
      {0, 0, 1, 0, 255, 1},
      {1, 0, 0, 0, 127, 1},
  };
  for (const Row& r : kRows) {
    RUNSTATE.fFailed = r.fFailed;
    RUNSTATE.fCancelled = r.fCancelled;
    RUNSTATE.fFinished = r.fFinished;
    RUNSTATE.pidWget = r.pidWget;
    RUNSTATE.fStoppedBySignal = r.fStoppedBySignal;
    EXPECT_EQ(ComputeExitCode(), r.want) << r.fFailed << r.fCancelled << r.fFinished << " "
                                         << r.pidWget << " " << r.fStoppedBySignal;
  }
  RUNSTATE.fFailed = RUNSTATE.fCancelled = RUNSTATE.fFinished = RUNSTATE.fStoppedBySignal = 0;
  RUNSTATE.pidWget = 0;
}

// ---- The loopback servers, checked with the system's wget ---------------------------------

int Wget(const std::vector<std::string>& args, const std::string& dir, std::string* pOutput) {
  std::vector<std::string> argv = {"/usr/bin/wget", "--tries=1", "--timeout=20"};
  argv.insert(argv.end(), args.begin(), args.end());
  return qmtest::RunToEnd(argv, dir, {{"LC_ALL", ""}, {"LANGUAGE", ""}, {"LC_MESSAGES", "C"}}, 30,
                          pOutput);
}

TEST(LoopbackServers, HttpServesWholeFilesAndRanges) {
  qmtest::HttpServer http;
  std::string content = qmtest::PseudoRandomBytes(300000, 7);
  http.PutFile("dir/f.bin", content);
  ASSERT_TRUE(http.Start());
  qmtest::TempDir dl;
  std::string out;
  ASSERT_EQ(Wget({"-O", dl / "whole", http.Url("dir/f.bin")}, dl.path(), &out), 0) << out;
  EXPECT_EQ(qmtest::FileChecksum(dl / "whole"), qmtest::Checksum(content));
  EXPECT_EQ(qmtest::Checksum(content), http.Checksum("dir/f.bin"));
  // A partial file is continued with a range request.
  qmtest::WriteFile(dl / "f.bin", content.substr(0, 100000));
  ASSERT_EQ(Wget({"-c", http.Url("dir/f.bin")}, dl.path(), &out), 0) << out;
  EXPECT_NE(out.find("206 Partial Content"), std::string::npos) << out;
  EXPECT_EQ(qmtest::FileChecksum(dl / "f.bin"), qmtest::Checksum(content));
  EXPECT_NE(Wget({"-O", dl / "none", http.Url("missing")}, dl.path(), &out), 0);
  EXPECT_NE(out.find("404"), std::string::npos) << out;
}

TEST(LoopbackServers, HttpThrottleSlowsTheTransfer) {
  qmtest::HttpServer http(64);
  http.PutRandomFile("f.bin", 96 * 1024);
  ASSERT_TRUE(http.Start());
  qmtest::TempDir dl;
  auto t0 = std::chrono::steady_clock::now();
  std::string out;
  ASSERT_EQ(Wget({"-O", dl / "f.bin", http.Url("f.bin")}, dl.path(), &out), 0) << out;
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(800));
  EXPECT_EQ(qmtest::FileChecksum(dl / "f.bin"), http.Checksum("f.bin"));
}

TEST(LoopbackServers, FtpServesAnonymousAndUserLogins) {
  qmtest::FtpServer ftp;
  ftp.AddUser("joe", "s3cret");
  ftp.PutRandomFile("pub/f.bin", 120000, 3);
  ASSERT_TRUE(ftp.Start());
  qmtest::TempDir dl;
  std::string out;
  ASSERT_EQ(Wget({"-O", dl / "anon", ftp.Url("pub/f.bin")}, dl.path(), &out), 0) << out << ftp.Log();
  EXPECT_EQ(qmtest::FileChecksum(dl / "anon"), ftp.Checksum("pub/f.bin"));
  ASSERT_EQ(Wget({"-O", dl / "user", ftp.UserUrl("pub/f.bin")}, dl.path(), &out), 0) << out << ftp.Log();
  EXPECT_EQ(qmtest::FileChecksum(dl / "user"), ftp.Checksum("pub/f.bin"));
  EXPECT_NE(Wget({"-O", dl / "none", ftp.Url("pub/missing")}, dl.path(), &out), 0);
}

TEST(LoopbackServers, AServerThatCannotStartFailsClearlyAndFast) {
  // A root that is not there: the FTP server refuses it at start.
  qmtest::FtpServer ftp;
  rmdir(ftp.Root().c_str());
  auto t0 = std::chrono::steady_clock::now();
  bool started = true;
  EXPECT_NONFATAL_FAILURE(started = ftp.Start(), "pyftpdlib ended at once");
  EXPECT_FALSE(started);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(8));
}

}  // namespace
