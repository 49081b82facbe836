// The status-pipe thread run in-process against real clients on its socket.

#include "report/statuspipe.h"

#include <dirent.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "core/ids.h"
#include "core/runstate.h"
#include "report/events.h"
#include "tests/support/statuspipe.h"
#include "tests/support/testutil.h"

namespace {

using qmtest::kPipeEnd;
using qmtest::kPipeTimeout;
using qmtest::PipeMessage;
using Client = qmtest::PipeClient;

// Every socket under dir.
std::vector<std::string> g_found;
std::vector<std::string> SocketsUnder(const std::string& dir) {
  g_found.clear();
  nftw(
      dir.c_str(),
      [](const char* path, const struct stat* st, int, struct FTW*) {
        if (S_ISSOCK(st->st_mode)) g_found.push_back(path);
        return 0;
      },
      16, FTW_PHYS);
  return g_found;
}

// How many sockets this process holds open.
int OpenSockets() {
  int c = 0;
  DIR* dir = opendir("/proc/self/fd");
  while (struct dirent* e = dir ? readdir(dir) : nullptr) {
    char szTarget[64];
    std::string link = std::string("/proc/self/fd/") + e->d_name;
    ssize_t cch = readlink(link.c_str(), szTarget, sizeof szTarget - 1);
    if (cch > 0 && strncmp(szTarget, "socket:", 7) == 0) c++;
  }
  if (dir) closedir(dir);
  return c;
}

class StatusPipeTest : public ::testing::Test {
 protected:
  void Start() { ASSERT_TRUE(scene_.Start()); }
  HMQ Queue() { return RUNSTATE.hmqStatusPipe.load(); }
  void ConnectAndSync(Client* c) { ASSERT_TRUE(scene_.ConnectAndSync(c)); }

  qmtest::StatusPipeScene scene_;
  qmtest::TempDir& tmp_ = scene_.tmp_;
  const std::string& runtime_ = scene_.runtime_;
  const std::string& socket_ = scene_.socket_;
};

TEST_F(StatusPipeTest, EveryEventBecomesOneMessageOfCodeTextAndNul) {
  Start();
  Client c;
  ASSERT_TRUE(c.Connect(socket_));
  struct Row {
    ULONG qmsg;
    std::string text;
    std::string expected;  // empty: nothing is written
  };
  std::string s254(254, 'a'), s300(300, 'b'), s253(253, 'c');
  const Row rows[] = {
      {QM_INFO_CONNECTED, "OK ", std::string("\x11OK \0", 5)},
      {QM_INFO_REQUEST, "OK", std::string("\x12OK\0", 4)},
      {QM_INFO_FILE, "", std::string("\x0c\0", 2)},
      {QM_INFO_URL, s254, "\x0b" + s254 + std::string(1, '\0')},
      {QM_INFO_ERROR, s300, "\x0e" + s300.substr(0, 254) + std::string(1, '\0')},
      // A character that the cut at 254 bytes would halve goes whole.
      {QM_INFO_ERROR, s253 + "\xe2\x82\xac", "\x0e" + s253 + std::string(1, '\0')},
      {0x1234, "no event", ""},
      {WM_TIMER, "no event", ""},
      {QM_INFO_LENGTH, " 1,234", PipeMessage(13, " 1,234")},
      {QM_INFO_TRANSFERRED, "1.5Mb", PipeMessage(15, "1.5Mb")},
      {QM_INFO_AVERAGE, "47.0Kb", PipeMessage(16, "47.0Kb")},
      {QM_INFO_ELAPSED, "1:02", PipeMessage(19, "1:02")},
      {QM_INFO_FINISHED, "47.0Kb", PipeMessage(20, "47.0Kb")},
      {QM_INFO_QUITTING, "Tavrek's Quillmark is quitting",
       PipeMessage(21, "Tavrek's Quillmark is quitting")},
      {QM_INFO_CURRENT, "12.0Kb", PipeMessage(22, "12.0Kb")},
      {QM_INFO_REMAINING, "0:07", PipeMessage(23, "0:07")},
      // Bytes go out as they are held, without conversion.
      {QM_INFO_FILE, "M\xc3\xbcller-\xff.txt", PipeMessage(12, "M\xc3\xbcller-\xff.txt")},
  };
  for (const Row& r : rows) ASSERT_TRUE(WinPostQueueText(Queue(), r.qmsg, r.text.c_str()));
  for (const Row& r : rows) {
    if (r.expected.empty()) continue;
    EXPECT_EQ(c.Receive(), r.expected) << "event " << std::hex << r.qmsg;
  }
  EXPECT_EQ(c.Receive(300), kPipeTimeout);
}

TEST_F(StatusPipeTest, LateClientGetsTheQueuedEventsFirstThenLiveOnes) {
  Start();
  PostStatusEvent(QM_INFO_URL, "http://127.0.0.1/a");
  PostStatusEvent(QM_INFO_CONNECTED, "OK ");
  PostStatusEvent(QM_INFO_ELAPSED, "0:01");
  // Once its socket is there, the thread looks for a client and, finding
  // none, sleeps until its next look: it has found nobody at least once.
  ASSERT_NE(scene_.tidThread_, 0);
  ASSERT_TRUE(qmtest::WaitUntilBlocked(scene_.tidThread_, 5));
  Client c;
  ASSERT_TRUE(c.Connect(socket_));
  EXPECT_EQ(c.Receive(), PipeMessage(INFO_URL, "http://127.0.0.1/a"));
  EXPECT_EQ(c.Receive(), PipeMessage(INFO_CONNECTED, "OK "));
  EXPECT_EQ(c.Receive(), PipeMessage(INFO_ELAPSED, "0:01"));
  PostStatusEvent(QM_INFO_ELAPSED, "0:02");
  EXPECT_EQ(c.Receive(), PipeMessage(INFO_ELAPSED, "0:02"));
}

// The event that finds the first client gone, and those queued while nobody
// listens, go to the next client. A client that stops reading but keeps its
// socket open shows only through the failed write.
TEST_F(StatusPipeTest, EventsAfterAClientLeftGoToTheNextClient) {
  for (bool fShutdownOnly : {false, true}) {
    SCOPED_TRACE(fShutdownOnly ? "client shut its reading side" : "client closed");
    Start();
    Client first;
    ConnectAndSync(&first);
    // The pipe's socket, the client's and the thread's end of it.
    int cSockets = OpenSockets();
    if (fShutdownOnly)
      shutdown(first.fd(), SHUT_RD);
    else
      first.Close();
    PostStatusEvent(QM_INFO_FILE, "a.bin");
    PostStatusEvent(QM_INFO_LENGTH, " 2,048");
    // Writing the first of them, the thread finds the client gone and lets
    // go of its end; it looks for the next client, finds none and sleeps
    // until its next look.
    ASSERT_TRUE(
        qmtest::WaitFor([&] { return OpenSockets() == cSockets - (fShutdownOnly ? 1 : 2); }, 10));
    ASSERT_TRUE(qmtest::WaitUntilBlocked(scene_.tidThread_, 5));
    PostStatusEvent(QM_INFO_TRANSFERRED, "1.0Kb");  // while nobody listens
    Client second;
    ASSERT_TRUE(second.Connect(socket_));
    EXPECT_EQ(second.Receive(), PipeMessage(INFO_FILE, "a.bin"));
    EXPECT_EQ(second.Receive(), PipeMessage(INFO_LENGTH, " 2,048"));
    EXPECT_EQ(second.Receive(), PipeMessage(INFO_TRANSFERRED, "1.0Kb"));
    PostStatusEvent(QM_INFO_FINISHED, "47.0Kb");
    EXPECT_EQ(second.Receive(), PipeMessage(INFO_FINISHED, "47.0Kb"));
    FinishStatusPipe();
  }
}

TEST_F(StatusPipeTest, WithoutTheOptionThereIsNoThreadAndNoSocket) {
  RUNSTATE.fStatusPipe = 0;
  std::vector<pid_t> before = qmtest::ThreadIds();
  StartStatusPipe();
  // A thread would exist as soon as StartStatusPipe returned.
  for (pid_t tid : qmtest::ThreadIds())
    EXPECT_NE(std::find(before.begin(), before.end(), tid), before.end()) << "a new thread " << tid;
  EXPECT_EQ(RUNSTATE.hmqStatusPipe.load(), 0u);
  EXPECT_FALSE(qmtest::FileExistsAt(runtime_ + "/PIPE"));
  PostStatusEvent(QM_INFO_URL, "http://127.0.0.1/a");  // skipped
  FinishStatusPipe();                                  // nothing to wait for
}

TEST_F(StatusPipeTest, DirectoryAndSocketArePrivateToTheUser) {
  mode_t old = umask(0);
  Start();
  umask(old);
  struct stat st;
  ASSERT_EQ(stat((runtime_ + "/PIPE").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ASSERT_EQ(lstat(socket_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

std::atomic<int> g_fThreadEnded{0};
void RunThreadThenMark(ULONG) {
  StatusPipeThread(0);
  g_fThreadEnded = 1;
}

// A name that cannot give a socket in the pipe directory gives no pipe: the
// thread withdraws its queue and ends, and no socket appears anywhere.
TEST_F(StatusPipeTest, ANameThatCannotServeGivesNoPipe) {
  std::string longDir = tmp_ / std::string(60, 'd');
  mkdir(longDir.c_str(), 0700);
  HPIPE hpipeTaken = 0;
  ASSERT_EQ(DosCreateNPipe("\\PIPE\\taken_INFO", &hpipeTaken), NO_ERROR);
  struct Row {
    std::string name;
    std::string runtime;
  };
  const Row rows[] = {
      {"", runtime_},
      {".", runtime_},
      {"..", runtime_},
      {"a/b", runtime_},
      {"../../escape", runtime_},
      {"/tmp/abs", runtime_},
      {std::string(63, 'n'), longDir},  // the path does not fit a socket address
      {"taken", runtime_},              // a live pipe of that name exists
  };
  for (const Row& r : rows) {
    SCOPED_TRACE("name \"" + r.name + "\"");
    setenv("XDG_RUNTIME_DIR", r.runtime.c_str(), 1);
    snprintf(RUNSTATE.szPipeName, sizeof RUNSTATE.szPipeName, "%s", r.name.c_str());
    RUNSTATE.hmqStatusPipe = 0;
    g_fThreadEnded = 0;
    TID tid = 0;
    ASSERT_EQ(DosCreateThread(&tid, RunThreadThenMark, 0, 32768), NO_ERROR);
    ASSERT_TRUE(qmtest::WaitFor([] { return g_fThreadEnded.load() != 0; }, 5));
    DosKillThread(tid);
    EXPECT_EQ(RUNSTATE.hmqStatusPipe.load(), 0u);
    std::vector<std::string> sockets = SocketsUnder(tmp_.path());
    ASSERT_EQ(sockets.size(), 1u);
    EXPECT_EQ(sockets[0], runtime_ + "/PIPE/taken_INFO");
  }
  DosCloseNPipe(hpipeTaken);
}

// Shut-down with a connected client: everything posted before the close
// reaches it, INFO_QUITTING last, then the end of the pipe; the socket file
// is gone. The client reads only after the program side has closed.
TEST_F(StatusPipeTest, ShutDownDeliversEverythingPostedThenTheEnd) {
  for (bool fQuitPosted : {true, false}) {
    SCOPED_TRACE(fQuitPosted ? "close handling posted WM_QUIT" : "no WM_QUIT posted");
    Start();
    Client c;
    ConnectAndSync(&c);
    for (int i = 0; i < 100; i++) PostStatusEvent(QM_INFO_TRANSFERRED, std::to_string(i).c_str());
    PostStatusEvent(QM_INFO_QUITTING, "Tavrek's Quillmark is quitting");
    if (fQuitPosted) {
      WinPostQueueMsg(Queue(), WM_QUIT, MPVOID, MPVOID);
      PostStatusEvent(QM_INFO_ELAPSED, "after the quit");  // never written
    }
    {
      qmtest::HangGuard guard("shut-down with a client that reads afterwards", 10);
      FinishStatusPipe();
    }
    EXPECT_FALSE(qmtest::FileExistsAt(socket_));
    EXPECT_EQ(RUNSTATE.hmqStatusPipe.load(), 0u);
    for (int i = 0; i < 100; i++)
      ASSERT_EQ(c.Receive(), PipeMessage(INFO_TRANSFERRED, std::to_string(i)));
    EXPECT_EQ(c.Receive(), PipeMessage(INFO_QUITTING, "Tavrek's Quillmark is quitting"));
    EXPECT_EQ(c.Receive(), kPipeEnd);
  }
}

// A client whose connect succeeded while the thread waited between two looks
// (it sits in the socket's backlog) still gets everything at shut-down.
TEST_F(StatusPipeTest, ShutDownTakesInAClientThatConnectedSinceTheLastLook) {
  Start();
  Client c;
  ASSERT_TRUE(c.Connect(socket_));
  PostStatusEvent(QM_INFO_URL, "http://127.0.0.1/a");
  PostStatusEvent(QM_INFO_QUITTING, "Tavrek's Quillmark is quitting");
  WinPostQueueMsg(Queue(), WM_QUIT, MPVOID, MPVOID);
  FinishStatusPipe();
  EXPECT_EQ(c.Receive(), PipeMessage(INFO_URL, "http://127.0.0.1/a"));
  EXPECT_EQ(c.Receive(), PipeMessage(INFO_QUITTING, "Tavrek's Quillmark is quitting"));
  EXPECT_EQ(c.Receive(), kPipeEnd);
}

// Shut-down never hangs: not while the thread waits for a client, and not
// while a client that never reads has its side full.
TEST_F(StatusPipeTest, ShutDownEndsInTimeWhateverTheClientDoes) {
  for (bool fClient : {false, true}) {
    SCOPED_TRACE(fClient ? "client that never reads" : "no client");
    Start();
    Client c;
    if (fClient) {
      ConnectAndSync(&c);
      std::string text(200, 'x');
      for (int i = 0; i < 4000; i++) PostStatusEvent(QM_INFO_ERROR, text.c_str());
    }
    WinPostQueueMsg(Queue(), WM_QUIT, MPVOID, MPVOID);
    {
      // A client that never reads gets two seconds, then the thread is stopped.
      qmtest::HangGuard guard(
          fClient ? "shut-down with a client that never reads" : "shut-down without a client", 10);
      FinishStatusPipe();
    }
    EXPECT_FALSE(qmtest::FileExistsAt(socket_));
  }
}

}  // namespace
