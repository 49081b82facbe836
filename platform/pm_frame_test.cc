// Frames: the system menu and its pull-down go with their frame; a menu-bar
// item with a button separator is set apart by a drawn line.

#include <gtest/gtest.h>

#include <QAction>
#include <QImage>
#include <QMenuBar>

#include "platform/pm.h"
#include "platform/pm_qt.h"
#include "tests/support/testutil.h"

namespace {

// Two tests build frames with WinCreateStdWindow and check them through window handles and the Qt
// widget behind the menu bar. The fixture sets up the application, a queue and the window class
// that both name. One test compares handles before and after the frame is destroyed; the other
// renders the menu bar and reads its pixels.
MRESULT ClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

class Frame : public ::testing::Test {
 protected:
  void SetUp() override {
    qmtest::EnsureApp();
    hab = WinInitialize(0);
    // Static, so the queue is made once, with the first test's hab, and later tests reuse it.
    static HMQ hmq = WinCreateMsgQueue(hab, 0);
    (void)hmq;
    WinRegisterClass(hab, "QmFrameTest", ClientProc, 0, 0);
  }
  HAB hab = 0;
};

HWND SysMenuPullDown(HWND hwndFrame) {
  HWND hwndSys = WinWindowFromID(hwndFrame, FID_SYSMENU);
  MENUITEM mi = {};
  // Zero covers both a failed query and an item without a submenu, so callers need one check.
  if (!LONGFROMMR(WinSendMsg(hwndSys, MM_QUERYITEM, MPFROM2SHORT(SC_SYSMENU, FALSE), MPFROMP(&mi))))
    return 0;
  return mi.hwndSubMenu;
}

TEST_F(Frame, ItsSystemMenuAndThePullDownGoWithIt) {
  ULONG fl = FCF_TITLEBAR | FCF_SYSMENU;
  HWND hwndClient = 0;
  HWND hwndFrame =
      WinCreateStdWindow(HWND_DESKTOP, 0, &fl, "QmFrameTest", "t", 0, 0, 0, &hwndClient);
  ASSERT_NE(hwndFrame, 0u);
  HWND hwndSys = WinWindowFromID(hwndFrame, FID_SYSMENU);
  // Both handles are fetched while the frame exists, since the lookups start from it.
  HWND hwndSub = SysMenuPullDown(hwndFrame);
  ASSERT_NE(hwndSys, 0u);
  ASSERT_NE(hwndSub, 0u);
  EXPECT_TRUE(WinIsWindow(hab, hwndSub));
  ASSERT_TRUE(WinDestroyWindow(hwndFrame));
  EXPECT_FALSE(WinIsWindow(hab, hwndSys));
  EXPECT_FALSE(WinIsWindow(hab, hwndSub));
}

const MENUITEMTEMPLATE kSub[] = {{101, "~Item", MIS_TEXT, nullptr, 0}};
const MENUITEMTEMPLATE kBar[] = {
    {11, "~File", MIS_SUBMENU, kSub, 1},
    {12, "~Action", MIS_SUBMENU, kSub, 1},
    {13, "~Help", MIS_SUBMENU | MIS_BUTTONSEPARATOR, kSub, 1},
};

TEST_F(Frame, AButtonSeparatorDrawsALineBeforeItsItem) {
  // Must precede the frame's creation, which names the same id, 900.
  PmRegisterMenu(900, kBar, 3);
  ULONG fl = FCF_TITLEBAR | FCF_MENU;
  HWND hwndClient = 0;
  HWND hwndFrame =
      WinCreateStdWindow(HWND_DESKTOP, 0, &fl, "QmFrameTest", "t", 0, 0, 900, &hwndClient);
  ASSERT_NE(hwndFrame, 0u);
  WinSetWindowPos(hwndFrame, 0, 0, 0, 300, 120, SWP_SIZE);
  auto* mb = qobject_cast<QMenuBar*>(PmWidgetOfWindow(WinWindowFromID(hwndFrame, FID_MENU)));
  ASSERT_NE(mb, nullptr);
  QList<QAction*> acts = mb->actions();
  ASSERT_EQ(acts.size(), 3);
  QImage img = mb->grab().toImage();
  // Columns with a dark line across the middle of the bar, inside each item.
  auto lineIn = [&](QRect r) {
    for (int x = r.left(); x <= r.right(); x++) {
      int cDark = 0;
      for (int y = r.top() + r.height() / 3; y < r.bottom() - r.height() / 3; y++)
        cDark += img.pixelColor(x, y) == QColor(128, 128, 128);
      // At height 24 the scan covers 7 rows, offsets 8 to 14, and 24 / 3 - 1 = 7 must match; at
      // 26, 7 of 9 suffice.
      if (cDark >= r.height() / 3 - 1) return true;
    }
    return false;
  };
  QRect rAction = mb->actionGeometry(acts[1]), rHelp = mb->actionGeometry(acts[2]);
  EXPECT_FALSE(lineIn(rAction));
  // Only the first 12 columns count, so the line must stand at the item's left edge.
  EXPECT_TRUE(lineIn(QRect(rHelp.left(), rHelp.top(), 12, rHelp.height())));
  WinDestroyWindow(hwndFrame);
}

}  // namespace
