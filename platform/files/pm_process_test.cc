// Child processes: which program a downloader path starts, the error of a
// start that fails, the child's own process group, its exit status, its end
// with the program, and signals that reach only children of our own that are
// not yet reaped.

#include <arpa/inet.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/pm.h"
#include "tests/support/testutil.h"

namespace {

using qmtest::ReadFakeRuns;

PID Spawn(const std::string& path, const std::vector<std::string>& args, int* pErr) {
  std::vector<const char*> argv;
  argv.push_back(path.c_str());
  for (auto& s : args) argv.push_back(s.c_str());
  argv.push_back(nullptr);
  return DosSpawnAsync(path.c_str(), argv.data(), nullptr, pErr);
}

bool WaitReady(const std::string& record) {
  return qmtest::WaitFor(
      [&] {
        auto runs = ReadFakeRuns(record);
        return !runs.empty() && runs.back().ready;
      },
      10);
}

// A listening socket that never answers: a downloader that connects waits.
class SilentServer {
 public:
  SilentServer() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 && listen(fd_, 4) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len) == 0)
      port_ = ntohs(sa.sin_port);
  }
  ~SilentServer() { close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

std::string ExeOf(PID pid) {
  char sz[4096];
  ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), sz, sizeof sz - 1);
  return n > 0 ? std::string(sz, (size_t)n) : "";
}

TEST(DosSpawnAsync, TheDefaultNameStartsTheSystemsWget) {
  SilentServer server;
  ASSERT_GT(server.port(), 0);
  int err = -1;
  PID pid = Spawn("wget.exe",
                  {"-q", "--tries=1", "--timeout=20", "-O", "/dev/null",
                   "http://127.0.0.1:" + std::to_string(server.port()) + "/"},
                  &err);
  ASSERT_GT(pid, 0) << strerror(err);
  std::string exe;
  EXPECT_TRUE(qmtest::WaitFor([&] { return (exe = ExeOf(pid)) == "/usr/bin/wget"; }, 5)) << exe;
  EXPECT_EQ(DosKillProcess(DKP_PROCESS, pid), (APIRET)NO_ERROR);
  EXPECT_EQ(DosReapChild(pid, 5000), (APIRET)NO_ERROR);
}

TEST(DosSpawnAsync, WhichFileAPathStarts) {
  qmtest::TempDir dir;
  std::string bin = dir / "bin";
  mkdir(bin.c_str(), 0755);
  std::string fake = qmtest::FakeWgetPath();
  ASSERT_EQ(symlink(fake.c_str(), (bin + "/qmfake").c_str()), 0);
  ASSERT_EQ(symlink(fake.c_str(), (dir / "local").c_str()), 0);
  std::string record = dir / "record";
  std::string path = bin + ":" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
  qmtest::ScopedEnv env({{"PATH", path.c_str()}, {"FAKEWGET_RECORD", record.c_str()}});

  // A "wget.exe" that cannot be run: its search ends in EACCES.
  qmtest::WriteFile(bin + "/qmnoexec.exe", "#!/bin/sh\nexit 0\n", 0644);
  ASSERT_EQ(symlink(fake.c_str(), (bin + "/qmnoexec").c_str()), 0);
  struct Row {
    const char* pszName;
    const char* pszArgv0;  // the name the child is started with
  } kStarted[] = {
      {"qmfake", "qmfake"},          // a bare name along PATH
      {"qmfake.exe", "qmfake"},      // not found with the suffix: found without it
      {"qmnoexec.exe", "qmnoexec"},  // refused with the suffix: found without it
  };
  for (const Row& r : kStarted) {
    SCOPED_TRACE(r.pszName);
    unlink(record.c_str());
    int err = -1;
    PID pid = Spawn(r.pszName, {"x"}, &err);
    ASSERT_GT(pid, 0) << strerror(err);
    ASSERT_TRUE(WaitReady(record));
    auto runs = ReadFakeRuns(record);
    EXPECT_EQ(runs.back().args, (std::vector<std::string>{r.pszArgv0, "x"}));
    EXPECT_EQ(DosReapChild(pid, 5000), (APIRET)NO_ERROR);
  }
  // A first argument of its own stays as it is.
  unlink(record.c_str());
  const char* argvOwn[] = {"downloader", "y", nullptr};
  int errOwn = -1;
  PID pidOwn = DosSpawnAsync("qmfake.exe", argvOwn, nullptr, &errOwn);
  ASSERT_GT(pidOwn, 0) << strerror(errOwn);
  ASSERT_TRUE(WaitReady(record));
  EXPECT_EQ(ReadFakeRuns(record).back().args, (std::vector<std::string>{"downloader", "y"}));
  EXPECT_EQ(DosReapChild(pidOwn, 5000), (APIRET)NO_ERROR);
  std::string withSuffix = dir / "local.exe";
  unlink(record.c_str());
  int err = -1;
  PID pid = Spawn(withSuffix, {}, &err);
  ASSERT_GT(pid, 0) << "a full path ending in .exe falls back to the name without it";
  EXPECT_TRUE(WaitReady(record));
  EXPECT_EQ(DosReapChild(pid, 5000), (APIRET)NO_ERROR);
}

TEST(DosSpawnAsync, FailedStartsGiveTheirErrorNumber) {
  qmtest::TempDir dir;
  std::string adir = dir / "adir";
  mkdir(adir.c_str(), 0755);
  std::string plain = dir / "plain";
  qmtest::WriteFile(plain, "#!/bin/sh\nexit 0\n", 0644);
  std::string refused = dir / "refused.exe";  // and no "refused" beside it
  qmtest::WriteFile(refused, "#!/bin/sh\nexit 0\n", 0644);
  std::string garbage = dir / "garbage";
  qmtest::WriteFile(garbage, "not a program at all\n", 0755);
  struct Row {
    std::string path;
    int err;
  };
  const Row kRows[] = {
      {"", ENOENT},
      {"qm-no-such-downloader", ENOENT},
      {"qm-no-such-downloader.exe", ENOENT},
      {dir / "missing/wget.exe", ENOENT},
      {refused, EACCES},  // refused with the suffix, missing without: the refusal tells
      {adir, EACCES},
      {plain, EACCES},
      {garbage, ENOEXEC},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.path);
    int err = 0;
    EXPECT_EQ(Spawn(r.path, {}, &err), -1);
    EXPECT_EQ(err, r.err) << strerror(err);
  }
}

TEST(DosSpawnAsync, ChildLeadsItsOwnProcessGroupAndReportsItsExit) {
  qmtest::TempDir dir;
  std::string record = dir / "record";
  qmtest::ScopedEnv env({{"FAKEWGET_RECORD", record.c_str()}, {"FAKEWGET_EXIT", "3"}});
  int err = -1;
  PID pid = Spawn(qmtest::FakeWgetPath(), {}, &err);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(WaitReady(record));
  auto run = ReadFakeRuns(record).back();
  EXPECT_EQ(run.pid, pid);
  EXPECT_EQ(run.pgid, pid);
  EXPECT_NE(run.pgid, getpgrp());

  int status = -1;
  ASSERT_TRUE(qmtest::WaitFor([&] { return DosQueryChildEnded(pid, &status); }, 5));
  EXPECT_EQ(status, 3);
  // Ended but not reaped: the pid is still ours.
  EXPECT_TRUE(DosQueryChildEnded(pid, nullptr));
  EXPECT_EQ(DosReapChild(pid, 1000), (APIRET)NO_ERROR);
  // Reaped: the pid may belong to anybody now, so nothing is sent to it.
  EXPECT_FALSE(DosQueryChildEnded(pid, nullptr));
  EXPECT_EQ(DosSendInterrupt(pid), (APIRET)ERROR_INVALID_PROCID);
  EXPECT_EQ(DosKillProcess(DKP_PROCESS, pid), (APIRET)ERROR_INVALID_PROCID);
  EXPECT_EQ(DosKillProcess(DKP_PROCESSTREE, pid), (APIRET)ERROR_INVALID_PROCID);
  EXPECT_EQ(DosReapChild(pid, 0), (APIRET)ERROR_INVALID_PROCID);
}

// The child dies with the program (its parent-death signal), not with the
// thread that asked for it: a start from a thread that has ended since leaves
// the child running, and a program killed outright takes its child along.
TEST(DosSpawnAsync, TheChildDiesWithTheProgramNotWithTheThreadThatStartedIt) {
  qmtest::TempDir dir;
  std::string record = dir / "record";
  qmtest::ScopedEnv env({{"FAKEWGET_RECORD", record.c_str()}, {"FAKEWGET_HANG", "1"}});
  PID pid = -1;
  int err = -1;
  std::thread([&] { pid = Spawn(qmtest::FakeWgetPath(), {}, &err); }).join();
  ASSERT_GT(pid, 0) << strerror(err);
  ASSERT_TRUE(WaitReady(record));
  EXPECT_FALSE(DosQueryChildEnded(pid, nullptr));
  EXPECT_EQ(DosKillProcess(DKP_PROCESS, pid), (APIRET)NO_ERROR);
  EXPECT_EQ(DosReapChild(pid, 5000), (APIRET)NO_ERROR);

  // A program of its own (a forked copy of this test) starts the child, says
  // its pid and is killed.
  std::string killedRecord = dir / "killed";
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t program = fork();
  if (program == 0) {
    setenv("FAKEWGET_RECORD", killedRecord.c_str(), 1);
    int e = 0;
    PID child = Spawn(qmtest::FakeWgetPath(), {}, &e);
    ssize_t n = write(fds[1], &child, sizeof child);
    (void)n;
    pause();
    _exit(0);
  }
  close(fds[1]);
  PID child = -1;
  ASSERT_EQ(read(fds[0], &child, sizeof child), (ssize_t)sizeof child);
  close(fds[0]);
  ASSERT_GT(child, 0);
  ASSERT_TRUE(WaitReady(killedRecord));
  kill(program, SIGKILL);
  waitpid(program, nullptr, 0);
  EXPECT_TRUE(qmtest::WaitFor([&] { return !qmtest::ProcessAlive(child); }, 10));
}

TEST(DosSendInterrupt, ReachesALiveChildOnly) {
  qmtest::TempDir dir;
  std::string record = dir / "record";
  qmtest::ScopedEnv env({{"FAKEWGET_RECORD", record.c_str()}, {"FAKEWGET_HANG", "1"}});
  int err = -1;
  PID pid = Spawn(qmtest::FakeWgetPath(), {}, &err);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(WaitReady(record));

  // A process of the test's own that was not started by the layer.
  std::string foreignRecord = dir / "foreign";
  qmtest::Child foreign;
  ASSERT_TRUE(foreign.Start({qmtest::FakeWgetPath()}, dir.path(),
                            {{"FAKEWGET_RECORD", foreignRecord}, {"FAKEWGET_HANG", "1"}}));
  ASSERT_TRUE(WaitReady(foreignRecord));
  EXPECT_EQ(DosSendInterrupt(foreign.pid()), (APIRET)ERROR_INVALID_PROCID);
  EXPECT_EQ(DosKillProcess(DKP_PROCESS, foreign.pid()), (APIRET)ERROR_INVALID_PROCID);
  EXPECT_EQ(DosKillProcess(DKP_PROCESSTREE, foreign.pid()), (APIRET)ERROR_INVALID_PROCID);

  EXPECT_EQ(DosSendInterrupt(pid), (APIRET)NO_ERROR);
  EXPECT_TRUE(qmtest::WaitFor([&] { return ReadFakeRuns(record).back().cInterrupts == 1; }, 5));
  // The fake survives an interrupt; the kill ends it.
  EXPECT_FALSE(DosQueryChildEnded(pid, nullptr));
  EXPECT_EQ(DosKillProcess(DKP_PROCESS, pid), (APIRET)NO_ERROR);
  int status = -1;
  EXPECT_TRUE(qmtest::WaitFor([&] { return DosQueryChildEnded(pid, &status); }, 5));
  EXPECT_EQ(status, 128 + SIGKILL);
  EXPECT_EQ(DosReapChild(pid, 1000), (APIRET)NO_ERROR);

  EXPECT_TRUE(qmtest::ProcessAlive(foreign.pid()));
  EXPECT_EQ(ReadFakeRuns(foreignRecord).back().cInterrupts, 0);
}

}  // namespace
