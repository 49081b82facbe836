// The multi-line field of templates (windows/pm_mle.cc): the console field
// that worker threads append to (its pieces in order, what it queues out of
// sight, what it keeps, what is copied and read to a screen reader, the caret
// its keys move, its end while a thread still writes), and an editing field,
// which takes no posted text.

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
#include <QScrollBar>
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

// Out of sight the field only queues what comes; nothing of it is lost or
// put out of order: the owner's own insertion follows it, and a field that
// is shown takes in the rest by itself.
TEST_F(ConsoleField, OutOfSightItTakesItsTextInWhenShownAndBeforeItsOwnersInsertion) {
  WinShowWindow(dlg, FALSE);
  Serve();
  WinPostMleInsert(g_hwndMle, "first ", 6);
  WinSendMsg(g_hwndMle, MLM_INSERT, MPFROMP("second\n"), nullptr);
  EXPECT_EQ(Text(), QString("first second\n"));

  std::string lines;
  for (int i = 0; i < 200; i++) lines += "line " + std::to_string(i) + "\n";
  WinPostMleInsert(g_hwndMle, lines.data(), (ULONG)lines.size());
  auto* area = dynamic_cast<QAbstractScrollArea*>(PmWidgetOfWindow(g_hwndMle));
  ASSERT_NE(area, nullptr);
  WinShowWindow(dlg, TRUE);
  // Shown, the 200 lines come in without anybody asking for the text: the
  // field can be scrolled through them.
  EXPECT_TRUE(ServeUntil([&] { return area->verticalScrollBar()->maximum() > 100; }));
  EXPECT_TRUE(Text().endsWith("line 199\n"));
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

}  // namespace
