// The task-bar title when two threads change it at once (the parser finishes
// while the clock still shows a percentage): the last change made is the
// title the entry and the window keep.

#include "report/tasktitle.h"

#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <string>
#include <thread>

#include "core/runstate.h"
#include "platform/pm.h"
#include "tests/support/testutil.h"

namespace {

TEST(TaskTitle, AFinishThatRacesTheClockIsTheTitleShown) {
  HAB hab = qmtest::EnsureAppQueue();
  WinRegisterClass(hab, "QmTaskTitleTest", WinDefWindowProc, 0, 0);
  HWND hwnd =
      WinCreateWindow(HWND_OBJECT, "QmTaskTitleTest", "", 0, 0, 0, 0, 0, 0, 0, 1, nullptr, nullptr);
  ASSERT_NE(hwnd, 0u);
  SWCNTRL swctl = {};
  swctl.hwnd = hwnd;
  swctl.idProcess = (PID)DosQueryProcessId();
  swctl.uchVisibility = SWL_VISIBLE;
  strcpy(swctl.szSwtitle, "Program");
  HSWITCH hsw = WinAddSwitchEntry(&swctl);
  SetTaskTitle(TASKTITLE_SAVE, nullptr, 0);

  auto entryTitle = [&] {
    SWCNTRL now = {};
    WinQuerySwitchEntry(hsw, &now);
    return std::string(now.szSwtitle);
  };
  QMSG qmsg;
  for (int round = 0; round < 1000; round++) {
    // Both start together; whichever builds its title last made the last change.
    std::atomic<int> ready{0};
    auto change = [&](int percent) {
      ready++;
      while (ready.load() < 2) {
      }
      SetTaskTitle(TASKTITLE_SET, "f.bin", percent);
    };
    std::thread clock(change, 99), parser(change, 100);
    clock.join();
    parser.join();
    // The title of the last change made, as the record holds it.
    std::string last = RUNSTATE.swctl.szSwtitle;
    ASSERT_TRUE(last == "[99%]-f.bin" || last == "f.bin >>Finished<<") << last;
    ASSERT_EQ(entryTitle(), last) << "round " << round;
    while (WinPeekMsg(hab, &qmsg, 0, 0, 0, PM_REMOVE)) WinDispatchMsg(hab, &qmsg);
    char buf[64];
    WinQueryWindowText(hwnd, sizeof buf, buf);
    ASSERT_EQ(std::string(buf), last) << "round " << round;
  }
  WinRemoveSwitchEntry(hsw);
  WinDestroyWindow(hwnd);
}

}  // namespace
