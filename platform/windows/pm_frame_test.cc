// Frames: the system menu and its pull-down go with their frame; a menu-bar
// item with a button separator is set apart by a drawn line; a frame placed
// past an edge of the screen's available area is moved inside it.

#include <gtest/gtest.h>

#include <QAction>
#include <QGuiApplication>
#include <QImage>
#include <QMenuBar>
#include <QScreen>
#include <QWidget>

#include "platform/pm.h"
#include "platform/pm_qt.h"
#include "tests/support/testutil.h"

namespace {

MRESULT ClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

class Frame : public ::testing::Test {
 protected:
  void SetUp() override {
    hab = qmtest::EnsureAppQueue();
    WinRegisterClass(hab, "QmFrameTest", ClientProc, 0, 0);
  }
  // A frame with a title bar and a system menu.
  HWND NewFrame() {
    ULONG fl = FCF_TITLEBAR | FCF_SYSMENU;
    HWND hwndClient = 0;
    return WinCreateStdWindow(HWND_DESKTOP, 0, &fl, "QmFrameTest", "t", 0, 0, 0, &hwndClient);
  }
  HAB hab = 0;
};

HWND SysMenuPullDown(HWND hwndFrame) {
  HWND hwndSys = WinWindowFromID(hwndFrame, FID_SYSMENU);
  MENUITEM mi = {};
  if (!LONGFROMMR(WinSendMsg(hwndSys, MM_QUERYITEM, MPFROM2SHORT(SC_SYSMENU, FALSE), MPFROMP(&mi))))
    return 0;
  return mi.hwndSubMenu;
}

TEST_F(Frame, ItsSystemMenuAndThePullDownGoWithIt) {
  HWND hwndFrame = NewFrame();
  ASSERT_NE(hwndFrame, 0u);
  HWND hwndSys = WinWindowFromID(hwndFrame, FID_SYSMENU);
  HWND hwndSub = SysMenuPullDown(hwndFrame);
  ASSERT_NE(hwndSys, 0u);
  ASSERT_NE(hwndSub, 0u);
  EXPECT_TRUE(WinIsWindow(hab, hwndSub));
  ASSERT_TRUE(WinDestroyWindow(hwndFrame));
  EXPECT_FALSE(WinIsWindow(hab, hwndSys));
  EXPECT_FALSE(WinIsWindow(hab, hwndSub));
}

// Positions are from the screen's lower-left corner; a frame that would
// reach past an edge of the available area moves the least distance that
// brings it wholly inside, and one that fits stays where it was put.
TEST_F(Frame, APlacedFrameLiesInsideTheAvailableAreaMovedTheLeastDistance) {
  HWND hwndFrame = NewFrame();
  ASSERT_NE(hwndFrame, 0u);
  QWidget* wid = PmWidgetOfWindow(hwndFrame);
  const LONG cx = 300, cy = 120;
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  const LONG h = QGuiApplication::primaryScreen()->geometry().height();
  // The frame as the desktop draws it round the window, at a place that fits.
  WinSetWindowPos(hwndFrame, 0, area.left() + 50, h - area.bottom() + 60, cx, cy,
                  SWP_MOVE | SWP_SIZE | SWP_SHOW);
  const QSize frame = wid->frameGeometry().size();
  // Where each asks for the frame's upper-left corner (in screen pixels from
  // the top), and where it must be.
  const int xIn = area.left() + 50, yIn = area.top() + 40;
  const int xRight = area.right() + 1 - frame.width(), yBottom = area.bottom() + 1 - frame.height();
  struct Case {
    const char* what;
    int x, y, xWant, yWant;
  } cases[] = {
      {"inside", xIn, yIn, xIn, yIn},
      {"past the right edge", xRight + 90, yIn, xRight, yIn},
      {"below the bottom", xIn, yBottom + 40, xIn, yBottom},
      {"above the top", xIn, area.top() - 70, xIn, area.top()},
      {"left of the left edge, below", area.left() - 30, yBottom + 5, area.left(), yBottom},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WinSetWindowPos(hwndFrame, 0, c.x, h - c.y - cy, cx, cy, SWP_MOVE | SWP_SIZE);
    EXPECT_EQ(wid->frameGeometry().topLeft(), QPoint(c.xWant, c.yWant));
    EXPECT_TRUE(area.contains(wid->frameGeometry()));
    SWP swp;
    ASSERT_TRUE(WinQueryWindowPos(hwndFrame, &swp));
    EXPECT_EQ(swp.x, c.xWant) << "the position the program reads is where the frame is";
  }
  // A frame larger than the area (a large scale on a small screen) keeps its
  // upper-left corner, and so its title bar, inside it, wherever it is put.
  for (QPoint at : {QPoint(xRight + 90, yBottom + 40), QPoint(area.left() - 30, area.top() - 70)}) {
    WinSetWindowPos(hwndFrame, 0, at.x(), h - at.y() - (area.height() + 80), area.width() + 100,
                    area.height() + 80, SWP_MOVE | SWP_SIZE);
    EXPECT_EQ(wid->frameGeometry().topLeft(), area.topLeft());
  }
  WinDestroyWindow(hwndFrame);
}

const MENUITEMTEMPLATE kSub[] = {{101, "~Item", MIS_TEXT, nullptr, 0}};
const MENUITEMTEMPLATE kBar[] = {
    {11, "~File", MIS_SUBMENU, kSub, 1},
    {12, "~Action", MIS_SUBMENU, kSub, 1},
    {13, "~Help", MIS_SUBMENU | MIS_BUTTONSEPARATOR, kSub, 1},
};

TEST_F(Frame, AButtonSeparatorDrawsALineBeforeItsItem) {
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
      if (cDark >= r.height() / 3 - 1) return true;
    }
    return false;
  };
  QRect rAction = mb->actionGeometry(acts[1]), rHelp = mb->actionGeometry(acts[2]);
  EXPECT_FALSE(lineIn(rAction));
  EXPECT_TRUE(lineIn(QRect(rHelp.left(), rHelp.top(), 12, rHelp.height())));
  WinDestroyWindow(hwndFrame);
}

}  // namespace
