// Controls of templates: the console field that worker threads append to.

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

const DLGITEM kItems[] = {
    {CTL_MLE, 252, "", 0, 0, 200, 60, WS_VISIBLE | MLS_READONLY | MLS_VSCROLL, 0, 0, nullptr, 0},
};
const DLGTEMPLATE kPage = {7001, 7001, "", 0, 0, 210, 70, 0, 0, nullptr, 0, kItems, 1};

HWND g_hwndMle = 0;
std::string g_piece;

void Appender(ULONG) {
  // Many small pieces, as the parser sends progress dots.
  for (int i = 0; i < 2000; i++) {
    std::string s = std::to_string(i) + (i % 10 == 9 ? "\r\n" : " ");
    WinPostMleInsert(g_hwndMle, s.data(), (ULONG)s.size());
  }
}

class ConsoleField : public ::testing::Test {
 protected:
  void SetUp() override {
    hab = qmtest::EnsureAppQueue();
    PmRegisterDialog(&kPage);
    dlg = WinLoadDlg(HWND_DESKTOP, 0, WinDefDlgProc, 0, 7001, nullptr);
    g_hwndMle = WinWindowFromID(dlg, 252);
    ASSERT_NE(g_hwndMle, 0u);
  }
  void TearDown() override { WinDestroyWindow(dlg); }
  // Serves the queue until it is empty.
  void Serve() {
    QMSG qmsg;
    while (WinPeekMsg(hab, &qmsg, 0, 0, 0, PM_REMOVE)) WinDispatchMsg(hab, &qmsg);
  }
  // Serves the queue and the event loop (a console view takes text in once a
  // frame) until pred() holds; false when it does not within ten seconds.
  template <class F>
  bool ServeUntil(F pred) {
    return qmtest::WaitFor(
        [&] {
          Serve();
          QCoreApplication::processEvents();
          return pred();
        },
        10);
  }
  QString Text() { return PmQueryMleText(g_hwndMle); }
  HAB hab = 0;
  HWND dlg = 0;
};

TEST_F(ConsoleField, PiecesFromAnotherThreadArriveInOrderWithTheirLineEnds) {
  TID tid;
  ASSERT_EQ(DosCreateThread(&tid, Appender, 0, 32768), 0u);
  DosKillThread(tid);  // joins it once it has ended by itself
  std::string expected;
  for (int i = 0; i < 2000; i++) expected += std::to_string(i) + (i % 10 == 9 ? "\n" : " ");
  ServeUntil([&] { return Text().size() >= (qsizetype)expected.size(); });
  EXPECT_EQ(Text().toStdString(), expected);
}

TEST_F(ConsoleField, LineEndsSplitBetweenPiecesAndBadBytesStayOneCharacterEach) {
  for (const char* piece : {"a\r", "\nb\n", "c\r", "d", "\xff", "\xe2\x80", "\x98q\n"})
    WinPostMleInsert(g_hwndMle, piece, (ULONG)strlen(piece));
  ServeUntil([&] { return Text().endsWith("q\n"); });
  // CR LF split across two pieces is one line end; a lone CR ends a line; a
  // typographic quote split across pieces stays whole.
  EXPECT_EQ(Text(), QString::fromUtf8("a\nb\nc\nd\xef\xbf\xbd\xe2\x80\x98q\n"));
}

TEST_F(ConsoleField, APieceThatEndsInsideACharacterLosesNothingOfTheNext) {
  // Found by fuzzing the parser: a character begun at the end of one piece
  // and not continued by the next must not take the next piece's first byte
  // with it. Each piece is taken in before the next comes; they show as the
  // whole text would.
  for (const char* piece : {"a\xef", "  x\xe2\x80", "yz", "\xf0\x9f", "\x98", "\x80!"}) {
    WinPostMleInsert(g_hwndMle, piece, (ULONG)strlen(piece));
    ServeUntil([] { return true; });
  }
  const QString whole = QString::fromUtf8("a\xef  x\xe2\x80yz\xf0\x9f\x98\x80!");
  EXPECT_TRUE(ServeUntil([&] { return Text() == whole; })) << Text().toStdString();
}

TEST_F(ConsoleField, ADestroyedWindowsWidgetsAreFreedByTheNextPassOfTheMessageLoop) {
  // One wait of the message loop with nothing else to do.
  auto pass = [this] {
    QMSG qmsg;
    WinStartTimer(hab, 0, 77, 1);
    WinGetMsg(hab, &qmsg, 0, 0, 0);
    WinStopTimer(hab, 0, 77);
  };
  pass();  // what earlier tests destroyed goes first
  qsizetype before = QApplication::allWidgets().size();
  for (int i = 0; i < 20; i++)
    WinDestroyWindow(WinLoadDlg(HWND_DESKTOP, 0, WinDefDlgProc, 0, 7001, nullptr));
  pass();
  EXPECT_EQ(QApplication::allWidgets().size(), before);
}

TEST_F(ConsoleField, KeepsTheLastFourMebibytes) {
  std::string line(1023, '.');
  line += '\n';
  for (int i = 0; i < 6 * 1024; i++) {
    WinPostMleInsert(g_hwndMle, line.data(), (ULONG)line.size());
    if (i % 512 == 511) Serve();
  }
  WinPostMleInsert(g_hwndMle, "the end", 7);
  ServeUntil([&] { return Text().endsWith("the end"); });
  QString text = Text();
  EXPECT_LE(text.size(), 4 * 1024 * 1024 + 512 * 1024);
  EXPECT_GE(text.size(), 4 * 1024 * 1024 - 1024);
  EXPECT_TRUE(text.endsWith("the end"));
}

// What a person copies from the console: all of it (Ctrl+A, Ctrl+C), or the
// characters a drag of the mouse went over.
TEST_F(ConsoleField, CopiesWhatIsSelected) {
  const char* piece = "first line\r\nsecond line\n";
  WinPostMleInsert(g_hwndMle, piece, (ULONG)strlen(piece));
  ServeUntil([&] { return Text().endsWith("second line\n"); });
  auto* area = static_cast<QAbstractScrollArea*>(PmWidgetOfWindow(g_hwndMle));
  QTest::keyClick(area, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(area, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "first line\nsecond line\n");

  // From column 7 of the second line to column 11: "line".
  QFontMetrics fm(area->font());
  int cw = fm.horizontalAdvance(QChar('0')), y = fm.height() + fm.height() / 2;
  auto mouse = [&](QEvent::Type type, int col, Qt::MouseButtons buttons) {
    QPointF at(2 + col * cw, y);
    QMouseEvent e(type, at, area->viewport()->mapToGlobal(at), Qt::LeftButton, buttons,
                  Qt::NoModifier);
    QCoreApplication::sendEvent(area->viewport(), &e);
  };
  mouse(QEvent::MouseButtonPress, 7, Qt::LeftButton);
  mouse(QEvent::MouseMove, 11, Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, 11, Qt::NoButton);
  QTest::keyClick(area, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "line");
}

// A screen reader reads the Console through the text interface: all it
// keeps, line ends as "\n", characters (not bytes) as offsets, and what is
// selected, either way round.
TEST_F(ConsoleField, AssistiveTechnologyReadsItsTextAndSelection) {
  const char* piece = "Länge: 1.234\r\n=> »f.bin«\r\n";
  WinPostMleInsert(g_hwndMle, piece, (ULONG)strlen(piece));
  ServeUntil([&] { return Text().endsWith("«\n"); });
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(PmWidgetOfWindow(g_hwndMle));
  ASSERT_NE(a, nullptr);
  QAccessibleTextInterface* t = a->textInterface();
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(a->state().readOnly);
  const QString all = QString::fromUtf8("Länge: 1.234\n=> »f.bin«\n");
  EXPECT_EQ(t->characterCount(), all.size());
  EXPECT_EQ(t->text(0, t->characterCount()), all);
  EXPECT_EQ(t->text(13, 16), "=> ");
  EXPECT_EQ(t->selectionCount(), 0);
  struct Case {
    LONG anchor, cursor;
    int from, to;
  } cases[] = {{16, 23, 16, 23}, {23, 16, 16, 23}, {1, 5, 1, 5}};
  for (const Case& c : cases) {
    WinSendMsg(g_hwndMle, MLM_SETSEL, MPFROMLONG(c.anchor), MPFROMLONG(c.cursor));
    int from = -1, to = -1;
    ASSERT_EQ(t->selectionCount(), 1);
    t->selection(0, &from, &to);
    EXPECT_EQ(from, c.from);
    EXPECT_EQ(to, c.to);
    EXPECT_EQ(t->text(from, to), all.mid(c.from, c.to - c.from));
  }
  t->setSelection(0, 13, 15);
  auto* area = static_cast<QAbstractScrollArea*>(PmWidgetOfWindow(g_hwndMle));
  QTest::keyClick(area, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "=>");
}

// The Console is read-only but navigable: the arrows, Home/End and
// Ctrl+Home/End move a caret that a screen reader follows line by line, and
// with Shift they select what Ctrl+C copies.
TEST_F(ConsoleField, TheKeysMoveACaretAndWithShiftSelect) {
  const char* piece = "first line\r\nsecond line\r\nthird\r\n";
  WinPostMleInsert(g_hwndMle, piece, (ULONG)strlen(piece));
  ServeUntil([&] { return Text().endsWith("third\n"); });
  auto* area = static_cast<QAbstractScrollArea*>(PmWidgetOfWindow(g_hwndMle));
  QAccessibleTextInterface* t = QAccessible::queryAccessibleInterface(area)->textInterface();
  ASSERT_NE(t, nullptr);
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    int caret;
    const char* line;       // the caret's line, as a screen reader reads it
    const char* selection;  // what Ctrl+C copies then, or null for nothing
  } cases[] = {
      {Qt::Key_Home, Qt::ControlModifier, 0, "first line\n", nullptr},
      {Qt::Key_Up, Qt::NoModifier, 0, "first line\n", nullptr},
      {Qt::Key_Down, Qt::NoModifier, 11, "second line\n", nullptr},
      {Qt::Key_End, Qt::NoModifier, 22, "second line\n", nullptr},
      {Qt::Key_Right, Qt::NoModifier, 23, "third\n", nullptr},
      {Qt::Key_Left, Qt::NoModifier, 22, "second line\n", nullptr},
      {Qt::Key_Home, Qt::NoModifier, 11, "second line\n", nullptr},
      {Qt::Key_Down, Qt::ShiftModifier, 23, "third\n", "second line\n"},
      {Qt::Key_Right, Qt::ShiftModifier, 24, "third\n", "second line\nt"},
      {Qt::Key_Up, Qt::NoModifier, 12, "second line\n", nullptr},
      {Qt::Key_End, Qt::ControlModifier, 29, "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QKeySequence(c.key | c.mods).toString().toStdString());
    QGuiApplication::clipboard()->setText("none");
    QTest::keyClick(area, c.key, c.mods);
    EXPECT_EQ(t->cursorPosition(), c.caret);
    int from = 0, to = 0;
    EXPECT_EQ(t->textAtOffset(c.caret, QAccessible::LineBoundary, &from, &to).toStdString(),
              c.line);
    EXPECT_EQ(t->selectionCount(), c.selection ? 1 : 0);
    QTest::keyClick(area, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
              c.selection ? c.selection : "none");
  }
}

}  // namespace

namespace {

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

// Where a text may be cut: never inside a character; a text that fits stays
// as it is; bytes that are no UTF-8 count one by one.
TEST(TextFit, CutsOnlyWhereACharacterEnds) {
  struct Case {
    const char* text;
    size_t cbMax;
    size_t fit;
  } cases[] = {
      {"abc", 10, 3},
      {"abc", 2, 2},
      {"a\xc3\xbc", 2, 1},
      {"a\xc3\xbc", 3, 3},  // ü
      {"\xe2\x82\xac", 1, 0},
      {"\xe2\x82\xac", 2, 0},  // €
      {"\xe2\x82\xac", 3, 3},
      {"a\xf0\x9d\x84\x9e", 4, 1},  // a clef
      {"a\xf0\x9d\x84\x9e", 5, 5},
      {"ab\xe2\x82", 10, 4},  // a text that fits stays
      {"ab\xe2\x82\xac", 3, 2},
      {"ab\xe2\x82\xac", 5, 5},
      {"\x80\x80\x80\x80", 3, 3},
      {"a\xff", 2, 2},  // no UTF-8
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.text << " in " << c.cbMax);
    EXPECT_EQ(PmTextFit(c.text, c.cbMax), c.fit);
  }
  char buf[4];
  EXPECT_EQ(PmCopyText(buf, sizeof buf, "a\xc3\xbc\xe2\x82\xac"), 3u);
  EXPECT_STREQ(buf, "a\xc3\xbc");
}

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

}  // namespace

namespace {

std::atomic<HWND> g_hwndTarget{0};
std::atomic<bool> g_stopInserting{false};
std::atomic<int> g_cInserted{0};

void Inserter(ULONG) {
  while (!g_stopInserting) {
    WinPostMleInsert(g_hwndTarget, "0123456789", 10);
    g_cInserted++;
  }
}

// Another thread appends to the console field right up to the moment it is
// destroyed, and after: its queued text goes with it and nothing is written
// into freed memory.
TEST(ConsoleFieldDestroyed, InsertionsFromAnotherThreadRightUpToTheEnd) {
  HAB hab = qmtest::EnsureAppQueue();
  PmRegisterDialog(&kPage);
  for (int round = 0; round < 100; round++) {
    HWND dlg = WinLoadDlg(HWND_DESKTOP, 0, WinDefDlgProc, 0, 7001, nullptr);
    HWND mle = WinWindowFromID(dlg, 252);
    ASSERT_NE(mle, 0u);
    g_hwndTarget = mle;
    g_stopInserting = false;
    g_cInserted = 0;
    TID tid;
    ASSERT_EQ(DosCreateThread(&tid, Inserter, 0, 32768), 0u);
    ASSERT_TRUE(qmtest::WaitFor([] { return g_cInserted.load() > 100; }, 10));
    WinDestroyWindow(dlg);
    EXPECT_FALSE(WinPostMleInsert(mle, "late", 4));
    g_stopInserting = true;
    DosKillThread(tid);
    QMSG qmsg;
    while (WinPeekMsg(hab, &qmsg, 0, 0, 0, PM_REMOVE)) WinDispatchMsg(hab, &qmsg);
  }
}

// An editing field (the About box's licence).
const DLGITEM kEdit[] = {
    {CTL_MLE, 253, "text", 0, 0, 200, 60, WS_VISIBLE | MLS_WORDWRAP, 0, 0, nullptr, 0},
};
const DLGTEMPLATE kEditPage = {7002, 7002, "", 0, 0, 210, 70, 0, 0, nullptr, 0, kEdit, 1};

// Only a console field takes text posted from any thread; an editing field
// refuses it rather than queue what it never shows.
TEST(EditingField, RefusesPostedText) {
  HAB hab = qmtest::EnsureAppQueue();
  PmRegisterDialog(&kEditPage);
  HWND dlg = WinLoadDlg(HWND_DESKTOP, 0, WinDefDlgProc, 0, 7002, nullptr);
  HWND mle = WinWindowFromID(dlg, 253);
  ASSERT_NE(mle, 0u);
  EXPECT_FALSE(WinPostMleInsert(mle, "posted", 6));
  QMSG qmsg;
  while (WinPeekMsg(hab, &qmsg, 0, 0, 0, PM_REMOVE)) WinDispatchMsg(hab, &qmsg);
  EXPECT_EQ(PmQueryMleText(mle).toStdString(), "text");
  WinDestroyWindow(dlg);
}

}  // namespace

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

namespace {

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
