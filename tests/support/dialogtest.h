// dialogtest.h: what the tests of the program's dialogs share: the main
// thread's anchor and queue, the registered templates, a dialog loaded for
// real (offscreen) and shown, and ways to drive it as a user would: commands,
// clicks, keys, texts, check marks. Header only, for tests that include
// platform/pm_qt.h (and so link Qt). Main thread.
#pragma once

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <string>

#include "core/runstate.h"
#include "gtest/gtest.h"
#include "platform/pm_qt.h"
#include "tests/support/testutil.h"
#include "ui/resources.h"

namespace qmtest {

// Dispatches what is posted to the main thread's queue (a WM_QUIT is dropped).
inline void DispatchPosted() {
  QMSG qmsg;
  QCoreApplication::processEvents();
  while (WinPeekMsg(RUNSTATE.hab.load(), &qmsg, 0, 0, 0, PM_REMOVE))
    if (qmsg.msg != WM_QUIT) WinDispatchMsg(RUNSTATE.hab.load(), &qmsg);
}

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RUNSTATE.hab = EnsureAppQueue();
    RegisterResources();
  }
  void TearDown() override {
    if (dlg) WinDestroyWindow(dlg);
    dlg = 0;
    PmSetModalHook(nullptr);
    DispatchPosted();
  }
  // Loads the template with the procedure (WM_INITDLG has run) and shows it.
  void Load(ULONG idDlg, PFNWP pfn) {
    if (dlg) WinDestroyWindow(dlg);
    dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, pfn, 0, idDlg, nullptr);
    ASSERT_NE(dlg, 0u);
    WinShowWindow(dlg, TRUE);
  }
  void Command(USHORT id) {
    WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
    DispatchPosted();
  }
  // A click near the left edge of the control (on a check box: its box).
  void Click(ULONG id) {
    QWidget* w = PmWidgetOfWindow(WinWindowFromID(dlg, id));
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(6, w->height() / 2));
    DispatchPosted();
  }
  // The keyboard focus to a control, and a key to whatever has it.
  void Focus(ULONG id) {
    WinSetFocus(HWND_DESKTOP, WinWindowFromID(dlg, id));
    DispatchPosted();  // the dialog just shown becomes active, the focus with it
  }
  void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* w = QApplication::focusWidget();
    ASSERT_NE(w, nullptr) << "nothing has the focus";
    QTest::keyClick(w, key, mods);
    DispatchPosted();
  }
  std::string Text(ULONG id) {
    char sz[600];
    WinQueryDlgItemText(dlg, id, sizeof sz, sz);
    return sz;
  }
  bool Checked(ULONG id) {
    return LONGFROMMR(WinSendDlgItemMsg(dlg, id, BM_QUERYCHECK, nullptr, nullptr)) != 0;
  }
  bool Enabled(ULONG id) { return WinIsWindowEnabled(WinWindowFromID(dlg, id)) != 0; }
  // Still open: not yet dismissed.
  bool IsOpen() { return WinIsWindowVisible(dlg) != 0; }

  HWND dlg = 0;
};

}  // namespace qmtest
