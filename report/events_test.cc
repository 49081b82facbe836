// Status events: the table of codes, and texts that travel by value.

#include "report/events.h"

#include <cstring>
#include <string>

#include "core/ids.h"
#include "core/runstate.h"
#include "gtest/gtest.h"
#include "report/eventtable.h"
#include "tests/support/testutil.h"

namespace {

TEST(Events, CodesAndNamesFollowTheTable) {
  const struct {
    ULONG qmsg;
    int code;
    const char* name;
  } rows[] = {
      {QM_INFO_URL, 11, "URL"},           {QM_INFO_FILE, 12, "FILE"},
      {QM_INFO_LENGTH, 13, "LENGTH"},     {QM_INFO_ERROR, 14, "ERROR"},
      {QM_INFO_TRANSFERRED, 15, "TRANSFERRED"}, {QM_INFO_AVERAGE, 16, "AVERAGE"},
      {QM_INFO_CONNECTED, 17, "CONNECTED"}, {QM_INFO_REQUEST, 18, "REQUEST"},
      {QM_INFO_ELAPSED, 19, "ELAPSED"},   {QM_INFO_FINISHED, 20, "FINISHED"},
      {QM_INFO_QUITTING, 21, "QUITTING"}, {QM_INFO_CURRENT, 22, "CURRENT"},
      {QM_INFO_REMAINING, 23, "REMAINING"},
  };
  // Checks both lookups of a row: queue message to code, then code to name.
  for (const auto& r : rows) {
    EXPECT_EQ(EventCodeFromQueueMsg(r.qmsg), r.code);
    EXPECT_STREQ(EventNameOfCode(r.code), r.name);
  }
  // Messages outside the table give 0, which WriteEvent takes as nothing to write.
  EXPECT_EQ(EventCodeFromQueueMsg(WM_QUIT), 0);
  EXPECT_EQ(EventCodeFromQueueMsg(0x1001), 0);
}

// The test's own queue stands in for the status-pipe thread's, so what PostStatusEvent posts can
// be read back here in order.
TEST(Events, TextIsTakenWhenPostedAndNothingGoesOutWithoutAPipe) {
  HMQ hmq = 0;
  HAB hab = qmtest::EnsureAppQueue(&hmq);
  ASSERT_NE(hmq, 0u);
  QMSG qmsg;

  RUNSTATE.hmqStatusPipe = 0;
  PostStatusEvent(QM_INFO_URL, "http://a/");
  // The queue exists but is not set in RUNSTATE, so an empty queue shows that the post was dropped
  // and not kept for later.
  EXPECT_FALSE(WinPeekMsg(hab, &qmsg, 0, 0, 0, PM_REMOVE)) << "no pipe, no event";

  RUNSTATE.hmqStatusPipe = hmq;
  char buf[16];
  strcpy(buf, "1.5Mb");
  PostStatusEvent(QM_INFO_TRANSFERRED, buf);
  strcpy(buf, "9.9Gb");  // the poster reuses its buffer at once
  PostStatusEvent(QM_INFO_CONNECTED, "OK ");
  PostStatusEvent(QM_INFO_ERROR, "");

  ASSERT_TRUE(WinPeekMsg(hab, &qmsg, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(qmsg.msg, (ULONG)QM_INFO_TRANSFERRED);
  // Still the first text although buf was overwritten before this read: the message holds a copy.
  EXPECT_STREQ(static_cast<const char*>(qmsg.mp1), "1.5Mb");
  ASSERT_TRUE(WinPeekMsg(hab, &qmsg, 0, 0, 0, PM_REMOVE));
  EXPECT_STREQ(static_cast<const char*>(qmsg.mp1), "OK ");
  ASSERT_TRUE(WinPeekMsg(hab, &qmsg, 0, 0, 0, PM_REMOVE));
  EXPECT_STREQ(static_cast<const char*>(qmsg.mp1), "") << "an empty text stays an event";
  // RUNSTATE outlives the test; left set, it would let later tests post into this queue.
  RUNSTATE.hmqStatusPipe = 0;
}

}  // namespace
