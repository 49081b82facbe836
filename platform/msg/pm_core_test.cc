// Threads, queues and sends: a stop request ends every kind of blocking call
// at once and unwinds the thread, a stopped read leaves the pipe's bytes for
// the next reader, the main thread serves sends while it waits for messages
// but not while it sleeps, and posted texts are copies.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/pm.h"
#include "tests/support/testutil.h"

namespace {

const ULONG UM_TEST = WM_USER + 10;
const ULONG UM_TEST_DONE = WM_USER + 11;
const ULONG UM_TEST_TEXT = WM_USER + 12;

HAB g_hab = 0;
HMQ g_hmqMain = 0;
HWND g_hwndMain = 0;
TID g_tidMain = 0;
std::atomic<int> g_cServed{0};
std::atomic<TID> g_tidServedOn{0};

MRESULT TestWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == UM_TEST) {
    g_cServed++;
    g_tidServedOn = DosQueryThreadId();
    return MRFROMLONG(LONGFROMMP(mp1) + 1);
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// The main thread's anchor, queue and a window of it, made once.
void SetUpMain() {
  if (g_hmqMain) return;
  g_hab = qmtest::EnsureAppQueue(&g_hmqMain);
  g_tidMain = DosQueryThreadId();
  WinRegisterClass(g_hab, "QmCoreTest", TestWindowProc, 0, 0);
  g_hwndMain = WinCreateWindow(HWND_OBJECT, "QmCoreTest", "", 0, 0, 0, 0, 0, 0, 0, 1, nullptr,
                               nullptr);
  ASSERT_NE(g_hmqMain, 0u);
  ASSERT_NE(g_hwndMain, 0u);
  // Gone before the leak check at the end of a sanitized run.
  atexit([] { WinDestroyWindow(g_hwndMain); });
}

// Set by a destructor in the worker's stack when the worker unwinds.
std::atomic<bool> g_unwound{false};
std::atomic<bool> g_entered{false};
std::atomic<bool> g_returned{false};
std::atomic<bool> g_go{false};
std::atomic<pid_t> g_osTid{0};  // the worker's thread id in the system
HFILE g_hfRead = -1;

struct Sentinel {
  ~Sentinel() { g_unwound = true; }
};

enum Block { kPipeRead, kQueueWait, kSleep, kSendToMain, kReadWithStopPending };

void BlockingWorker(ULONG param) {
  Sentinel sentinel;
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  (void)hmq;
  char buf[16];
  ULONG cb = 0;
  QMSG qmsg;
  g_osTid = qmtest::CurrentThreadId();
  g_entered = true;
  switch (param) {
    case kPipeRead:
      DosRead(g_hfRead, buf, sizeof buf, &cb);
      break;
    case kQueueWait:
      WinGetMsg(hab, &qmsg, 0, 0, 0);
      break;
    case kSleep:
      DosSleep(60000);
      break;
    case kSendToMain:
      WinSendMsg(g_hwndMain, UM_TEST, MPFROMLONG(1), nullptr);
      break;
    case kReadWithStopPending:
      // The stop is requested before the read begins, with bytes waiting.
      while (!g_go) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      DosRead(g_hfRead, buf, sizeof buf, &cb);
      break;
  }
  g_returned = true;
}

void ResetFlags() {
  g_unwound = g_entered = g_returned = g_go = false;
  g_cServed = 0;
}

// Reads what the pipe holds now.
std::string Drain(HFILE hf) {
  std::string s;
  while (DosWaitForInput(hf, 0)) {
    char buf[64];
    ULONG cb = 0;
    if (DosRead(hf, buf, sizeof buf, &cb) != NO_ERROR || cb == 0) break;
    s.append(buf, cb);
  }
  return s;
}

TEST(DosKillThread, StopsEveryKindOfBlockingCallAtOnce) {
  SetUpMain();
  HFILE hfWrite = -1;
  ASSERT_EQ(DosCreatePipe(&g_hfRead, &hfWrite, 10), (APIRET)NO_ERROR);
  struct Row {
    const char* name;
    Block block;
  };
  const Row kRows[] = {{"pipe read", kPipeRead},
                       {"queue wait", kQueueWait},
                       {"sleep", kSleep},
                       {"send to a main-thread window while the main thread sleeps", kSendToMain}};
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.name);
    ResetFlags();
    TID tid = 0;
    ASSERT_EQ(DosCreateThread(&tid, BlockingWorker, r.block, 32768), (APIRET)NO_ERROR);
    ASSERT_TRUE(qmtest::WaitFor([] { return g_entered.load(); }, 5));
    ASSERT_TRUE(qmtest::WaitUntilBlocked(g_osTid.load(), 5)) << "the worker sits in its call";
    // The main thread serves nothing while it sleeps.
    DosSleep(50);
    EXPECT_EQ(g_cServed.load(), 0);
    // Each of these calls would block for good (the sleep for a minute): the
    // kill returns only because the stop woke the call, which unwound.
    EXPECT_EQ(DosKillThread(tid), (APIRET)NO_ERROR);
    EXPECT_TRUE(g_unwound.load());
    EXPECT_FALSE(g_returned.load());
    EXPECT_EQ(DosKillThread(tid), (APIRET)ERROR_INVALID_THREADID);
    // An abandoned send is never run afterwards.
    QMSG qmsg;
    while (WinPeekMsg(g_hab, &qmsg, 0, 0, 0, PM_REMOVE)) {
    }
    EXPECT_EQ(g_cServed.load(), 0);
  }
  // The pipe still works for the next reader.
  ULONG cb = 0;
  ASSERT_EQ(DosWrite(hfWrite, "next", 4, &cb), (APIRET)NO_ERROR);
  EXPECT_EQ(Drain(g_hfRead), "next");
  DosClose(hfWrite);
  DosClose(g_hfRead);
}

TEST(DosKillThread, AStoppedReadLeavesTheBytesInThePipe) {
  HFILE hfWrite = -1;
  ASSERT_EQ(DosCreatePipe(&g_hfRead, &hfWrite, 10), (APIRET)NO_ERROR);
  ResetFlags();
  ULONG cb = 0;
  ASSERT_EQ(DosWrite(hfWrite, "abc", 3, &cb), (APIRET)NO_ERROR);
  TID tid = 0;
  ASSERT_EQ(DosCreateThread(&tid, BlockingWorker, kReadWithStopPending, 32768), (APIRET)NO_ERROR);
  ASSERT_TRUE(qmtest::WaitFor([] { return g_entered.load(); }, 5));
  std::atomic<APIRET> rc{999};
  std::atomic<pid_t> killerTid{0};
  std::thread killer([&] {
    killerTid = qmtest::CurrentThreadId();
    rc = DosKillThread(tid);
  });
  // The killer sets the stop request before it waits in the join: once it
  // sleeps, the request is set.
  ASSERT_TRUE(qmtest::WaitFor([&] { return killerTid.load() != 0; }, 5));
  ASSERT_TRUE(qmtest::WaitUntilBlocked(killerTid.load(), 5));
  g_go = true;
  killer.join();
  EXPECT_EQ(rc.load(), (APIRET)NO_ERROR);
  EXPECT_TRUE(g_unwound.load());
  EXPECT_FALSE(g_returned.load());
  EXPECT_EQ(Drain(g_hfRead), "abc");
  DosClose(hfWrite);
  DosClose(g_hfRead);
}

// ---- Sends to the main thread -------------------------------------------------------

std::atomic<ULONG> g_sendResult{0};

void SendingWorker(ULONG) {
  HAB hab = WinInitialize(0);
  WinCreateMsgQueue(hab, 0);
  g_osTid = qmtest::CurrentThreadId();
  g_entered = true;
  g_sendResult = LONGFROMMR(WinSendMsg(g_hwndMain, UM_TEST, MPFROMLONG(41), nullptr));
  WinPostQueueMsg(g_hmqMain, UM_TEST_DONE, nullptr, nullptr);
}

TEST(WinSendMsg, MainThreadServesWhileItWaitsForMessagesNotWhileItSleeps) {
  SetUpMain();
  ResetFlags();
  g_sendResult = 0;
  TID tid = 0;
  ASSERT_EQ(DosCreateThread(&tid, SendingWorker, 0, 32768), (APIRET)NO_ERROR);
  ASSERT_TRUE(qmtest::WaitFor([] { return g_entered.load(); }, 5));
  ASSERT_TRUE(qmtest::WaitUntilBlocked(g_osTid.load(), 5)) << "the worker waits in its send";
  DosSleep(50);
  EXPECT_EQ(g_cServed.load(), 0);

  // A timer guards the wait: without it a send that is never served hangs.
  ULONG idGuard = WinStartTimer(g_hab, 0, 0, 5000);
  QMSG qmsg;
  bool fDone = false;
  while (WinGetMsg(g_hab, &qmsg, 0, 0, 0)) {
    if (qmsg.msg == UM_TEST_DONE) {
      fDone = true;
      break;
    }
    if (qmsg.msg == WM_TIMER && LONGFROMMP(qmsg.mp1) == idGuard) break;
  }
  WinStopTimer(g_hab, 0, idGuard);
  EXPECT_TRUE(fDone) << "the send was not served within 5 s";
  EXPECT_EQ(g_cServed.load(), 1);
  EXPECT_EQ(g_tidServedOn.load(), g_tidMain);
  EXPECT_EQ(g_sendResult.load(), 42u);
  EXPECT_EQ(DosKillThread(tid), (APIRET)NO_ERROR);
}

// ---- A send whose handler stops its sender ------------------------------------------

const ULONG UM_STOP_SENDER = WM_USER + 13;
std::atomic<APIRET> g_killRc{~0u};
std::string g_textSeenAfterKill;

MRESULT StopperWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == UM_STOP_SENDER) {
    g_killRc = DosKillThread((TID)LONGFROMMP(mp1));
    // The sender's parameters stay valid until this handler returns.
    g_textSeenAfterKill = static_cast<const char*>(mp2);
    WinPostQueueMsg(g_hmqMain, UM_TEST_DONE, nullptr, nullptr);
    return MRFROMLONG(7);
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

HWND g_hwndStopper = 0;

void SenderToBeStopped(ULONG) {
  Sentinel sentinel;
  HAB hab = WinInitialize(0);
  WinCreateMsgQueue(hab, 0);
  std::string text = "the sender's own text";
  WinSendMsg(g_hwndStopper, UM_STOP_SENDER, MPFROMLONG(DosQueryThreadId()), MPFROMP(text.c_str()));
  g_returned = true;  // never: the stop wins over the send's result
}

TEST(WinSendMsg, AHandlerThatStopsItsSenderGetsItsStopAndTheSendIsAbandoned) {
  SetUpMain();
  ResetFlags();
  WinRegisterClass(g_hab, "QmCoreStopper", StopperWindowProc, 0, 0);
  g_hwndStopper =
      WinCreateWindow(HWND_OBJECT, "QmCoreStopper", "", 0, 0, 0, 0, 0, 0, 0, 2, nullptr, nullptr);
  ASSERT_NE(g_hwndStopper, 0u);
  TID tid = 0;
  ASSERT_EQ(DosCreateThread(&tid, SenderToBeStopped, 0, 32768), (APIRET)NO_ERROR);
  {
    qmtest::HangGuard guard("a send whose handler stops its sender", 20);
    QMSG qmsg;
    while (WinGetMsg(g_hab, &qmsg, 0, 0, 0) && qmsg.msg != UM_TEST_DONE)
      WinDispatchMsg(g_hab, &qmsg);
  }
  EXPECT_EQ(g_killRc.load(), (APIRET)NO_ERROR);
  EXPECT_EQ(g_textSeenAfterKill, "the sender's own text");
  // By the time the main thread takes its next message the sender has unwound
  // and is joined.
  EXPECT_TRUE(g_unwound.load());
  EXPECT_FALSE(g_returned.load());
  EXPECT_EQ(DosKillThread(tid), (APIRET)ERROR_INVALID_THREADID);
  WinDestroyWindow(g_hwndStopper);
}

// ---- Posted texts ----------------------------------------------------------------

void TextPoster(ULONG) {
  char sz[32];
  strcpy(sz, "from a worker");
  WinPostQueueText(g_hmqMain, UM_TEST_TEXT, sz);
  // The buffer is changed and then gone before the main thread reads it.
  memset(sz, 'X', sizeof sz - 1);
}

TEST(WinPostQueueText, TheMessageCarriesACopyTakenWhenPosted) {
  SetUpMain();
  char sz[32];
  strcpy(sz, "first");
  ASSERT_TRUE(WinPostQueueText(g_hmqMain, UM_TEST_TEXT, sz));
  strcpy(sz, "changed");
  TID tid = 0;
  ASSERT_EQ(DosCreateThread(&tid, TextPoster, 0, 32768), (APIRET)NO_ERROR);
  ASSERT_EQ(DosKillThread(tid), (APIRET)NO_ERROR);  // joins it; it has ended
  ASSERT_TRUE(WinPostQueueText(g_hmqMain, UM_TEST_TEXT, ""));

  const char* kWant[] = {"first", "from a worker", ""};
  for (const char* want : kWant) {
    QMSG qmsg;
    ASSERT_TRUE(WinPeekMsg(g_hab, &qmsg, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(qmsg.msg, UM_TEST_TEXT);
    EXPECT_STREQ(static_cast<const char*>(PVOIDFROMMP(qmsg.mp1)), want);
  }
  EXPECT_FALSE(WinPostQueueText(0x7fffffff, UM_TEST_TEXT, "nobody"));
}

// ---- Window texts from another thread ----------------------------------------------

// What a window of the main thread was given, in the order it got it.
std::vector<std::string> g_got;

MRESULT OrderWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_SETWINDOWPARAMS) g_got.push_back(static_cast<const char*>(PVOIDFROMMP(mp1)));
  if (msg == UM_TEST) {
    g_got.push_back("send");
    return MRFROMLONG(1);
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

HWND g_hwndOrder = 0;
std::vector<std::string> g_readBack;  // what the setter read back at once, when not its text

void TextSetter(ULONG) {
  // More texts than sends are handed over without waiting, from a buffer
  // that changes at once, each read back at once; then a send, which must
  // come after all of them.
  char sz[32];
  for (int i = 0; i < 200; i++) {
    snprintf(sz, sizeof sz, "text %d", i);
    WinSetWindowText(g_hwndOrder, sz);
    char szBack[32];
    WinQueryWindowText(g_hwndOrder, sizeof szBack, szBack);
    if (strcmp(szBack, sz) != 0) g_readBack.push_back(szBack);
    memset(sz, 'X', sizeof sz - 1);
  }
  WinSendMsg(g_hwndOrder, UM_TEST, nullptr, nullptr);
  WinPostQueueMsg(g_hmqMain, UM_TEST_DONE, nullptr, nullptr);
}

TEST(WinSetWindowText, TextsFromAnotherThreadArriveWholeAndInOrderBeforeALaterSend) {
  SetUpMain();
  WinRegisterClass(g_hab, "QmOrderTest", OrderWindowProc, 0, 0);
  g_hwndOrder = WinCreateWindow(HWND_OBJECT, "QmOrderTest", "", 0, 0, 0, 0, 0, 0, 0, 2, nullptr,
                                nullptr);
  ASSERT_NE(g_hwndOrder, 0u);
  g_got.clear();
  g_readBack.clear();
  TID tid = 0;
  ASSERT_EQ(DosCreateThread(&tid, TextSetter, 0, 32768), (APIRET)NO_ERROR);
  QMSG qmsg;
  while (WinGetMsg(g_hab, &qmsg, 0, 0, 0) && qmsg.msg != UM_TEST_DONE) WinDispatchMsg(g_hab, &qmsg);
  ASSERT_EQ(DosKillThread(tid), (APIRET)NO_ERROR);
  // Reading a text back at once gives the one just set.
  EXPECT_EQ(g_readBack, std::vector<std::string>{});
  // A text set while an older one waits replaces it: the window gets some
  // of them, each whole, in the order they were set, the last one surely,
  // and all before the later send.
  ASSERT_GE(g_got.size(), 2u);
  EXPECT_EQ(g_got.back(), "send");
  EXPECT_EQ(g_got[g_got.size() - 2], "text 199");
  int last = -1;
  for (size_t i = 0; i + 1 < g_got.size(); i++) {
    int n = -1;
    ASSERT_EQ(sscanf(g_got[i].c_str(), "text %d", &n), 1) << g_got[i];
    EXPECT_EQ(g_got[i], "text " + std::to_string(n));
    EXPECT_GT(n, last);
    last = n;
  }
  WinDestroyWindow(g_hwndOrder);
}

TEST(WinSetWindowText, TheOwnersTextWinsOverAnOlderOneStillWaiting) {
  SetUpMain();
  WinRegisterClass(g_hab, "QmOrderTest", OrderWindowProc, 0, 0);
  HWND hwnd =
      WinCreateWindow(HWND_OBJECT, "QmOrderTest", "", 0, 0, 0, 0, 0, 0, 0, 3, nullptr, nullptr);
  ASSERT_NE(hwnd, 0u);
  g_got.clear();
  std::thread setter([hwnd] { WinSetWindowText(hwnd, "from the worker"); });
  setter.join();
  char sz[32];
  WinQueryWindowText(hwnd, sizeof sz, sz);
  EXPECT_STREQ(sz, "from the worker");
  // The owner sets its own before it came to serve the worker's.
  WinSetWindowText(hwnd, "from the owner");
  QMSG qmsg;
  while (WinPeekMsg(g_hab, &qmsg, 0, 0, 0, PM_REMOVE)) WinDispatchMsg(g_hab, &qmsg);
  EXPECT_EQ(g_got, std::vector<std::string>{"from the owner"});
  WinQueryWindowText(hwnd, sizeof sz, sz);
  EXPECT_STREQ(sz, "from the owner");
  WinDestroyWindow(hwnd);
}

}  // namespace
