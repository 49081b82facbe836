// How a text fits its control (text/pm_fit.h): an entry field's limit
// counts bytes, template texts and texts set at run time show whole, drawn
// smaller or cut with "…" and whole in the tooltip.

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

// An entry field's limit counts bytes of UTF-8, what the program's buffer
// holds: a text set, pasted or typed keeps within it and is never cut inside
// a character; what was just typed or pasted gives way, the rest stays.
TEST(EntryField, ItsLimitCountsBytesAndNeverCutsACharacter) {
  qmtest::EnsureApp();
  HAB hab = WinInitialize(0);
  (void)hab;
  const DLGITEM items[] = {
      {CTL_ENTRY, 401, "", 0, 30, 120, 10, WS_VISIBLE, 0, 0, nullptr, 0},
      {CTL_COMBO, 402, "", 0, 0, 120, 28, WS_VISIBLE, 0, 0, nullptr, 0},
  };
  const DLGTEMPLATE dlgt = {7003, 7003, "", 0, 0, 130, 50, 0, 0, nullptr, 0, items, 2};
  PmRegisterDialog(&dlgt);
  HWND dlg = WinLoadDlg(HWND_DESKTOP, 0, WinDefDlgProc, 0, 7003, nullptr);
  ASSERT_NE(dlg, 0u);
  for (ULONG id : {401u, 402u}) {
    SCOPED_TRACE(id);
    HWND hwnd = WinWindowFromID(dlg, id);
    QWidget* w = PmWidgetOfWindow(hwnd);
    auto* entry =
        qobject_cast<QLineEdit*>(w) ? qobject_cast<QLineEdit*>(w) : w->findChild<QLineEdit*>();
    ASSERT_NE(entry, nullptr);
    WinSendMsg(hwnd, EM_SETTEXTLIMIT, MPFROMSHORT(7), nullptr);
    auto text = [&] {
      char sz[64];
      WinQueryWindowText(hwnd, sizeof sz, sz);
      return std::string(sz);
    };
    WinSetWindowText(hwnd, "ab\xe2\x82\xac\xe2\x82\xac");  // ab€€: 8 bytes
    EXPECT_EQ(text(), "ab\xe2\x82\xac");
    entry->clear();
    QGuiApplication::clipboard()->setText(QString::fromUtf8("x\xc3\xbc\xc3\xbc\xc3\xbc\xc3\xbc"));
    entry->setFocus();
    QTest::keyClick(entry, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(text(), "x\xc3\xbc\xc3\xbc\xc3\xbc");  // xüüü: 7 bytes
    entry->setCursorPosition(1);
    QKeyEvent typed(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromUtf8("\xc3\xa4"));
    QApplication::sendEvent(entry, &typed);  // ä does not fit any more
    EXPECT_EQ(text(), "x\xc3\xbc\xc3\xbc\xc3\xbc");
    EXPECT_EQ(entry->text(), QString::fromUtf8("x\xc3\xbc\xc3\xbc\xc3\xbc"));
    // A buffer too small for the text gets it cut where a character ends.
    char sz[5];
    WinQueryWindowText(hwnd, sizeof sz, sz);
    EXPECT_STREQ(sz, "x\xc3\xbc");
  }
  WinDestroyWindow(dlg);
}

// Template texts sized for a narrower font still show whole: a check box or a
// word-wrapped text that does not fit is drawn narrower or smaller; one that
// fits keeps the dialog's font.
TEST(TemplateText, ATextThatDoesNotFitItsRectangleIsNarrowedToFit) {
  qmtest::EnsureApp();
  const char* kLong = "Specify location of WGET.EXE if not in Path and a little more";
  const char* kWrapped =
      "Thanks for GNU wGet and for some Ideas and Bug reporting go to the people:";
  const DLGITEM items[] = {
      {CTL_CHECKBOX, 601, kLong, 5, 40, 120, 10, WS_VISIBLE, 0, 0, nullptr, 0},
      {CTL_STATIC, 602, kWrapped, 5, 20, 110, 15, WS_VISIBLE | DT_WORDBREAK | DT_CENTER, 0, 0,
       nullptr, 0},
      {CTL_CHECKBOX, 603, "Short", 5, 5, 120, 10, WS_VISIBLE, 0, 0, nullptr, 0},
  };
  const DLGTEMPLATE dlgt = {7006, 7006, "", 0, 0, 130, 60, 0, 0, nullptr, 0, items, 3};
  PmRegisterDialog(&dlgt);
  HWND dlg = WinLoadDlg(HWND_DESKTOP, 0, WinDefDlgProc, 0, 7006, nullptr);
  ASSERT_NE(dlg, 0u);
  QWidget* box = PmWidgetOfWindow(WinWindowFromID(dlg, 601));
  QWidget* wrapped = PmWidgetOfWindow(WinWindowFromID(dlg, 602));
  QWidget* shortBox = PmWidgetOfWindow(WinWindowFromID(dlg, 603));
  QFontMetrics fmBox(box->font());
  EXPECT_LE(fmBox.horizontalAdvance(kLong), box->width() - 12) << "the check box's text is cut";
  QRect r = QFontMetrics(wrapped->font())
                .boundingRect(QRect(0, 0, wrapped->width(), 1 << 20), Qt::TextWordWrap, kWrapped);
  EXPECT_LE(r.height(), wrapped->height()) << "the wrapped text's last lines are cut";
  EXPECT_EQ(shortBox->font(), PmWidgetOfWindow(dlg)->font()) << "a text that fits is left alone";
  WinDestroyWindow(dlg);
}

// A text set at run time shows whole: in the field's own font when it fits,
// drawn smaller when it must be, and past that cut with "…" and whole in the
// tooltip; the field's text stays whole whatever is drawn.
TEST(RunTimeText, IsShownWholeSmallerOrCutWithItsWholeTextInTheTooltip) {
  qmtest::EnsureApp();
  const DLGITEM items[] = {
      {CTL_STATIC, 611, "", 5, 40, 60, 8, WS_VISIBLE, 0, 0, nullptr, 0},
      {CTL_ENTRY, 612, "", 5, 20, 80, 7, WS_VISIBLE | ES_READONLY | ES_AUTOSCROLL, 0, 0, nullptr,
       0},
  };
  const DLGTEMPLATE dlgt = {7007, 7007, "", 0, 0, 130, 60, 0, 0, nullptr, 0, items, 2};
  PmRegisterDialog(&dlgt);
  HWND dlg = WinLoadDlg(HWND_DESKTOP, 0, WinDefDlgProc, 0, 7007, nullptr);
  ASSERT_NE(dlg, 0u);
  for (ULONG id : {611u, 612u}) {
    SCOPED_TRACE(id == 611 ? "static text" : "read-only entry field");
    HWND hwnd = WinWindowFromID(dlg, id);
    QWidget* wid = PmWidgetOfWindow(hwnd);
    const QFont own = wid->font();
    // An entry field keeps two pixels clear on either side of its text.
    const int cx = wid->contentsRect().width() - (id == 611 ? 0 : 4);
    auto shown = [&] {
      auto* l = qobject_cast<QLabel*>(wid);
      return l ? l->text() : static_cast<QLineEdit*>(wid)->text();
    };
    // Just too long for the field's own font.
    QString tight = "in 2:31:45 h";
    while (QFontMetrics(own).horizontalAdvance(tight) <= cx) tight += "h";
    const std::string cases[] = {"in 9 sec", tight.toStdString(),
                                 "Error->'wget: unable to resolve host address ‘htp’' Download "
                                 "failed! " +
                                     std::string(200, 'x'),
                                 "in 10 sec"};
    for (const std::string& text : cases) {
      SCOPED_TRACE(text);
      WinSetWindowText(hwnd, text.c_str());
      char sz[400];
      WinQueryWindowText(hwnd, sizeof sz, sz);
      EXPECT_EQ(sz, text) << "the window's text is whole";
      QString t = QString::fromStdString(text);
      bool fits = QFontMetrics(own).horizontalAdvance(t) <= cx;
      if (fits) {
        EXPECT_EQ(wid->font(), own);
        EXPECT_EQ(shown(), t);
        EXPECT_TRUE(wid->toolTip().isEmpty());
      } else if (text.size() < 50) {
        EXPECT_LT(wid->font().pointSizeF() * wid->font().stretch(),
                  own.pointSizeF() * std::max(100, own.stretch()))
            << "drawn smaller";
        EXPECT_LE(QFontMetrics(wid->font()).horizontalAdvance(t), cx);
        EXPECT_EQ(shown(), t);
        EXPECT_TRUE(wid->toolTip().isEmpty());
      } else {
        EXPECT_EQ(wid->toolTip(), t) << "whole in the tooltip";
        if (id == 611) {
          EXPECT_TRUE(shown().endsWith(QChar(0x2026))) << shown().toStdString();
          EXPECT_LE(QFontMetrics(wid->font()).horizontalAdvance(shown()), cx);
        } else {
          EXPECT_EQ(shown(), t) << "the entry keeps its whole text to select and copy";
        }
      }
    }
  }
  WinDestroyWindow(dlg);
}

}  // namespace
