// Task-list entries: the window's title follows the entry's title, in the
// order the changes were made, whichever thread makes them.

#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <string>

#include "platform/pm.h"
#include "tests/support/testutil.h"

namespace {

HSWITCH g_hsw = 0;
HWND g_hwnd = 0;
std::atomic<bool> g_done{false};

SWCNTRL EntryTitled(const char* pszTitle) {
  SWCNTRL swctl = {};
  swctl.hwnd = g_hwnd;
  strcpy(swctl.szSwtitle, pszTitle);
  return swctl;
}

std::string EntryTitle() {
  SWCNTRL swctl = {};
  WinQuerySwitchEntry(g_hsw, &swctl);
  return swctl.szSwtitle;
}

void ChangeFromWorker(ULONG) {
  SWCNTRL swctl = EntryTitled("first, from a worker");
  WinChangeSwitchEntry(g_hsw, &swctl);
  g_done = true;
}

// A worker's change is recorded, then waits for the main thread; the main
// thread's later change must not be overtaken by the worker's title.
TEST(TaskList, TheLaterOfTwoChangesIsTheWindowsTitle) {
  HAB hab = qmtest::EnsureAppQueue();
  WinRegisterClass(hab, "QmTaskListTest", WinDefWindowProc, 0, 0);
  g_hwnd =
      WinCreateWindow(HWND_OBJECT, "QmTaskListTest", "", 0, 0, 0, 0, 0, 0, 0, 1, nullptr, nullptr);
  ASSERT_NE(g_hwnd, 0u);
  SWCNTRL swctl = EntryTitled("at the start");
  g_hsw = WinAddSwitchEntry(&swctl);
  ASSERT_NE(g_hsw, 0u);

  TID tid;
  ASSERT_EQ(DosCreateThread(&tid, ChangeFromWorker, 0, 32768), (APIRET)NO_ERROR);
  // The main thread serves nothing here: the worker's change is recorded and
  // its title waits to reach the window.
  ASSERT_TRUE(qmtest::WaitFor([] { return EntryTitle() == "first, from a worker"; }, 10));
  swctl = EntryTitled("second, from the main thread");
  ASSERT_EQ(WinChangeSwitchEntry(g_hsw, &swctl), (ULONG)NO_ERROR);
  QMSG qmsg;
  ASSERT_TRUE(qmtest::WaitFor(
      [&] {
        while (WinPeekMsg(hab, &qmsg, 0, 0, 0, PM_REMOVE)) WinDispatchMsg(hab, &qmsg);
        return g_done.load();
      },
      10));
  DosKillThread(tid);

  char buf[64];
  WinQueryWindowText(g_hwnd, sizeof buf, buf);
  EXPECT_STREQ(buf, "second, from the main thread");
  EXPECT_EQ(EntryTitle(), "second, from the main thread");
  WinRemoveSwitchEntry(g_hsw);
  WinDestroyWindow(g_hwnd);
}

}  // namespace
