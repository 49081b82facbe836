// The controls of templates (windows/pm_controls.cc): a combo box loads its
// template's text with the dialog, an entry field's text reaches a screen
// reader whole, and the invisible characters of a text shown are written out.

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

// A screen reader rebuilds an entry field's text from its attribute runs: one
// run covers it whole, in a field of its own and in a combo box alike.
TEST(EntryField, AssistiveTechnologyReadsItsTextWholeInOneRun) {
  qmtest::EnsureApp();
  const DLGITEM items[] = {
      {CTL_ENTRY, 301, "big2.bin", 0, 30, 120, 9, WS_VISIBLE | ES_READONLY, 0, 0, nullptr, 0},
      {CTL_COMBO, 302, "10", 0, 0, 120, 28, WS_VISIBLE, 0, 0, nullptr, 0},
  };
  const DLGTEMPLATE dlgt = {7003, 7003, "", 0, 0, 130, 50, 0, 0, nullptr, 0, items, 2};
  PmRegisterDialog(&dlgt);
  HWND dlg = WinLoadDlg(HWND_DESKTOP, 0, WinDefDlgProc, 0, 7003, nullptr);
  ASSERT_NE(dlg, 0u);
  QWidget* combo = PmWidgetOfWindow(WinWindowFromID(dlg, 302));
  for (QWidget* w :
       {PmWidgetOfWindow(WinWindowFromID(dlg, 301)), (QWidget*)combo->findChild<QLineEdit*>()}) {
    auto* e = static_cast<QLineEdit*>(w);
    SCOPED_TRACE(e->text().toStdString());
    QAccessibleTextInterface* t = QAccessible::queryAccessibleInterface(e)->textInterface();
    ASSERT_NE(t, nullptr);
    QString rebuilt;
    for (int at = 0; at < t->characterCount();) {
      int from = -1, to = -1;
      t->attributes(at, &from, &to);
      ASSERT_GT(to, at) << "a run that covers no character";
      rebuilt += t->text(from, to);
      at = to;
    }
    EXPECT_EQ(rebuilt, e->text());
    e->setSelection(0, 3);
    int from = -1, to = -1;
    t->selection(0, &from, &to);
    EXPECT_EQ(t->text(from, to), e->text().left(3));
  }
  WinDestroyWindow(dlg);
}

// A name that would disguise itself (the right-to-left override makes
// "inv\u202etxt.desktop" read "invpotksed.txt") is shown with its invisible
// characters written out, in a static text, a field that only shows, and a
// title; the window's text keeps the bytes, and a field the user edits holds
// the text itself.
TEST(VisibleText, InvisibleFormatAndControlCharactersAreShownNeverObeyed) {
  qmtest::EnsureApp();
  const DLGITEM items[] = {
      {CTL_STATIC, 621, "", 5, 40, 300, 8, WS_VISIBLE, 0, 0, nullptr, 0},
      {CTL_ENTRY, 622, "", 5, 20, 300, 7, WS_VISIBLE | ES_READONLY | ES_AUTOSCROLL, 0, 0, nullptr,
       0},
      {CTL_ENTRY, 623, "", 5, 5, 300, 7, WS_VISIBLE | ES_AUTOSCROLL, 0, 0, nullptr, 0},
  };
  const DLGTEMPLATE dlgt = {7008, 7008, "", 0, 0, 320, 60, 0, 0, nullptr, 0, items, 3};
  PmRegisterDialog(&dlgt);
  HWND dlg = WinLoadDlg(HWND_DESKTOP, 0, WinDefDlgProc, 0, 7008, nullptr);
  ASSERT_NE(dlg, 0u);
  struct Case {
    const char* pszChar;  // UTF-8
    const char* pszShown;
  } cases[] = {
      {"\u202e", "<U+202E>"},
      {"\u202a", "<U+202A>"},
      {"\u2066", "<U+2066>"},
      {"\u2069", "<U+2069>"},
      {"\u200b", "<U+200B>"},
      {"\u200f", "<U+200F>"},
      {"\ufeff", "<U+FEFF>"},
      {"\u061c", "<U+061C>"},
      {"\x07", "<U+0007>"},
      {"\r", "<U+000D>"},
      {"\x7f", "<U+007F>"},
      {"\u0085", "<U+0085>"},
      // What is visible stays as it is.
      {"\u00e4", "\u00e4"},
      {" ", " "},
  };
  auto shown = [](HWND hwnd) {
    QWidget* wid = PmWidgetOfWindow(hwnd);
    auto* l = qobject_cast<QLabel*>(wid);
    return (l ? l->text() : static_cast<QLineEdit*>(wid)->text()).toStdString();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszShown);
    std::string name = std::string("inv") + c.pszChar + "txt.desktop";
    std::string visible = std::string("inv") + c.pszShown + "txt.desktop";
    for (ULONG id : {621u, 622u, 623u}) {
      HWND hwnd = WinWindowFromID(dlg, id);
      WinSetWindowText(hwnd, name.c_str());
      EXPECT_EQ(shown(hwnd), id == 623 ? name : visible) << id;
      char sz[64];
      WinQueryWindowText(hwnd, sizeof sz, sz);
      EXPECT_EQ(std::string(sz), name) << id;
    }
    WinSetWindowText(dlg, name.c_str());
    EXPECT_EQ(PmWidgetOfWindow(dlg)->windowTitle().toStdString(), visible);
  }
  WinDestroyWindow(dlg);
}

}  // namespace
