// The controls of templates (windows/pm_controls.cc): a combo box loads its
// template's text with the dialog.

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

// A combo box whose template gives it a text: the text reaches its entry field
// and the window's text, and loading the dialog returns.
TEST(ComboBox, ATemplateTextLoadsWithTheDialog) {
  qmtest::EnsureApp();
  for (const char* text : {"abc", ""}) {
    SCOPED_TRACE(text);
    const DLGITEM items[] = {
        {CTL_COMBO, 301, text, 0, 0, 120, 60, WS_VISIBLE, 0, 0, nullptr, 0},
    };
    const DLGTEMPLATE dlgt = {7002, 7002, "", 0, 0, 130, 70, 0, 0, nullptr, 0, items, 1};
    PmRegisterDialog(&dlgt);
    HWND dlg;
    {
      qmtest::HangGuard guard("WinLoadDlg of a combo box with a text", 20);
      dlg = WinLoadDlg(HWND_DESKTOP, 0, WinDefDlgProc, 0, 7002, nullptr);
    }
    ASSERT_NE(dlg, 0u);
    HWND combo = WinWindowFromID(dlg, 301);
    char buf[16] = "?";
    WinQueryWindowText(combo, sizeof buf, buf);
    EXPECT_STREQ(buf, text);
    auto* entry = PmWidgetOfWindow(combo)->findChild<QLineEdit*>();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->text().toStdString(), text);
    WinDestroyWindow(dlg);
  }
}

}  // namespace
