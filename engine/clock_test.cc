/*
 * Checks the clock at three depths. Single ticks run through an outlet table that writes each call
 * as a line of text into g_calls, so a test compares what was called, with which values and in
 * which order, without a timer or a wait. ShowRemaining and ShowFinishTime then run against a fake
 * Status page and a real message queue. The last test starts ClockThread itself and serves its
 * send from the test's thread. The tests share the global RUNSTATE, so each sets the fields it
 * depends on before it acts.
 */
#include "engine/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "core/ids.h"
#include "core/runstate.h"
#include "tests/support/fakepage.h"
#include "tests/support/testutil.h"

namespace {

// ---- A tick through recording outlets: no timer, no sleep ----------------------

std::vector<std::string> g_calls;

// The entries are matched to CLOCKOUTLETS by position alone, so their order must follow the
// struct. Lambdas convert to plain function pointers only without a capture, which is why the log
// they write to is a global.
const CLOCKOUTLETS kRecorder = {
    [](double current, double average) {
      // Ten significant digits keep a rate such as 500000000 in plain figures; the default six
      // would print it as 5e+08 and the comparison would fail.
      qmtest::RecordCall(&g_calls, "rates %.10g %.10g", current, average);
    },
    [](int64_t cb, int f) {
      qmtest::RecordCall(&g_calls, "transferred %lld %d", (long long)cb, f);
    },
    [](int64_t total, int64_t done) {
      qmtest::RecordCall(&g_calls, "percent %lld %lld", (long long)total, (long long)done);
    },
    [](int sec) { qmtest::RecordCall(&g_calls, "remaining %d", sec); },
    [](DATETIME dtS, DATETIME dtE, int sec) {
      qmtest::RecordCall(&g_calls, "finish %d:%02d:%02d %d:%02d:%02d %d", dtS.hours, dtS.minutes,
                         dtS.seconds, dtE.hours, dtE.minutes, dtE.seconds, sec);
    },
    [](const char* psz) { qmtest::RecordCall(&g_calls, "page %s", psz); },
    [](ULONG qmsg, const char* psz) {
      qmtest::RecordCall(&g_calls, "event %#lx %s", (unsigned long)qmsg, psz);
    },
    [](ULONG msec) { qmtest::RecordCall(&g_calls, "sleep %lu", (unsigned long)msec); },
    []() { qmtest::RecordCall(&g_calls, "ended"); },
};

// The run state of a run that started at 9:05:03.
void ResetClockState(int32_t cTicks, int32_t secElapsed) {
  // The next tick tests this value before it adds one: a multiple of 4 makes it a second tick,
  // which also raises secElapsed by one before using it. Starting at (8, 9) therefore gives a full
  // update at 10 seconds.
  RUNSTATE.cTicks = cTicks;
  RUNSTATE.secElapsed = secElapsed;
  RUNSTATE.dtStart = DATETIME{};
  RUNSTATE.dtStart.hours = 9;
  RUNSTATE.dtStart.minutes = 5;
  RUNSTATE.dtStart.seconds = 3;
  RUNSTATE.fInProgress = 0;
  RUNSTATE.fComplete = 0;
  RUNSTATE.fSessionOver = 0;
  RUNSTATE.cbTotal = 0;
  RUNSTATE.cbDone = 0;
  RUNSTATE.cbDoneLastTick = 0;
  RUNSTATE.cbOnDiskAtStart = 0;
  g_calls.clear();
}

// A download in its progress phase with these counts.
void SetInProgress(int64_t cbTotal, int64_t cbDone, int64_t cbDoneLastTick) {
  // Call this after ResetClockState, which clears the same fields.
  RUNSTATE.fInProgress = 1;
  RUNSTATE.cbTotal = cbTotal;
  RUNSTATE.cbDone = cbDone;
  RUNSTATE.cbDoneLastTick = cbDoneLastTick;
}

using Calls = std::vector<std::string>;

TEST(ClockTick, FirstSecondTickShowsTwoSeconds) {
  ResetClockState(1, 1);  // as the program starts
  // These ticks read 1, 2 and 3, so none is a second tick; the fourth call reads 4 and moves the
  // elapsed time from 1 to 2.
  for (int i = 0; i < 3; i++) EXPECT_FALSE(ClockTick(&kRecorder));
  EXPECT_TRUE(g_calls.empty());
  EXPECT_FALSE(ClockTick(&kRecorder));
  EXPECT_EQ(g_calls, (Calls{"page Start: 9:05:03, Time since: 2 sec", "event 0x100a 2 sec"}));
  g_calls.clear();
  for (int i = 0; i < 4; i++) ClockTick(&kRecorder);
  EXPECT_EQ(g_calls, (Calls{"page Start: 9:05:03, Time since: 3 sec", "event 0x100a 3 sec"}));
  EXPECT_EQ(RUNSTATE.cTicks.load(), 9);
  EXPECT_EQ(RUNSTATE.secElapsed.load(), 3);

  // A minute and more reads in minutes.
  ResetClockState(4, 61);
  ClockTick(&kRecorder);
  EXPECT_EQ(g_calls[0], "page Start: 9:05:03, Time since: 1:02 min");
}

// Each row divides by 10 elapsed seconds. "Half done" averages 500000 / 10 = 50000, and the 500000
// bytes left take 10 s more. In the truncated row 11990 bytes are left at 100 a second, 119.9 s,
// passed on as 119. "Years left" exceeds an int and is held at 2147483647.
TEST(ClockTick, SecondTickOfTheProgressPhase) {
  struct Case {
    const char* pszWhat;
    int64_t cbTotal, cbDone, cbDoneLastTick;
    const char* pszRates;
    const char* pszRemaining;  // null: none posted
    int secFinish;             // what ShowFinishTime gets; -1: the field is blanked
  } cases[] = {
      // secElapsed becomes 10 in each.
      {"half done", 1000000, 500000, 450000, "rates 50000 50000", "remaining 10", 10},
      {"no length", 0, 500000, 0, "rates 500000 50000", nullptr, -1},
      {"nothing yet", 1000000, 0, 0, "rates 0 0", nullptr, -1},
      {"more than announced", 1000, 5000, 4000, "rates 1000 500", nullptr, -1},
      {"119.9 s truncated", 12990, 1000, 1000, "rates 0 100", "remaining 119", 119},
      {"count went down", 1000000, 100000, 300000, "rates -200000 10000", "remaining 90", 90},
      {"past 4 GiB", 6000000000LL, 5000000000LL, 4500000000LL, "rates 500000000 500000000",
       "remaining 2", 2},
      {"all received", 1000, 1000, 900, "rates 100 100", "remaining 0", 0},
      {"years left", INT64_MAX / 2, 10, 0, "rates 10 1", "remaining 2147483647", 2147483647},
  };
  for (const Case& c : cases) {
    ResetClockState(8, 9);
    SetInProgress(c.cbTotal, c.cbDone, c.cbDoneLastTick);
    EXPECT_FALSE(ClockTick(&kRecorder));
    Calls expected = {"page Start: 9:05:03, Time since: 10 sec", "event 0x100a 10 sec", c.pszRates};
    // Without a usable estimate the remaining-time outlet is not called at all, while the
    // finish-time outlet still is, with -1, so that it can blank its field.
    if (c.pszRemaining) expected.push_back(c.pszRemaining);
    expected.push_back("finish 9:05:03 0:00:10 " + std::to_string(c.secFinish));
    expected.push_back("transferred " + std::to_string(c.cbDone) + " 0");
    if (c.cbTotal)
      expected.push_back("percent " + std::to_string(c.cbTotal) + " " + std::to_string(c.cbDone));
    EXPECT_EQ(g_calls, expected) << c.pszWhat;
    // The count is taken over even when it went down, so the next current rate is measured from
    // the new value.
    EXPECT_EQ(RUNSTATE.cbDoneLastTick.load(), c.cbDone) << c.pszWhat;
  }
}

TEST(ClockTick, BytesOnDiskBeforeAContinuedStartAreNoPartOfTheAverage) {
  ResetClockState(8, 9);
  SetInProgress(3000000, 2000000, 1950000);
  // Were these bytes counted as received, the average would be 200000 and the remaining time 5 s
  // instead of 20.
  RUNSTATE.cbOnDiskAtStart = 1500000;
  ClockTick(&kRecorder);
  // 500,000 bytes received in 10 s; 1,000,000 left at that rate.
  EXPECT_EQ(g_calls[2], "rates 50000 50000");
  // Entries 0 and 1 are the page text and the elapsed event of the second tick.
  EXPECT_EQ(g_calls[3], "remaining 20");
}

TEST(ClockTick, OtherTicksRefreshOnlyAmountAndPercent) {
  // Tick 5 is no second tick. The odd 77 shows that cbDoneLastTick is left alone, since the
  // current rate must span a whole second and not a quarter.
  ResetClockState(5, 9);
  SetInProgress(2048, 1024, 77);
  ClockTick(&kRecorder);
  EXPECT_EQ(g_calls, (Calls{"transferred 1024 0", "percent 2048 1024"}));
  EXPECT_EQ(RUNSTATE.cbDoneLastTick.load(), 77);
  EXPECT_EQ(RUNSTATE.secElapsed.load(), 9);
}

TEST(ClockTick, OutsideTheProgressPhaseOnlyTimeGoesOn) {
  for (int fComplete : {0, 1}) {
    ResetClockState(4, 9);
    RUNSTATE.fInProgress = fComplete;  // complete counts only while in progress
    RUNSTATE.fComplete = fComplete;
    RUNSTATE.cbTotal = 2048;
    RUNSTATE.cbDone = 1024;
    ClockTick(&kRecorder);
    ClockTick(&kRecorder);
    EXPECT_EQ(g_calls, (Calls{"page Start: 9:05:03, Time since: 10 sec", "event 0x100a 10 sec"}));
  }
}

TEST(ClockTick, SessionOverEndsTheClockAfterItsUpdates) {
  ResetClockState(6, 9);
  SetInProgress(0, 1024, 0);
  // Set after ResetClockState, which clears the flag. Tick 6 brings no time update and the zero
  // total no percentage, so only the amount precedes the end.
  RUNSTATE.fSessionOver = 1;
  EXPECT_TRUE(ClockTick(&kRecorder));
  EXPECT_EQ(g_calls, (Calls{"transferred 1024 0", "sleep 200", "ended"}));
  EXPECT_EQ(RUNSTATE.cTicks.load(), 7);
}

// ---- The operations of this module against a fake Status page ------------------------

class ClockWindows : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { hab_ = qmtest::EnsureAppQueue(&hmq_); }
  void SetUp() override {
    // Status events go to this queue, so pointing it at the test's own lets a test pick them up.
    // Messages left from earlier are drained first, because the tests peek for any message.
    RUNSTATE.hmqStatusPipe = hmq_;
    QMSG qmsg;
    while (WinPeekMsg(hab_, &qmsg, 0, 0, 0, PM_REMOVE)) {
    }
  }
  void TearDown() override { RUNSTATE.hmqStatusPipe = 0; }
  HWND Field() { return WinWindowFromID(page_.hwndPage, ID_ST_FINISHTIME); }
  std::string FieldText() { return page_.Text(ID_ST_FINISHTIME); }
  static HAB hab_;
  static HMQ hmq_;
  qmtest::FakeStatusPage page_;
};
HAB ClockWindows::hab_ = 0;
HMQ ClockWindows::hmq_ = 0;

DATETIME Time(int h, int m, int s) {
  DATETIME dt = {};
  dt.hours = (UCHAR)h;
  dt.minutes = (UCHAR)m;
  dt.seconds = (UCHAR)s;
  return dt;
}

// The finish is start plus elapsed plus remaining: 9:05:03 + 10 s + 50 s = 9:06:03.
TEST_F(ClockWindows, ShowFinishTime) {
  struct Case {
    int64_t cbTotal;
    DATETIME dtStart, dtElapsed;
    int secRemaining;
    const char* pszShown;
  } cases[] = {
      {1000, Time(9, 5, 3), Time(0, 0, 10), 50, "9:06:03 hrs, in 50 sec"},
      {1000, Time(9, 5, 3), Time(0, 0, 10), 0, "9:05:13 hrs"},
      {1000, Time(9, 5, 3), Time(0, 1, 0), 3725, "10:08:08 hrs, in 1:02:05 hrs"},
      {1000, Time(23, 59, 0), Time(0, 0, 30), 60, "24:00:30 hrs, in 1:00 min"},  // not reduced
      {0, Time(9, 5, 3), Time(0, 0, 10), 50, " "},  // no length
      {1000, Time(9, 5, 3), Time(0, 0, 10), -1, " "},  // nothing to tell
  };
  for (const Case& c : cases) {
    // ShowFinishTime takes the length from RUNSTATE, not from an argument.
    RUNSTATE.cbTotal = c.cbTotal;
    ShowFinishTime(c.dtStart, c.dtElapsed, c.secRemaining);
    EXPECT_EQ(FieldText(), c.pszShown) << c.secRemaining;
  }
}

TEST_F(ClockWindows, ShowRemainingPostsOnlyAnEvent) {
  struct Case {
    int sec;
    const char* pszText;
  } cases[] = {{59, "59 sec"}, {3600, "1:00:00 hrs"}, {119, "1:59 min"}, {0, "0 sec"}};
  for (const Case& c : cases) {
    WinSetWindowText(Field(), "unchanged");
    ShowRemaining(c.sec);
    QMSG qmsg;
    ASSERT_TRUE(WinPeekMsg(hab_, &qmsg, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(qmsg.msg, (ULONG)QM_INFO_REMAINING);
    EXPECT_STREQ((const char*)qmsg.mp1, c.pszText);
    // A second peek finds nothing: one call posts exactly one event.
    EXPECT_FALSE(WinPeekMsg(hab_, &qmsg, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(FieldText(), "unchanged");
  }
  // With no status queue set, the event is dropped.
  RUNSTATE.hmqStatusPipe = 0;
  ShowRemaining(5);
  QMSG qmsg;
  EXPECT_FALSE(WinPeekMsg(hab_, &qmsg, 0, 0, 0, PM_REMOVE));
}

// The thread itself: it publishes its queue, ticks on its own timer and, with
// the session over, tells the main window (a send this thread serves) and ends.
TEST_F(ClockWindows, ThreadEndsTheSessionWithASend) {
  std::atomic<int>& s_cEnded = qmtest::FakeStatusPage::cEnded;
  HWND hwndFrame = page_.hwndFrame;
  RUNSTATE.hwndNotebook = 0;
  RUNSTATE.hmqStatusPipe = 0;
  ResetClockState(1, 1);
  // Must follow ResetClockState, which would clear it, and precede the thread's start, so that the
  // very first tick ends the session.
  RUNSTATE.fSessionOver = 1;
  TID tid = 0;
  ASSERT_EQ(DosCreateThread(&tid, ClockThread, 0, 32768), (APIRET)NO_ERROR);
  // The clock's send returns only when this thread has handled it, so a plain wait here would
  // leave both threads stuck.
  qmtest::ServeUntil([&] { return s_cEnded != 0; }, 20);  // serves the clock's send
  EXPECT_EQ(s_cEnded.load(), 1);
  EXPECT_NE(WinQueryWindowULong(hwndFrame, QWL_USER), 0u);
  // The tick counts itself once the send has returned: wait for that, not
  // for the kill, which may come first.
  EXPECT_TRUE(qmtest::WaitFor([] { return RUNSTATE.cTicks.load() == 2; }, 20));
  DosKillThread(tid);
  EXPECT_EQ(RUNSTATE.cTicks.load(), 2);  // it quit after its first tick
  EXPECT_EQ(s_cEnded.load(), 1);
  RUNSTATE.fSessionOver = 0;
}

}  // namespace
