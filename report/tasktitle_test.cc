// tasktitle_test.cc: the task-list entry's title (report/tasktitle.h) as the
// entry holds it: saved, set from a file name and a percentage (the name cut
// at 51 bytes where a character ends, the title at the 63 the entry holds),
// finished, put back; an entry the desktop does not show is left alone, and
// so is every entry for a mode that is none; when two threads change it at
// once (the parser finishes while the clock still shows a percentage), the
// last change made is the title the entry and the window keep.
#include "report/tasktitle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "core/runstate.h"
#include "platform/pm.h"
#include "tests/support/testutil.h"

namespace {

// An entry of this process without a window: the title is read back from
// the entry.
struct Entry {
  Entry(const char* pszTitle, bool fVisible) {
    SWCNTRL swctl = {};
    swctl.idProcess = (PID)DosQueryProcessId();
    swctl.uchVisibility = fVisible ? SWL_VISIBLE : 0;
    strcpy(swctl.szSwtitle, pszTitle);
    hsw = WinAddSwitchEntry(&swctl);
  }
  ~Entry() { WinRemoveSwitchEntry(hsw); }
  std::string Title() const {
    SWCNTRL swctl = {};
    WinQuerySwitchEntry(hsw, &swctl);
    return swctl.szSwtitle;
  }
  HSWITCH hsw;
};

TEST(TaskTitle, ShowsTheFileAndItsPercentageAndPutsTheTitleBack) {
  Entry entry("Quillmark 1.0", true);
  SetTaskTitle(TaskTitle::Save, nullptr, 0);
  std::string name60(60, 'n'), umlauts;
  for (int i = 0; i < 30; i++) umlauts += "\xc3\xa4";  // 30 times a-umlaut: 60 bytes
  struct Case {
    const char* pszFile;
    int percent;
    std::string title;
  } cases[] = {
      {"setup.zip", 0, "[0%]-setup.zip"},
      {"setup.zip", 42, "[42%]-setup.zip"},
      {"setup.zip", 100, "setup.zip >>Finished<<"},
      {"setup.zip", 104, "[104%]-setup.zip"},
      {name60.c_str(), 7, "[7%]-" + std::string(51, 'n')},
      // 51 bytes and the finished form: the 63 bytes the entry holds.
      {name60.c_str(), 100, (std::string(51, 'n') + " >>Finished<<").substr(0, 63)},
      // The 51 bytes end inside the 26th a-umlaut: the name shows 25.
      {umlauts.c_str(), 0, "[0%]-" + umlauts.substr(0, 50)},
      // No name known: finished under the saved title.
      {"", 100, "Quillmark 1.0 >>Finished<<"},
      {nullptr, 100, "Quillmark 1.0 >>Finished<<"},
  };
  for (const Case& c : cases) {
    SetTaskTitle(TaskTitle::Set, c.pszFile, c.percent);
    EXPECT_EQ(entry.Title(), c.title) << (c.pszFile ? c.pszFile : "(null)") << " " << c.percent;
  }
  // Without a name, any other percentage leaves the title as it is; so does
  // a mode that is none.
  SetTaskTitle(TaskTitle::Set, "", 50);
  SetTaskTitle(TaskTitle::Set, nullptr, 50);
  SetTaskTitle(static_cast<TaskTitle>(2), "other.zip", 50);
  SetTaskTitle(static_cast<TaskTitle>(-2), "other.zip", 50);
  EXPECT_EQ(entry.Title(), "Quillmark 1.0 >>Finished<<");
  SetTaskTitle(TaskTitle::Restore, nullptr, 0);
  EXPECT_EQ(entry.Title(), "Quillmark 1.0");
}

TEST(TaskTitle, AnEntryTheDesktopDoesNotShowIsLeftAlone) {
  {
    Entry shown("Quillmark 1.0", true);
    SetTaskTitle(TaskTitle::Save, nullptr, 0);
  }
  Entry hidden("hidden", false);
  SetTaskTitle(TaskTitle::Save, nullptr, 0);
  SetTaskTitle(TaskTitle::Set, "setup.zip", 42);
  EXPECT_EQ(hidden.Title(), "hidden");
  SetTaskTitle(TaskTitle::Set, "", 100);
  EXPECT_EQ(hidden.Title(), "hidden");
  SetTaskTitle(TaskTitle::Restore, nullptr, 0);
  EXPECT_EQ(hidden.Title(), "hidden");
}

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
  SetTaskTitle(TaskTitle::Save, nullptr, 0);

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
      SetTaskTitle(TaskTitle::Set, "f.bin", percent);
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
