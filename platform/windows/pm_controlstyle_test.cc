// How the controls look (windows/pm_controlstyle.h): a push button takes
// its presentation colours from the nearest window that has them, and a group
// box's title sits in its top frame line.

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QString>
#include <QTest>
#include <atomic>
#include <cstring>
#include <string>

#include "gtest/gtest.h"
#include "platform/pm.h"
#include "platform/pm_qt.h"
#include "tests/support/testutil.h"

namespace {

void SetPres(HWND hwnd, ULONG idAttr, ULONG rgb) {
  ASSERT_TRUE(WinSetPresParam(hwnd, idAttr, sizeof rgb, &rgb));
}

// A coloured push button takes its border and focus colours from itself, else
// from its nearest parent, else from the desktop; a button without colours of
// its own keeps the desktop's style.
TEST(PresentationParameters, AButtonTakesTheNearestOnesAndFollowsTheirChanges) {
  qmtest::EnsureApp();
  const DLGITEM items[] = {
      {CTL_PUSHBUTTON, 401, "~Coloured", 0, 0, 50, 12, WS_VISIBLE, PMRGB(255, 255, 40),
       PMRGB(34, 87, 34), nullptr, 0},
      {CTL_PUSHBUTTON, 402, "Plain", 0, 20, 50, 12, WS_VISIBLE, 0, 0, nullptr, 0},
  };
  const DLGTEMPLATE dlgt = {7003, 7003, "", 0, 0, 130, 70, 0, 0, nullptr, 0, items, 2};
  PmRegisterDialog(&dlgt);
  SetPres(HWND_DESKTOP, PP_BORDERCOLOR, PMRGB(1, 2, 3));
  SetPres(HWND_DESKTOP, PP_FOCUSBORDERCOLOR, PMRGB(4, 5, 6));
  HWND dlg = WinLoadDlg(HWND_DESKTOP, 0, WinDefDlgProc, 0, 7003, nullptr);
  ASSERT_NE(dlg, 0u);
  HWND coloured = WinWindowFromID(dlg, 401);
  auto css = [&] { return PmWidgetOfWindow(coloured)->styleSheet().toStdString(); };
  EXPECT_NE(css().find("background-color: rgb(34,87,34)"), std::string::npos);
  EXPECT_NE(css().find("border: 1px solid rgb(1,2,3)"), std::string::npos);
  EXPECT_NE(css().find(":focus { border: 1px solid rgb(4,5,6)"), std::string::npos);
  EXPECT_EQ(css().find(":disabled"), std::string::npos);

  SetPres(dlg, PP_FOCUSBORDERCOLOR, PMRGB(7, 8, 9));
  EXPECT_NE(css().find(":focus { border: 1px solid rgb(7,8,9)"), std::string::npos);
  SetPres(coloured, PP_FOCUSBORDERCOLOR, PMRGB(10, 11, 12));
  SetPres(coloured, PP_DISABLEDFOREGROUNDCOLOR, PMRGB(13, 14, 15));
  EXPECT_NE(css().find(":focus { border: 1px solid rgb(10,11,12)"), std::string::npos);
  EXPECT_NE(css().find(":disabled { color: rgb(13,14,15)"), std::string::npos);
  EXPECT_NE(css().find("border: 1px solid rgb(1,2,3)"), std::string::npos);

  EXPECT_EQ(PmWidgetOfWindow(WinWindowFromID(dlg, 402))->styleSheet(), QString());
  ULONG rgb = 0;
  EXPECT_FALSE(WinSetPresParam(dlg, PP_BORDERCOLOR, 2, &rgb));
  WinDestroyWindow(dlg);
}

}  // namespace

namespace {

// A group box stands at its template's rectangle with its title set into the
// top frame line: the line runs at half the title's height, through the title.
TEST(GroupBox, ItsTitleSitsInTheTopFrameLineInsideTheRectangle) {
  qmtest::EnsureApp();
  const DLGITEM items[] = {
      {CTL_GROUPBOX, 501, "Status", 10, 10, 100, 40, WS_VISIBLE, PMRGB(0, 127, 0), 0,
       "9.WarpSans Bold", 0},
  };
  const DLGTEMPLATE dlgt = {7004,  7004, "", 0, 0, 130, 70, 0, 0, nullptr, PMRGB(191, 255, 191),
                            items, 1};
  PmRegisterDialog(&dlgt);
  HWND dlg = WinLoadDlg(HWND_DESKTOP, 0, WinDefDlgProc, 0, 7004, nullptr);
  ASSERT_NE(dlg, 0u);
  HWND hwndGroup = WinWindowFromID(dlg, 501);
  QWidget* g = PmWidgetOfWindow(hwndGroup);
  QWidget* d = PmWidgetOfWindow(dlg);
  // The box is where the template puts it, from the dialog's lower-left corner.
  SWP swp;
  ASSERT_TRUE(WinQueryWindowPos(hwndGroup, &swp));
  EXPECT_EQ(g->geometry(), QRect(swp.x, d->height() - swp.y - swp.cy, swp.cx, swp.cy));

  QImage img = g->grab().toImage();
  auto isLine = [&](int x, int y) { return img.pixelColor(x, y) == QColor(128, 128, 128); };
  auto isTitle = [&](int x, int y) {
    QColor c = img.pixelColor(x, y);
    return c.green() > 60 && c.red() < 100 && c.blue() < 100;
  };
  int yLine = -1;
  for (int y = 0; y < img.height() && yLine < 0; y++)
    if (isLine(img.width() - 8, y)) yLine = y;
  ASSERT_GE(yLine, 0) << "no top frame line";
  EXPECT_EQ(yLine, QFontMetrics(g->font()).height() / 2);
  bool fAbove = false, fBelow = false, fLineUnderTitle = false;
  for (int x = 0; x < img.width() / 2; x++) {
    for (int y = 0; y < yLine; y++) fAbove |= isTitle(x, y);
    for (int y = yLine + 1; y < img.height() / 2; y++) fBelow |= isTitle(x, y);
    fLineUnderTitle |= isTitle(x, yLine - 1) && isLine(x, yLine);
  }
  EXPECT_TRUE(fAbove && fBelow) << "the title does not straddle the top line";
  EXPECT_FALSE(fLineUnderTitle) << "the line runs through the title's letters";
  WinDestroyWindow(dlg);
}

// Without a title the top line is the rectangle's top edge.
TEST(GroupBox, WithoutATitleItsTopLineIsTheTopEdge) {
  qmtest::EnsureApp();
  const DLGITEM items[] = {
      {CTL_GROUPBOX, 502, "", 10, 10, 100, 40, WS_VISIBLE, 0, 0, nullptr, 0},
  };
  const DLGTEMPLATE dlgt = {7005,  7005, "", 0, 0, 130, 70, 0, 0, nullptr, PMRGB(191, 255, 191),
                            items, 1};
  PmRegisterDialog(&dlgt);
  HWND dlg = WinLoadDlg(HWND_DESKTOP, 0, WinDefDlgProc, 0, 7005, nullptr);
  ASSERT_NE(dlg, 0u);
  QImage img = PmWidgetOfWindow(WinWindowFromID(dlg, 502))->grab().toImage();
  int yLine = -1;
  for (int y = 0; y < img.height() && yLine < 0; y++)
    if (img.pixelColor(img.width() / 2, y) == QColor(128, 128, 128)) yLine = y;
  EXPECT_EQ(yLine, 0);
  WinDestroyWindow(dlg);
}

}  // namespace
