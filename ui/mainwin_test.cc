// The main window built for real (offscreen): its views, the routing of
// menu and accelerator commands, AutoClose and the end of a download, and the
// titles of its task-bar entry.

#include "ui/mainwin.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTabBar>
#include <QTest>
#include <QWidget>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/ids.h"
#include "core/runstate.h"
#include "gtest/gtest.h"
#include "platform/pm_qt.h"
#include "report/tasktitle.h"
#include "tests/support/mainwindow.h"
#include "tests/support/testutil.h"
#include "ui/dialogs.h"
#include "ui/urldialog.h"

namespace {

HMQ g_hmqMain = 0;
std::vector<USHORT> g_commands;  // what reached the Status page
PFNWP g_pfnStatus = nullptr;

// Records the commands that reach the Status page; only the view toggle is
// carried out (the transfer commands would start downloaders).
MRESULT RecordingStatusProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_COMMAND) {
    g_commands.push_back(SHORT1FROMMP(mp1));
    if (SHORT1FROMMP(mp1) != CMD_TOGGLEVIEW) return nullptr;
  }
  return g_pfnStatus(hwnd, msg, mp1, mp2);
}

// Serves the main thread's queue and Qt's events for a while; true when a
// WM_QUIT came by (it is taken out).
bool Pump(int ms) {
  bool quit = false;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  QMSG qmsg;
  while (std::chrono::steady_clock::now() < end) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    while (WinPeekMsg(RUNSTATE.hab.load(), &qmsg, 0, 0, 0, PM_REMOVE)) {
      if (qmsg.msg == WM_QUIT)
        quit = true;
      else
        WinDispatchMsg(RUNSTATE.hab.load(), &qmsg);
    }
  }
  return quit;
}

SWP PosOf(HWND hwnd) {
  SWP swp;
  WinQueryWindowPos(hwnd, &swp);
  return swp;
}

bool Checked(ULONG id) {
  return LONGFROMMR(WinSendDlgItemMsg(RUNSTATE.hwndStatus.load(), id, BM_QUERYCHECK, nullptr, nullptr));
}

// A Status page control's rectangle, in the coordinates of its top-level window.
QRect RectOf(ULONG id) {
  QWidget* w = PmWidgetOfWindow(WinWindowFromID(RUNSTATE.hwndStatus.load(), id));
  return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size());
}

// The part of a Status page control that its parents leave in sight (each
// clips it to its own rectangle), in the same coordinates.
QRect SightOf(ULONG id) {
  QWidget* w = PmWidgetOfWindow(WinWindowFromID(RUNSTATE.hwndStatus.load(), id));
  QRect r = RectOf(id);
  for (QWidget* a = w->parentWidget(); a; a = a->parentWidget())
    r &= QRect(a->mapTo(w->window(), QPoint(0, 0)), a->size());
  return r;
}

bool Visible(ULONG id) { return WinIsWindowVisible(WinWindowFromID(RUNSTATE.hwndStatus.load(), id)); }

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RUNSTATE.hab = qmtest::EnsureAppQueue(&g_hmqMain);
    qmtest::ResetMainWindowState();
    RUNSTATE.runtimeSettings = {};
    RUNSTATE.fOptAutoClose = RUNSTATE.fOptNoAutoClose = 0;
    RUNSTATE.hmqStatusPipe = 0;
    g_commands.clear();
  }

  void TearDown() override {
    qmtest::DestroyMainWindow();
    Pump(20);
  }

  void Create() {
    ASSERT_TRUE(CreateMainWindow());
    frame = RUNSTATE.hwndFrame.load();
    Pump(20);
  }

  void Record() { g_pfnStatus = WinSubclassWindow(RUNSTATE.hwndStatus.load(), RecordingStatusProc); }

  // Returns whether the key ended the message loop.
  bool Key(Qt::Key key) {
    QWidget* top = PmWidgetOfWindow(frame);
    QWidget* target = top->focusWidget() ? top->focusWidget() : top;
    QTest::keyClick(target, key, Qt::ControlModifier);
    return Pump(30);
  }

  void Toggle() {
    WinSendMsg(RUNSTATE.hwndStatus.load(), WM_COMMAND, MPFROMSHORT(CMD_TOGGLEVIEW), nullptr);
    Pump(10);
  }

  HWND frame = 0;
};

TEST_F(MainWindowTest, OpensSmallWithDeltasMeasuredAtTheFirstToggle) {
  Create();
  EXPECT_EQ(RUNSTATE.fLargeView, 0);
  EXPECT_TRUE(Checked(ID_ST_SMALL));
  EXPECT_EQ(WinWindowFromID(frame, FID_MENU), 0u) << "the menu bar is detached";
  LONG yButton = PosOf(WinWindowFromID(RUNSTATE.hwndStatus.load(), ID_ST_CANCELQUIT)).y;
  // The height delta is the button's distance plus 41 (53 with a tall
  // caption), less only what the Status group's top needs to stay in sight.
  LONG cyAboveButton = RUNSTATE.fTallCaption ? 53 : 41;
  EXPECT_EQ(RUNSTATE.cxViewDelta, RUNSTATE.fTallCaption ? 41 : 21);
  EXPECT_LE(RUNSTATE.cyViewDelta, yButton + cyAboveButton);
  if (RUNSTATE.cyViewDelta != yButton + cyAboveButton) {
    EXPECT_EQ(SightOf(ID_ST_GROUP).top(), RectOf(ID_ST_GROUP).top())
        << "the delta gave way by more than the group's top needs";
  }
  // The frame lost the deltas against the large view: caption + notebook + 8.
  SWP nb = PosOf(RUNSTATE.hwndNotebook.load());
  SWP title = PosOf(WinWindowFromID(frame, FID_TITLEBAR));
  SWP menu = PosOf(RUNSTATE.hwndMenu);
  SWP f = PosOf(frame);
  EXPECT_EQ(f.cx, nb.cx + 2 - RUNSTATE.cxViewDelta);
  EXPECT_EQ(f.cy, nb.cy + title.cy + menu.cy + 8 - RUNSTATE.cyViewDelta);
  EXPECT_TRUE(PmWidgetOfWindow(frame)->isVisible());
}

// The group box's top edge carries its title: in both views it lies in
// sight, with the title's height below it; the small view still shows only
// the lower part of the page (the To: line is out of sight).
TEST_F(MainWindowTest, TheStatusGroupShowsWholeWithItsTitleInBothViews) {
  Create();
  QWidget* group = PmWidgetOfWindow(WinWindowFromID(RUNSTATE.hwndStatus.load(), ID_ST_GROUP));
  const int cyTitle = QFontMetrics(group->font()).height();
  for (const char* view : {"small", "large"}) {
    SCOPED_TRACE(view);
    QRect sight = SightOf(ID_ST_GROUP);
    EXPECT_EQ(sight.top(), RectOf(ID_ST_GROUP).top()) << "the group's top edge is cut";
    EXPECT_GE(sight.height(), cyTitle);
    EXPECT_EQ(sight.width(), RectOf(ID_ST_GROUP).width());
    if (!RUNSTATE.fLargeView) {
      EXPECT_TRUE(SightOf(ID_ST_FILE).isEmpty());
    }
    Toggle();
  }
}

TEST_F(MainWindowTest, OpensLargeWhenTheSettingSaysSo) {
  RUNSTATE.runtimeSettings.fLargeWindow = 1;
  Create();
  EXPECT_EQ(RUNSTATE.fLargeView, 1);
  EXPECT_FALSE(Checked(ID_ST_SMALL));
  EXPECT_NE(WinWindowFromID(frame, FID_MENU), 0u);
  EXPECT_NE(RUNSTATE.cxViewDelta, 0) << "measured at the first of the two toggles";
  EXPECT_TRUE(PmWidgetOfWindow(RUNSTATE.hwndMenu)->isVisible());
}

TEST_F(MainWindowTest, TogglesMoveFrameAndNotebookAndDriftOnePixelPerPair) {
  Create();
  SWP f0 = PosOf(frame), nb0 = PosOf(RUNSTATE.hwndNotebook.load());
  Toggle();  // large
  SWP f1 = PosOf(frame), nb1 = PosOf(RUNSTATE.hwndNotebook.load());
  EXPECT_EQ(RUNSTATE.fLargeView, 1);
  EXPECT_FALSE(Checked(ID_ST_SMALL));
  EXPECT_EQ(f1.x, f0.x - 12);
  EXPECT_EQ(f1.y, f0.y - 12);
  EXPECT_EQ(f1.cx, f0.cx + RUNSTATE.cxViewDelta);
  EXPECT_EQ(f1.cy, f0.cy + RUNSTATE.cyViewDelta);
  EXPECT_EQ(nb1.x, nb0.x + 12);
  EXPECT_EQ(nb1.y, nb0.y + 12);
  Toggle();  // small again
  SWP f2 = PosOf(frame), nb2 = PosOf(RUNSTATE.hwndNotebook.load());
  EXPECT_TRUE(Checked(ID_ST_SMALL));
  EXPECT_EQ(f2.x, f1.x + 11);
  EXPECT_EQ(f2.y, f1.y + 12);
  EXPECT_EQ(nb2.x, nb1.x - 12);
  EXPECT_EQ(nb2.y, nb1.y - 12);
  EXPECT_EQ(f2.x, f0.x - 1) << "each small-and-back pair leaves the frame one pixel left";
  EXPECT_EQ(f2.y, f0.y);
  EXPECT_EQ(f2.cx, f0.cx);
  EXPECT_EQ(f2.cy, f0.cy);
}

TEST_F(MainWindowTest, SmallCheckBoxTogglesTheView) {
  Create();
  QWidget* small = PmWidgetOfWindow(WinWindowFromID(RUNSTATE.hwndStatus.load(), ID_ST_SMALL));
  QTest::mouseClick(small, Qt::LeftButton, Qt::NoModifier, QPoint(6, small->height() / 2));
  Pump(20);
  EXPECT_EQ(RUNSTATE.fLargeView, 1);
  EXPECT_FALSE(Checked(ID_ST_SMALL)) << "the toggle keeps the box in step with the view";
}

TEST_F(MainWindowTest, AcceleratorsWorkWhileTheMenuIsDetached) {
  Create();
  ASSERT_EQ(RUNSTATE.fLargeView, 0);
  Key(Qt::Key_S);
  EXPECT_EQ(RUNSTATE.fLargeView, 1);
  EXPECT_TRUE(PmWidgetOfWindow(RUNSTATE.hwndMenu)->isVisible());
}

TEST_F(MainWindowTest, AcceleratorsReachTheirCommands) {
  Create();
  Record();
  struct Case {
    Qt::Key key;
    std::vector<USHORT> expected;
  } cases[] = {
      {Qt::Key_C, {ID_ST_RECONNECT}},   // Re~Connect, although its menu says Ctrl-r
      {Qt::Key_R, {}},                  // no Ctrl+r
      {Qt::Key_T, {ID_ST_RETRANSFER}},  {Qt::Key_O, {ID_ST_OPENFILE}},
      {Qt::Key_L, {ID_ST_REVEAL}},      {Qt::Key_P, {ID_ST_PAUSE}},
      {Qt::Key_S, {CMD_TOGGLEVIEW}},
  };
  for (const Case& c : cases) {
    g_commands.clear();
    Key(c.key);
    EXPECT_EQ(g_commands, c.expected) << "key " << QKeySequence(c.key).toString().toStdString();
  }
}

std::vector<std::string> g_dialogTitles;

LONG RecordDialog(ULONG kind, HWND, char* pszText) {
  if (kind == PMMODAL_DIALOG) g_dialogTitles.push_back(pszText);
  return DID_CANCEL;
}

TEST_F(MainWindowTest, TheMenuOpensTheSettingsAndAboutDialogs) {
  Create();
  g_dialogTitles.clear();
  PmSetModalHook(RecordDialog);
  for (USHORT cmd : {CMD_SETTINGS, CMD_ABOUT})
    WinPostMsg(frame, WM_COMMAND, MPFROMSHORT(cmd), MPFROM2SHORT(CMDSRC_MENU, FALSE));
  Pump(30);
  PmSetModalHook(nullptr);
  ASSERT_EQ(g_dialogTitles.size(), 2u);
  EXPECT_EQ(g_dialogTitles[0], "Quillmark's Settings");
  EXPECT_EQ(g_dialogTitles[1].rfind("Tavrek's Quillmark 0.31 by ", 0), 0u) << g_dialogTitles[1];
}

TEST_F(MainWindowTest, PauseResumeGoesToPauseWhileTheConsoleIsOnTop) {
  Create();
  Record();
  HWND hwndStatus = RUNSTATE.hwndStatus.load();
  WinShowWindow(WinWindowFromID(hwndStatus, ID_ST_PAUSE), FALSE);
  WinShowWindow(WinWindowFromID(hwndStatus, ID_ST_RESUME), TRUE);
  WinSendMsg(frame, WM_COMMAND, MPFROMSHORT(CMD_PAUSERESUME), nullptr);
  EXPECT_EQ(g_commands, std::vector<USHORT>{ID_ST_RESUME});
  g_commands.clear();
  WinSendMsg(RUNSTATE.hwndNotebook.load(), BKM_TURNTOPAGE, MPFROMLONG(RUNSTATE.idConsolePage.load()),
             nullptr);
  EXPECT_FALSE(Visible(ID_ST_RESUME)) << "a page that is not on top is not visible";
  WinSendMsg(frame, WM_COMMAND, MPFROMSHORT(CMD_PAUSERESUME), nullptr);
  EXPECT_EQ(g_commands, std::vector<USHORT>{ID_ST_PAUSE});
  g_commands.clear();
  WinSendMsg(frame, WM_COMMAND, MPFROMSHORT(291), nullptr);
  EXPECT_TRUE(g_commands.empty()) << "291 and other ids outside the table do nothing";
}

TEST_F(MainWindowTest, AutoCloseFromOptionsAndSetting) {
  struct Case {
    int acl, aclMinus, setting;
    bool checked;
  } cases[] = {{1, 0, 0, true}, {0, 1, 1, false}, {1, 1, 1, false}, {0, 0, 1, true}, {0, 0, 0, false}};
  for (const Case& c : cases) {
    RUNSTATE.fOptAutoClose = c.acl;
    RUNSTATE.fOptNoAutoClose = c.aclMinus;
    RUNSTATE.runtimeSettings.fAutoClose = c.setting;
    Create();
    EXPECT_EQ(Checked(ID_ST_AUTOCLOSE), c.checked)
        << "-acl " << c.acl << " -acl- " << c.aclMinus << " setting " << c.setting;
    TearDown();
    SetUp();
  }
}

// A queue on a thread of its own stands in for the status-pipe thread.
std::vector<std::pair<ULONG, std::string>> g_events;
std::atomic<HMQ> g_hmqEvents{0};
void EventThread(ULONG) {
  HAB hab = WinInitialize(0);
  g_hmqEvents = WinCreateMsgQueue(hab, 0);
  QMSG qmsg;
  while (WinGetMsg(hab, &qmsg, 0, 0, 0))
    if (qmsg.msg != WM_NULL) g_events.emplace_back(qmsg.msg, static_cast<const char*>(qmsg.mp1));
}

// True once the event thread has ended (its queue is gone).
bool EventThreadEnded() { return WinPostQueueMsg(g_hmqEvents.load(), WM_NULL, 0, 0) == FALSE; }

TEST_F(MainWindowTest, DownloadEndedWithAutoCloseQuitsAndTellsThePipe) {
  RUNSTATE.fOptAutoClose = 1;
  Create();
  g_events.clear();
  TID tid;
  DosCreateThread(&tid, EventThread, 0, 32768);
  ASSERT_TRUE(qmtest::WaitFor([] { return g_hmqEvents.load() != 0; }, 5));
  RUNSTATE.hmqStatusPipe = g_hmqEvents.load();
  WinSendMsg(frame, UM_DOWNLOADENDED, nullptr, nullptr);
  EXPECT_TRUE(Visible(ID_ST_RESUME));
  EXPECT_FALSE(Visible(ID_ST_PAUSE));
  EXPECT_TRUE(Pump(50)) << "WM_CLOSE came and ended the message loop";
  EXPECT_TRUE(qmtest::WaitFor(EventThreadEnded, 5)) << "WM_QUIT reached the status-pipe queue";
  DosKillThread(tid);
  RUNSTATE.hmqStatusPipe = 0;
  g_hmqEvents = 0;
  ASSERT_EQ(g_events.size(), 1u) << "then WM_QUIT ended the thread";
  EXPECT_EQ(g_events[0].first, (ULONG)QM_INFO_QUITTING);
  EXPECT_EQ(g_events[0].second, "Tavrek's Quillmark is quitting");
}

TEST_F(MainWindowTest, DownloadEndedWithoutAutoCloseOnlySwapsPauseForResume) {
  Create();
  HWND hwndReconnect = WinWindowFromID(RUNSTATE.hwndStatus.load(), ID_ST_RECONNECT);
  WinEnableWindow(hwndReconnect, FALSE);
  WinSendMsg(frame, UM_DOWNLOADENDED, nullptr, nullptr);
  EXPECT_TRUE(Visible(ID_ST_RESUME));
  EXPECT_FALSE(Visible(ID_ST_PAUSE));
  EXPECT_FALSE(WinIsWindowEnabled(hwndReconnect)) << "Reconnect keeps its state";
  EXPECT_FALSE(Pump(50)) << "the window stays";
}

TEST_F(MainWindowTest, QuitClosesAndStopsEveryQueue) {
  Create();
  TID tid;
  g_events.clear();
  DosCreateThread(&tid, EventThread, 0, 32768);
  ASSERT_TRUE(qmtest::WaitFor([] { return g_hmqEvents.load() != 0; }, 5));
  RUNSTATE.hmqStatusPipe = g_hmqEvents.load();
  // Both workers have published their queues; nothing ends them but a quit
  // (no downloader runs, so the parser waits for output that never comes).
  HMQ hmqClock = 0, hmqParser = 0;
  ASSERT_TRUE(qmtest::WaitFor(
      [&] {
        hmqClock = WinQueryWindowULong(frame, QWL_USER);
        hmqParser = WinQueryWindowULong(RUNSTATE.hwndConsole.load(), QWL_USER);
        return hmqClock && hmqParser;
      },
      5));
  EXPECT_TRUE(Key(Qt::Key_Q)) << "Ctrl+q closes: the message loop ends";
  EXPECT_TRUE(qmtest::WaitFor(EventThreadEnded, 5)) << "WM_QUIT reached the status-pipe queue";
  // The workers got WM_QUIT too and end by themselves: their queues go. (A
  // message posted here queues behind the WM_QUIT, which the parser looks for
  // at the head of its queue between its waits for output.)
  EXPECT_TRUE(qmtest::WaitFor([&] { return !WinPostQueueMsg(hmqClock, WM_NULL, 0, 0); }, 5))
      << "the clock's queue";
  EXPECT_TRUE(qmtest::WaitFor([&] { return !WinPostQueueMsg(hmqParser, WM_NULL, 0, 0); }, 5))
      << "the parser's queue";
  DosKillThread(tid);
  RUNSTATE.hmqStatusPipe = 0;
  g_hmqEvents = 0;
}

TEST_F(MainWindowTest, FirstStatusLineShowsTheStartWithoutLeadingZeros) {
  RUNSTATE.dtStart.hours = 9;
  RUNSTATE.dtStart.minutes = 5;
  RUNSTATE.dtStart.seconds = 3;
  // Read before the main thread serves anything: the clock's own text (it
  // replaces this one each second) comes by a send that waits for the main
  // thread's queue, so it cannot have arrived yet.
  ASSERT_TRUE(CreateMainWindow());
  frame = RUNSTATE.hwndFrame.load();
  char buf[256] = {};
  WinSendMsg(RUNSTATE.hwndNotebook.load(), BKM_QUERYSTATUSLINETEXT,
             MPFROMLONG(RUNSTATE.idConsolePage.load()), MPFROMP(buf));
  EXPECT_STREQ(buf, "Console");
  WinSendMsg(RUNSTATE.hwndNotebook.load(), BKM_QUERYSTATUSLINETEXT,
             MPFROMLONG(RUNSTATE.idStatusPage.load()), MPFROMP(buf));
  EXPECT_STREQ(buf, "Started at 9:5:3 o'clock");
}

// ---- The keyboard and assistive technology ----

// The control with the keyboard focus, by its id (the notebook's for its tabs).
ULONG FocusId() { return WinQueryWindowId(WinQueryFocus(HWND_DESKTOP)); }

// Whether the parents of a widget leave its middle in sight.
bool MiddleInSight(QWidget* w) {
  QWidget* top = w->window();
  QPoint middle = w->mapTo(top, w->rect().center());
  for (QWidget* a = w; a; a = a->parentWidget())
    if (!QRect(a->mapTo(top, QPoint(0, 0)), a->size()).contains(middle)) return false;
  return true;
}

// A key to the control with the focus (or the window), as the user gives it.
void Press(HWND frame, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QWidget* target =
      QApplication::focusWidget() ? QApplication::focusWidget() : PmWidgetOfWindow(frame);
  QTest::keyClick(target, key, mods);
  Pump(20);
}

TEST_F(MainWindowTest, TheViewToggleKeepsTheWindowActiveWithTheFocusInTheNotebook) {
  Create();
  QWidget* top = PmWidgetOfWindow(frame);
  QWidget* nb = PmWidgetOfWindow(RUNSTATE.hwndNotebook.load());
  // The frame never leaves the screen: a window hidden and shown again comes
  // back without the desktop's focus (X and Wayland), and the keys go nowhere.
  struct HideCounter : QObject {
    int cHides = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Hide) cHides++;
      return false;
    }
  } counter;
  top->installEventFilter(&counter);
  for (const char* view : {"large", "small", "large"}) {
    SCOPED_TRACE(view);
    Key(Qt::Key_S);
    EXPECT_EQ(counter.cHides, 0);
    EXPECT_TRUE(top->isActiveWindow());
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_TRUE(nb->isAncestorOf(focus)) << focus->objectName().toStdString();
    EXPECT_TRUE(MiddleInSight(focus)) << focus->objectName().toStdString();
    // The keyboard is alive: Tab goes on to the next control.
    Press(frame, Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), focus);
  }
  top->removeEventFilter(&counter);
}

// Tab from the first focus round the window: the stops in the template's
// order, and in the small view only those in sight (neither To: nor From:,
// Reveal, Open, Cancel&Quit nor the Status tab, which it cuts off). The
// first focus is the notebook's, which in the small view is Reconnect's on
// its page (not the status text, whose every change a screen reader reads).
TEST_F(MainWindowTest, TabReachesEveryControlInSightInTheTemplatesOrder) {
  Create();
  struct Case {
    const char* view;
    std::vector<ULONG> stops;  // from the first focus on
  } cases[] = {
      {"small",
       {ID_ST_RECONNECT, ID_ST_PAUSE, ID_ST_RETRANSFER, ID_ST_AUTOCLOSE, ID_ST_SMALL,
        ID_ST_STATUSLINE}},
      {"large",
       {ID_NOTEBOOK, ID_ST_FILE, ID_ST_URL, ID_ST_REVEAL, ID_ST_OPENFILE, ID_ST_CANCELQUIT,
        ID_ST_STATUSLINE, ID_ST_RECONNECT, ID_ST_PAUSE, ID_ST_RETRANSFER, ID_ST_AUTOCLOSE,
        ID_ST_SMALL}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.view);
    std::vector<ULONG> seen;
    for (size_t i = 0; i <= c.stops.size(); i++) {
      seen.push_back(FocusId());
      EXPECT_TRUE(MiddleInSight(QApplication::focusWidget()));
      Press(frame, Qt::Key_Tab);
    }
    std::vector<ULONG> expected = c.stops;
    expected.push_back(c.stops.front());  // round again
    EXPECT_EQ(seen, expected);
    // Shift+Tab goes the other way round.
    Press(frame, Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(FocusId(), c.stops.front());
    Press(frame, Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(FocusId(), c.stops.back());
    Key(Qt::Key_S);
  }
  // In the small view no control out of sight takes the focus when asked.
  ASSERT_EQ(RUNSTATE.fLargeView, 0);
  WinSetFocus(HWND_DESKTOP, WinWindowFromID(RUNSTATE.hwndStatus.load(), ID_ST_CANCELQUIT));
  EXPECT_EQ(FocusId(), (ULONG)ID_ST_STATUSLINE) << "the next one in sight takes it";
}

TEST_F(MainWindowTest, ThePageKeysTurnTheNotebookAndTheFocusFollows) {
  Create();
  auto top = [] {
    return LONGFROMMR(
        WinSendMsg(RUNSTATE.hwndNotebook.load(), BKM_QUERYTOPPAGEID, nullptr, nullptr));
  };
  const ULONG idStatus = RUNSTATE.idStatusPage.load(), idConsole = RUNSTATE.idConsolePage.load();
  // The focus lands on the first control in sight of the new page: on the
  // Status page that is the status text in the small view, To: in the large.
  const ULONG kFirstOnStatus = 0;
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    ULONG page;
    ULONG focus;
  } cases[] = {
      {Qt::Key_PageDown, Qt::ControlModifier, idConsole, ID_CONSOLE_TEXT},
      {Qt::Key_PageDown, Qt::ControlModifier, idStatus, kFirstOnStatus},  // round
      {Qt::Key_PageUp, Qt::ControlModifier, idConsole, ID_CONSOLE_TEXT},
      {Qt::Key_Tab, Qt::ControlModifier, idStatus, kFirstOnStatus},
      {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, idConsole, ID_CONSOLE_TEXT},
  };
  for (const char* view : {"small", "large"}) {
    SCOPED_TRACE(view);
    for (const Case& c : cases) {
      Press(frame, c.key, c.mods);
      EXPECT_EQ(top(), c.page) << QKeySequence(c.key | c.mods).toString().toStdString();
      ULONG focus = c.focus != kFirstOnStatus ? c.focus
                    : RUNSTATE.fLargeView     ? (ULONG)ID_ST_FILE
                                              : (ULONG)ID_ST_STATUSLINE;
      EXPECT_EQ(FocusId(), focus);
      EXPECT_TRUE(MiddleInSight(QApplication::focusWidget()));
    }
    Press(frame, Qt::Key_PageDown, Qt::ControlModifier);
    ASSERT_EQ(top(), idStatus);
    Key(Qt::Key_S);
    WinSetFocus(HWND_DESKTOP, WinWindowFromID(RUNSTATE.hwndStatus.load(), ID_ST_STATUSLINE));
  }
  // From the tabs, too, the page key takes the focus into the Console's text.
  Key(Qt::Key_S);
  ASSERT_EQ(RUNSTATE.fLargeView, 1);
  WinSetFocus(HWND_DESKTOP, RUNSTATE.hwndNotebook.load());
  ASSERT_EQ(FocusId(), (ULONG)ID_NOTEBOOK);
  Press(frame, Qt::Key_PageDown, Qt::ControlModifier);
  EXPECT_EQ(top(), idConsole);
  EXPECT_EQ(FocusId(), (ULONG)ID_CONSOLE_TEXT);
}

// Ctrl+C copies the selection of the control that has the focus (on the
// Console's tab, the Console's); only where nothing is selected is it
// Reconnect.
TEST_F(MainWindowTest, CtrlCCopiesASelectionWhereThereIsOneAndIsReconnectElsewhere) {
  RUNSTATE.runtimeSettings.fLargeWindow = 1;
  Create();
  Record();
  HWND hwndText = WinWindowFromID(RUNSTATE.hwndConsole.load(), ID_CONSOLE_TEXT);
  WinSendMsg(hwndText, MLM_INSERT, MPFROMP("Resolving 127.0.0.1... connected.\r\n"), nullptr);
  HWND hwndUrl = WinWindowFromID(RUNSTATE.hwndStatus.load(), ID_ST_URL);
  WinSetWindowText(hwndUrl, "http://127.0.0.1/big2.bin");
  struct Case {
    ULONG idFocus;        // on the Console page: ID_CONSOLE_TEXT and its tab, ID_NOTEBOOK
    LONG selFrom, selTo;  // the Console's selection
    bool fFieldSelected;  // From: (ID_ST_URL) selected whole
    const char* clipboard;
    std::vector<USHORT> commands;
  } cases[] = {
      {ID_CONSOLE_TEXT, 0, 9, false, "Resolving", {}},
      {ID_CONSOLE_TEXT, 4, 4, false, "before", {ID_ST_RECONNECT}},
      {ID_NOTEBOOK, 0, 9, false, "Resolving", {}},
      {ID_NOTEBOOK, 4, 4, false, "before", {ID_ST_RECONNECT}},
      {ID_ST_URL, 0, 9, true, "http://127.0.0.1/big2.bin", {}},
      {ID_ST_URL, 0, 9, false, "before", {ID_ST_RECONNECT}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.idFocus << " " << c.selTo << " " << c.fFieldSelected);
    g_commands.clear();
    QApplication::clipboard()->setText("before");
    bool fConsole = c.idFocus != ID_ST_URL;
    WinSendMsg(RUNSTATE.hwndNotebook.load(), BKM_TURNTOPAGE,
               MPFROMLONG(fConsole ? RUNSTATE.idConsolePage.load() : RUNSTATE.idStatusPage.load()),
               nullptr);
    WinSendMsg(hwndText, MLM_SETSEL, MPFROMLONG(c.selFrom), MPFROMLONG(c.selTo));
    auto* field = static_cast<QLineEdit*>(PmWidgetOfWindow(hwndUrl));
    if (c.fFieldSelected)
      field->selectAll();
    else
      field->deselect();
    WinSetFocus(HWND_DESKTOP, c.idFocus == ID_CONSOLE_TEXT ? hwndText
                              : c.idFocus == ID_NOTEBOOK   ? RUNSTATE.hwndNotebook.load()
                                                           : hwndUrl);
    ASSERT_EQ(FocusId(), c.idFocus);
    Key(Qt::Key_C);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), c.clipboard);
    EXPECT_EQ(g_commands, c.commands);
  }
}

TEST_F(MainWindowTest, F10OpensTheMenuBarWhereThereIsOne) {
  Create();
  Press(frame, Qt::Key_F10);
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "the small view has no menu bar";
  Key(Qt::Key_S);
  Press(frame, Qt::Key_F10);
  QWidget* popup = QApplication::activePopupWidget();
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->objectName().toStdString(), "menu:" + std::to_string(ID_MENU_FILE));
  popup->close();
}

// Pause and Resume share a place: the one shown takes the focus of the one
// that goes, so that the next key press does what the button in sight says.
TEST_F(MainWindowTest, TheFocusGoesFromPauseToResumeWhenTheDownloadEnds) {
  Create();
  HWND hwndStatus = RUNSTATE.hwndStatus.load();
  for (ULONG idFocus : {ID_ST_PAUSE, ID_ST_RETRANSFER}) {
    WinShowWindow(WinWindowFromID(hwndStatus, ID_ST_PAUSE), TRUE);
    WinShowWindow(WinWindowFromID(hwndStatus, ID_ST_RESUME), FALSE);
    WinSetFocus(HWND_DESKTOP, WinWindowFromID(hwndStatus, idFocus));
    std::vector<ULONG> focusSeen;
    auto conn = QObject::connect(qApp, &QApplication::focusChanged,
                                 [&](QWidget*, QWidget*) { focusSeen.push_back(FocusId()); });
    WinSendMsg(frame, UM_DOWNLOADENDED, nullptr, nullptr);
    QObject::disconnect(conn);
    ULONG expected = idFocus == ID_ST_PAUSE ? ID_ST_RESUME : idFocus;
    EXPECT_EQ(FocusId(), expected);
    EXPECT_EQ(focusSeen,
              idFocus == ID_ST_PAUSE ? std::vector<ULONG>{ID_ST_RESUME} : std::vector<ULONG>{})
        << "the focus went straight there";
  }
}

// The name assistive technology gives a widget.
std::string NameOf(QWidget* w) {
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
  return a ? a->text(QAccessible::Name).toStdString() : "";
}

QAccessible::Role RoleOf(QWidget* w) {
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
  return a ? a->role() : QAccessible::NoRole;
}

TEST_F(MainWindowTest, EveryControlOfEveryWindowHasANameAndTheWindowsTheirRoles) {
  RUNSTATE.runtimeSettings.fLargeWindow = 1;
  Create();  // and with it the templates
  struct Window {
    const char* what;
    HWND hwnd;
    QAccessible::Role role;
  } windows[] = {
      {"main window", frame, QAccessible::Window},
      {"URL dialog", WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, UrlDialogProc, 0, DLG_URL, nullptr),
       QAccessible::Dialog},
      {"Settings dialog",
       WinLoadDlg(HWND_DESKTOP, frame, SettingsDialogProc, 0, DLG_SETTINGS, nullptr),
       QAccessible::Dialog},
      {"About dialog", WinLoadDlg(HWND_DESKTOP, frame, AboutDialogProc, 0, DLG_ABOUT, nullptr),
       QAccessible::Dialog},
  };
  for (const Window& win : windows) {
    SCOPED_TRACE(win.what);
    QWidget* top = PmWidgetOfWindow(win.hwnd);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(RoleOf(top), win.role);
    EXPECT_FALSE(NameOf(top).empty());
    int cNamed = 0;
    // Every control that takes the focus, and every button (the arrows of the
    // spin button take none), hidden ones too (Resume).
    for (QWidget* w : top->findChildren<QWidget*>()) {
      bool fButton = qobject_cast<QAbstractButton*>(w) && w->isVisibleTo(top);
      if (w->focusPolicy() == Qt::NoFocus && !fButton) continue;
      EXPECT_FALSE(NameOf(w).empty())
          << "a " << w->metaObject()->className() << " " << w->objectName().toStdString();
      cNamed++;
    }
    EXPECT_GT(cNamed, 3);
    if (win.hwnd != frame) WinDestroyWindow(win.hwnd);
  }
  HWND hwndStatus = RUNSTATE.hwndStatus.load();
  auto control = [&](ULONG id) { return PmWidgetOfWindow(WinWindowFromID(hwndStatus, id)); };
  // The icon buttons by their commands, with the same words as tooltips;
  // the fields by their labels; the pages by their tabs.
  struct Named {
    ULONG id;
    const char* name;
  } named[] = {{ID_ST_REVEAL, "Reveal location"},
               {ID_ST_OPENFILE, "Open file"},
               {ID_ST_RECONNECT, "Reconnect"},
               {ID_ST_PAUSE, "Pause"},
               {ID_ST_RESUME, "Resume"},
               {ID_ST_FILE, "To:"},
               {ID_ST_URL, "From:"},
               {ID_ST_STATUSLINE, "Status"}};
  for (const Named& n : named) {
    EXPECT_EQ(NameOf(control(n.id)), n.name);
    if (n.id >= ID_ST_PAUSE && n.id != ID_ST_FILE && n.id != ID_ST_URL) {
      EXPECT_EQ(control(n.id)->toolTip().toStdString(), n.name);
    }
  }
  QWidget* page = PmWidgetOfWindow(hwndStatus);
  EXPECT_EQ(RoleOf(page), QAccessible::Pane);
  EXPECT_EQ(NameOf(page), "Status");
  EXPECT_EQ(NameOf(PmWidgetOfWindow(RUNSTATE.hwndConsole.load())), "Console");
}

// A screen reader ticks Small as a click does: the view follows, and the
// mark stays in step with it (a tick that the program never heard of would
// leave the box saying a view the window does not show).
TEST_F(MainWindowTest, AssistiveTechnologyTicksSmallAsAClickDoes) {
  Create();
  QWidget* small = PmWidgetOfWindow(WinWindowFromID(RUNSTATE.hwndStatus.load(), ID_ST_SMALL));
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(small);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->text(QAccessible::Name).toStdString(), "Small");
  for (int fLarge : {1, 0}) {
    ASSERT_TRUE(
        a->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    a->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    Pump(20);
    EXPECT_EQ(RUNSTATE.fLargeView, fLarge);
    EXPECT_EQ(Checked(ID_ST_SMALL), !fLarge);
    EXPECT_EQ(a->state().checked, !fLarge);
  }
}

// The slider tells how far the download has come: a progress indicator with
// its value, which assistive technology can read but not move.
TEST_F(MainWindowTest, TheProgressIsAProgressIndicatorThatCannotBeMoved) {
  Create();
  HWND hwndSlider = WinWindowFromID(RUNSTATE.hwndStatus.load(), ID_ST_SLIDER);
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(PmWidgetOfWindow(hwndSlider));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->role(), QAccessible::ProgressBar);
  EXPECT_EQ(a->text(QAccessible::Name).toStdString(), "Progress");
  EXPECT_FALSE(a->state().focusable);
  QAccessibleValueInterface* v = a->valueInterface();
  ASSERT_NE(v, nullptr);
  // The percentage shown is read, not the arm's position, which stops at 99:
  // 100 only at the end.
  for (int percent : {40, 99, 100}) {
    WinSendMsg(hwndSlider, SLM_SETSLIDERINFO,
               MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_INCREMENTVALUE),
               MPFROMSHORT(std::min(percent, 99)));
    WinSendMsg(hwndSlider, SLM_SETTOLDVALUE, MPFROMLONG(percent), nullptr);
    EXPECT_EQ(v->currentValue().toInt(), percent);
  }
  EXPECT_EQ(v->minimumValue().toInt(), 0);
  EXPECT_EQ(v->maximumValue().toInt(), 100);
  v->setCurrentValue(10);
  EXPECT_EQ(v->currentValue().toInt(), 100);
  EXPECT_EQ(LONGFROMMR(WinSendMsg(hwndSlider, SLM_QUERYSLIDERINFO, nullptr, nullptr)), 99u);
}

// The contrast of two colours (relative luminance, as accessibility guidelines
// measure it): 1 for the same, 21 for black and white.
double Contrast(QRgb a, QRgb b) {
  auto lum = [](QRgb c) {
    auto ch = [](int v) {
      double s = v / 255.0;
      return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * ch(qRed(c)) + 0.7152 * ch(qGreen(c)) + 0.0722 * ch(qBlue(c));
  };
  double la = lum(a), lb = lum(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Each focusable control shows its focus on every side: some pixel near each
// edge (the four pixels outside it, the four inside) changes with a contrast
// of at least 3 to 1, on the light green and round the dark green buttons, on
// the black Console and on a tab alike.
TEST_F(MainWindowTest, TheFocusShowsClearlyOnEverySideOfEveryKindOfControl) {
  RUNSTATE.runtimeSettings.fLargeWindow = 1;
  Create();
  QWidget* top = PmWidgetOfWindow(frame);
  HWND hwndStatus = RUNSTATE.hwndStatus.load();
  struct Case {
    const char* what;
    HWND hwnd;
    bool fConsolePage;
  } cases[] = {
      {"icon button", WinWindowFromID(hwndStatus, ID_ST_RECONNECT), false},
      {"text button", WinWindowFromID(hwndStatus, ID_ST_RETRANSFER), false},
      {"check box", WinWindowFromID(hwndStatus, ID_ST_AUTOCLOSE), false},
      {"status text", WinWindowFromID(hwndStatus, ID_ST_STATUSLINE), false},
      {"tab", RUNSTATE.hwndNotebook.load(), false},
      {"Console", WinWindowFromID(RUNSTATE.hwndConsole.load(), ID_CONSOLE_TEXT), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WinSendMsg(
        RUNSTATE.hwndNotebook.load(), BKM_TURNTOPAGE,
        MPFROMLONG(c.fConsolePage ? RUNSTATE.idConsolePage.load() : RUNSTATE.idStatusPage.load()),
        nullptr);
    if (QApplication::focusWidget()) QApplication::focusWidget()->clearFocus();
    Pump(10);
    QImage before = top->grab().toImage();
    WinSetFocus(HWND_DESKTOP, c.hwnd);
    Pump(10);
    QImage after = top->grab().toImage();
    QWidget* w = QApplication::focusWidget();
    ASSERT_NE(w, nullptr);
    QRect r(w->mapTo(top, QPoint(0, 0)), w->size());
    if (auto* tabs = qobject_cast<QTabBar*>(w))
      r = tabs->tabRect(tabs->currentIndex()).translated(r.topLeft());
    for (QWidget* a = w->parentWidget(); a; a = a->parentWidget())
      r &= QRect(a->mapTo(top, QPoint(0, 0)), a->size());  // the part in sight
    double scale = before.devicePixelRatio();
    // Along a line across the edge at its middle: the most a pixel changed.
    auto change = [&](QPoint from, QPoint step) {
      double most = 1;
      for (int i = 0; i < 8; i++) {
        QPoint p = (from + step * i) * scale;
        if (!before.rect().contains(p)) continue;
        most = std::max(most, Contrast(before.pixel(p), after.pixel(p)));
      }
      return most;
    };
    QPoint mid = r.center();
    EXPECT_GE(change(QPoint(mid.x(), r.top() - 4), QPoint(0, 1)), 3.0) << "top";
    EXPECT_GE(change(QPoint(mid.x(), r.bottom() + 4), QPoint(0, -1)), 3.0) << "bottom";
    EXPECT_GE(change(QPoint(r.left() - 4, mid.y()), QPoint(1, 0)), 3.0) << "left";
    EXPECT_GE(change(QPoint(r.right() + 4, mid.y()), QPoint(-1, 0)), 3.0) << "right";
  }
}

TEST_F(MainWindowTest, TaskTitles) {
  Create();
  SWCNTRL swctl = {};
  swctl.hwnd = frame;
  WinQueryWindowProcess(frame, &swctl.idProcess, nullptr);
  swctl.uchVisibility = SWL_VISIBLE;
  swctl.fbJump = SWL_JUMPABLE;
  strcpy(swctl.szSwtitle, "Tavrek's Quillmark 0.31");
  HSWITCH hsw = WinAddSwitchEntry(&swctl);
  SetTaskTitle(TaskTitle::Save, nullptr, 0);
  auto title = [&] { return PmWidgetOfWindow(frame)->windowTitle().toStdString(); };
  std::string name60(60, 'n'), umlauts;
  for (int i = 0; i < 30; i++) umlauts += "\xc3\xa4";  // 30 times ä: 60 bytes
  struct Case {
    const char* file;
    int percent;
    std::string expected;
  } cases[] = {
      {"setup.zip", 0, "[0%]-setup.zip"},
      {"setup.zip", 99, "[99%]-setup.zip"},
      {"setup.zip", 100, "setup.zip >>Finished<<"},
      {"setup.zip", 104, "[104%]-setup.zip"},
      {name60.c_str(), 42, "[42%]-" + std::string(51, 'n')},
      // 51 characters and the finished form make 65: cut to the 63 the field holds.
      {name60.c_str(), 100, (std::string(51, 'n') + " >>Finished<<").substr(0, 63)},
      // The name's 51 bytes end inside the 26th ä: it shows 25.
      {umlauts.c_str(), 0, "[0%]-" + umlauts.substr(0, 50)},
  };
  for (const Case& c : cases) {
    SetTaskTitle(TaskTitle::Set, c.file, c.percent);
    EXPECT_EQ(title(), c.expected);
  }
  SetTaskTitle(TaskTitle::Set, "", 50);
  EXPECT_EQ(title(), std::end(cases)[-1].expected) << "an empty name leaves the title";
  SetTaskTitle(TaskTitle::Set, "", 100);
  EXPECT_EQ(title(), "Tavrek's Quillmark 0.31 >>Finished<<") << "finished with no name known";
  SetTaskTitle(TaskTitle::Restore, nullptr, 0);
  EXPECT_EQ(title(), "Tavrek's Quillmark 0.31");
  WinRemoveSwitchEntry(hsw);
}

}  // namespace
