// Named pipes: the path rule, the private directories, the socket's life from
// creation through clients to its removal.

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/pm.h"
#include "tests/support/testutil.h"

namespace {

int Connect(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  struct sockaddr_un sun = {};
  sun.sun_family = AF_UNIX;
  strncpy(sun.sun_path, path.c_str(), sizeof sun.sun_path - 1);
  if (connect(fd, (struct sockaddr*)&sun, sizeof sun) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

std::string Receive(int fd) {
  char buf[512];
  ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
  if (n < 0) return "<none>";
  if (n == 0) return "<end>";
  return std::string(buf, (size_t)n);
}

ULONG State(HPIPE hpipe) {
  ULONG ulState = 0;
  EXPECT_EQ(DosPeekNPipe(hpipe, &ulState), NO_ERROR);
  return ulState;
}

class NPipeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime_ = tmp_ / "runtime";
    setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    socket_ = runtime_ + "/PIPE/job_INFO";
  }
  void TearDown() override { unsetenv("XDG_RUNTIME_DIR"); }
  qmtest::TempDir tmp_;
  std::string runtime_;
  std::string socket_;
};

TEST_F(NPipeTest, PathRule) {
  std::string fallback = "/tmp/quillmark-" + std::to_string(getuid()) + "/PIPE/";
  struct Row {
    const char* runtime;  // null: unset
    std::string name;
    APIRET rc;
    std::string path;
  };
  const Row rows[] = {
      {"/run/user/7", "\\PIPE\\job_INFO", NO_ERROR, "/run/user/7/PIPE/job_INFO"},
      {"/run/user/7", "\\pipe\\job_INFO", NO_ERROR, "/run/user/7/PIPE/job_INFO"},
      {nullptr, "\\PIPE\\job_INFO", NO_ERROR, fallback + "job_INFO"},
      {"", "\\PIPE\\job_INFO", NO_ERROR, fallback + "job_INFO"},
      {"relative/dir", "\\PIPE\\job_INFO", NO_ERROR, fallback + "job_INFO"},
      {"/run/user/7", "job_INFO", ERROR_INVALID_NAME, ""},
      {"/run/user/7", "\\PIPE\\", ERROR_INVALID_NAME, ""},
      {"/run/user/7", "\\PIPE\\.", ERROR_INVALID_NAME, ""},
      {"/run/user/7", "\\PIPE\\..", ERROR_INVALID_NAME, ""},
      {"/run/user/7", "\\PIPE\\../job_INFO", ERROR_INVALID_NAME, ""},
      {"/run/user/7", "\\PIPE\\a/b", ERROR_INVALID_NAME, ""},
      // 107 bytes is the longest path a socket address holds.
      {"/run/user/7", "\\PIPE\\" + std::string(107 - 17, 'n'), NO_ERROR,
       "/run/user/7/PIPE/" + std::string(107 - 17, 'n')},
      {"/run/user/7", "\\PIPE\\" + std::string(108 - 17, 'n'), ERROR_FILENAME_EXCED_RANGE, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name + " with XDG_RUNTIME_DIR " + (r.runtime ? r.runtime : "unset"));
    if (r.runtime)
      setenv("XDG_RUNTIME_DIR", r.runtime, 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
    char szPath[256] = "";
    EXPECT_EQ(DosQueryNPipePath(r.name.c_str(), szPath, sizeof szPath), r.rc);
    if (r.rc == NO_ERROR) {
      EXPECT_EQ(szPath, r.path);
    }
  }
  char szSmall[8];
  EXPECT_EQ(DosQueryNPipePath("\\PIPE\\job_INFO", szSmall, sizeof szSmall),
            ERROR_FILENAME_EXCED_RANGE);
}

TEST_F(NPipeTest, PrivateDirectory) {
  std::string dir = tmp_ / "d";
  mkdir(dir.c_str(), 0700);
  EXPECT_TRUE(DosIsPrivateDir(dir.c_str()));
  for (mode_t mode : {0750, 0705, 0701, 0770}) {
    chmod(dir.c_str(), mode);
    EXPECT_FALSE(DosIsPrivateDir(dir.c_str())) << std::oct << mode;
  }
  chmod(dir.c_str(), 0700);
  std::string link = tmp_ / "link";
  ASSERT_EQ(symlink(dir.c_str(), link.c_str()), 0);
  EXPECT_FALSE(DosIsPrivateDir(link.c_str()));
  qmtest::WriteFile(tmp_ / "file", "x", 0600);
  EXPECT_FALSE(DosIsPrivateDir((tmp_ / "file").c_str()));
  EXPECT_FALSE(DosIsPrivateDir((tmp_ / "missing").c_str()));
  if (getuid() == 0) {
    ASSERT_EQ(chown(dir.c_str(), 4321, 4321), 0);
    EXPECT_FALSE(DosIsPrivateDir(dir.c_str()));
  }
}

// One client at a time; a closed client shows as closing; the next client is
// taken after a disconnect; closing removes the socket and the client reads
// what was written, then the end.
TEST_F(NPipeTest, ServesClientsOneAfterAnother) {
  HPIPE hpipe = 0;
  mode_t old = umask(0);
  ASSERT_EQ(DosCreateNPipe("\\PIPE\\job_INFO", &hpipe), NO_ERROR);
  umask(old);
  struct stat st;
  ASSERT_EQ(lstat(socket_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(stat((runtime_ + "/PIPE").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  ULONG cb = 0;
  EXPECT_EQ(DosConnectNPipe(hpipe), (APIRET)ERROR_PIPE_NOT_CONNECTED);
  EXPECT_EQ(State(hpipe), (ULONG)NP_STATE_LISTENING);
  EXPECT_EQ(DosWriteNPipe(hpipe, "x", 1, &cb), (APIRET)ERROR_PIPE_NOT_CONNECTED);

  int first = Connect(socket_);
  ASSERT_GE(first, 0);
  int second = Connect(socket_);  // waits in the listen queue
  ASSERT_GE(second, 0);
  EXPECT_EQ(DosConnectNPipe(hpipe), NO_ERROR);
  EXPECT_EQ(DosConnectNPipe(hpipe), NO_ERROR);  // still the first client
  EXPECT_EQ(State(hpipe), (ULONG)NP_STATE_CONNECTED);
  EXPECT_EQ(DosWriteNPipe(hpipe, "\x11OK \0", 5, &cb), NO_ERROR);
  EXPECT_EQ(cb, 5u);
  EXPECT_EQ(DosWriteNPipe(hpipe, "", 0, &cb), (APIRET)ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosWriteNPipe(hpipe, "\x12OK\0", 4, &cb), NO_ERROR);
  EXPECT_EQ(Receive(first), std::string("\x11OK \0", 5));
  EXPECT_EQ(Receive(first), std::string("\x12OK\0", 4));
  EXPECT_EQ(Receive(second), "<none>");

  close(first);
  EXPECT_EQ(State(hpipe), (ULONG)NP_STATE_CLOSING);
  EXPECT_EQ(DosWriteNPipe(hpipe, "x", 1, &cb), (APIRET)ERROR_BROKEN_PIPE);
  EXPECT_EQ(DosDisConnectNPipe(hpipe), NO_ERROR);
  EXPECT_EQ(State(hpipe), (ULONG)NP_STATE_LISTENING);
  EXPECT_EQ(DosConnectNPipe(hpipe), NO_ERROR);
  EXPECT_EQ(State(hpipe), (ULONG)NP_STATE_CONNECTED);
  EXPECT_EQ(DosWriteNPipe(hpipe, "\013a\0", 3, &cb), NO_ERROR);

  EXPECT_EQ(DosCloseNPipe(hpipe), NO_ERROR);
  EXPECT_FALSE(qmtest::FileExistsAt(socket_));
  EXPECT_EQ(Receive(second), std::string("\013a\0", 3));
  EXPECT_EQ(Receive(second), "<end>");
  close(second);
  EXPECT_EQ(DosPeekNPipe(hpipe, &cb), (APIRET)ERROR_INVALID_HANDLE);
}

// A full client side loses the message at once; the write never waits.
TEST_F(NPipeTest, WriteToAFullClientFailsAtOnce) {
  HPIPE hpipe = 0;
  ASSERT_EQ(DosCreateNPipe("\\PIPE\\job_INFO", &hpipe), NO_ERROR);
  int fd = Connect(socket_);
  ASSERT_EQ(DosConnectNPipe(hpipe), NO_ERROR);
  char ab[256] = {15};
  APIRET rc = NO_ERROR;
  ULONG cb = 0;
  int i = 0;
  for (; i < 100000 && rc == NO_ERROR; i++) rc = DosWriteNPipe(hpipe, ab, sizeof ab, &cb);
  EXPECT_EQ(rc, (APIRET)ERROR_PIPE_BUSY);
  EXPECT_EQ(cb, 0u);
  EXPECT_GT(i, 10);
  EXPECT_EQ(Receive(fd).size(), sizeof ab);  // reading makes room again
  EXPECT_EQ(DosWriteNPipe(hpipe, ab, sizeof ab, &cb), NO_ERROR);
  close(fd);
  DosCloseNPipe(hpipe);
}

// A socket file whose server has gone is replaced; a live one keeps its name;
// any other file is left alone; closing a pipe leaves a newer socket alone.
TEST_F(NPipeTest, WhatIsAlreadyAtThePath) {
  mkdir(runtime_.c_str(), 0700);
  mkdir((runtime_ + "/PIPE").c_str(), 0700);
  {
    int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    struct sockaddr_un sun = {};
    sun.sun_family = AF_UNIX;
    strcpy(sun.sun_path, socket_.c_str());
    ASSERT_EQ(bind(fd, (struct sockaddr*)&sun, sizeof sun), 0);
    close(fd);  // the file stays, nobody listens
  }
  HPIPE hpipe = 0, hpipe2 = 0;
  ASSERT_EQ(DosCreateNPipe("\\PIPE\\job_INFO", &hpipe), NO_ERROR);
  int fd = Connect(socket_);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(DosConnectNPipe(hpipe), NO_ERROR);

  EXPECT_EQ(DosCreateNPipe("\\PIPE\\job_INFO", &hpipe2), (APIRET)ERROR_PIPE_BUSY);
  EXPECT_EQ(State(hpipe), (ULONG)NP_STATE_CONNECTED);

  // Another server took the path over: closing the pipe leaves its file.
  unlink(socket_.c_str());
  int fdOther = socket(AF_UNIX, SOCK_SEQPACKET, 0);
  {
    struct sockaddr_un sun = {};
    sun.sun_family = AF_UNIX;
    strcpy(sun.sun_path, socket_.c_str());
    ASSERT_EQ(bind(fdOther, (struct sockaddr*)&sun, sizeof sun), 0);
  }
  DosCloseNPipe(hpipe);
  EXPECT_TRUE(qmtest::FileExistsAt(socket_));
  close(fdOther);
  // The name is free again: the file nobody listens on is replaced.
  ASSERT_EQ(DosCreateNPipe("\\PIPE\\job_INFO", &hpipe2), NO_ERROR);
  DosCloseNPipe(hpipe2);
  EXPECT_FALSE(qmtest::FileExistsAt(socket_));
  close(fd);

  qmtest::WriteFile(socket_, "keep me", 0600);
  EXPECT_EQ(DosCreateNPipe("\\PIPE\\job_INFO", &hpipe), (APIRET)ERROR_ACCESS_DENIED);
  EXPECT_EQ(qmtest::ReadFile(socket_), "keep me");

  EXPECT_EQ(DosCreateNPipe("\\PIPE\\..", &hpipe), (APIRET)ERROR_INVALID_NAME);
}

// The name is claimed in one step. Another program that holds it may not be
// listening yet (bound, not listening: its socket refuses connections as a
// stale one does); its socket is not taken for stale. Once it lets the name
// go, the file is stale and is replaced; the claim leaves nothing behind.
TEST_F(NPipeTest, ANameHeldByAnotherIsBusyEvenBeforeItListens) {
  mkdir(runtime_.c_str(), 0700);
  mkdir((runtime_ + "/PIPE").c_str(), 0700);
  int fdClaim = open((socket_ + ".lock").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_EQ(flock(fdClaim, LOCK_EX), 0);
  int fdOther = socket(AF_UNIX, SOCK_SEQPACKET, 0);
  struct sockaddr_un sun = {};
  sun.sun_family = AF_UNIX;
  strcpy(sun.sun_path, socket_.c_str());
  ASSERT_EQ(bind(fdOther, (struct sockaddr*)&sun, sizeof sun), 0);
  struct stat before, after;
  ASSERT_EQ(lstat(socket_.c_str(), &before), 0);

  HPIPE hpipe = 0;
  EXPECT_EQ(DosCreateNPipe("\\PIPE\\job_INFO", &hpipe), (APIRET)ERROR_PIPE_BUSY);
  ASSERT_EQ(lstat(socket_.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the other program's socket was taken";

  close(fdOther);
  close(fdClaim);  // it has ended
  ASSERT_EQ(DosCreateNPipe("\\PIPE\\job_INFO", &hpipe), NO_ERROR);
  int fd = Connect(socket_);
  EXPECT_GE(fd, 0);
  DosCloseNPipe(hpipe);
  close(fd);
  EXPECT_FALSE(qmtest::FileExistsAt(socket_));
  EXPECT_FALSE(qmtest::FileExistsAt(socket_ + ".lock"));
}

// Two started at the same moment with the same name: one pipe serves it, the
// other finds it busy, round after round.
TEST_F(NPipeTest, TwoAtOnceWithOneNameGiveOnePipe) {
  for (int round = 0; round < 300; round++) {
    std::atomic<int> cReady{0};
    HPIPE ahpipe[2] = {0, 0};
    APIRET arc[2] = {0, 0};
    auto create = [&](int i) {
      cReady++;
      while (cReady.load() < 2) {
      }
      arc[i] = DosCreateNPipe("\\PIPE\\job_INFO", &ahpipe[i]);
    };
    std::thread a(create, 0), b(create, 1);
    a.join();
    b.join();
    int cServing = (arc[0] == NO_ERROR) + (arc[1] == NO_ERROR);
    ASSERT_EQ(cServing, 1) << "round " << round << ": " << arc[0] << ", " << arc[1];
    EXPECT_EQ(arc[0] == NO_ERROR ? arc[1] : arc[0], (APIRET)ERROR_PIPE_BUSY);
    HPIPE hpipe = arc[0] == NO_ERROR ? ahpipe[0] : ahpipe[1];
    int fd = Connect(socket_);
    ASSERT_GE(fd, 0) << "round " << round << ": the pipe cannot be reached";
    EXPECT_EQ(DosConnectNPipe(hpipe), NO_ERROR);
    close(fd);
    DosCloseNPipe(hpipe);
  }
}

// Without XDG_RUNTIME_DIR the pipe lives under /tmp/quillmark-<uid>, which
// must be the user's own and closed to everybody else. Run in a private
// mount namespace with a fresh /tmp, so the machine's /tmp is not touched.
TEST_F(NPipeTest, FallbackDirectoryUnderTmpMustBePrivate) {
  if (getuid() != 0) GTEST_SKIP() << "needs a mount namespace of its own (root)";
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (unshare(CLONE_NEWNS) != 0 ||
        mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777") != 0)
      _exit(77);
    unsetenv("XDG_RUNTIME_DIR");
    const std::string base = "/tmp/quillmark-" + std::to_string(getuid());
    const std::string sock = base + "/PIPE/job_INFO";
    HPIPE hpipe = 0;
    int step = 1;
    struct stat st;
    // Missing: made with mode 0700 (whatever the umask).
    umask(0);
    if (DosCreateNPipe("\\PIPE\\job_INFO", &hpipe) != NO_ERROR) _exit(step);
    step++;
    if (stat(base.c_str(), &st) != 0 || (st.st_mode & 07777) != 0700) _exit(step);
    step++;
    if (lstat(sock.c_str(), &st) != 0 || (st.st_mode & 07777) != 0600) _exit(step);
    step++;
    DosCloseNPipe(hpipe);
    // Open to the group, or to others, or somebody else's, or a link: no pipe.
    for (mode_t mode : {0750, 0701}) {
      chmod(base.c_str(), mode);
      if (DosCreateNPipe("\\PIPE\\job_INFO", &hpipe) != ERROR_ACCESS_DENIED) _exit(step);
      step++;
    }
    chmod(base.c_str(), 0700);
    if (chown(base.c_str(), 4321, 4321) != 0) _exit(step);
    if (DosCreateNPipe("\\PIPE\\job_INFO", &hpipe) != ERROR_ACCESS_DENIED) _exit(step);
    step++;
    if (chown(base.c_str(), 0, 0) != 0 || rename(base.c_str(), "/tmp/real") != 0 ||
        symlink("/tmp/real", base.c_str()) != 0)
      _exit(step);
    if (DosCreateNPipe("\\PIPE\\job_INFO", &hpipe) != ERROR_ACCESS_DENIED) _exit(step);
    step++;
    if (lstat("/tmp/real/PIPE/job_INFO", &st) == 0) _exit(step);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "failed at step " << WEXITSTATUS(status);
}

}  // namespace
