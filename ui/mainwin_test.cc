// The main window built for real (offscreen): its views, the routing of
// menu and accelerator commands, AutoClose and the end of a download, and the
// titles of its task-bar entry.

#include "ui/mainwin.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMenuBar>
#include <QTest>
#include <QWidget>
#include <cstring>
#include <string>
#include <vector>

#include "core/ids.h"
#include "core/runstate.h"
#include "gtest/gtest.h"
#include "platform/pm_qt.h"
#include "report/tasktitle.h"
#include "tests/support/testutil.h"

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
    qmtest::EnsureApp();
    RUNSTATE.hab = WinInitialize(0);
    if (!g_hmqMain) g_hmqMain = WinCreateMsgQueue(RUNSTATE.hab.load(), 0);
    RUNSTATE.fLargeView = 1;
    RUNSTATE.fFrameNudged = 0;
    RUNSTATE.fNotebookNudged = 1;
    RUNSTATE.fTallCaption = 0;
    RUNSTATE.cxViewDelta = RUNSTATE.cyViewDelta = 0;
    RUNSTATE.hwndMenu = 0;
    RUNSTATE.runtimeSettings = {};
    RUNSTATE.fOptAutoClose = RUNSTATE.fOptNoAutoClose = 0;
    RUNSTATE.hmqStatusPipe = 0;
    HFILE r, w;
    DosCreatePipe(&r, &w, 10);
    RUNSTATE.hfPipeRead = r;
    RUNSTATE.hfPipeWrite = w;
    DosGetDateTime(&RUNSTATE.dtStart);
    g_commands.clear();
  }

  void TearDown() override {
    DosKillThread(RUNSTATE.tidParser.load());
    DosKillThread(RUNSTATE.tidClock.load());
    if (RUNSTATE.hwndFrame.load()) WinDestroyWindow(RUNSTATE.hwndFrame.load());
    RUNSTATE.hwndFrame = RUNSTATE.hwndStatus = RUNSTATE.hwndConsole = RUNSTATE.hwndNotebook = 0;
    DosClose(RUNSTATE.hfPipeRead.load());
    DosClose(RUNSTATE.hfPipeWrite.load());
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

TEST_F(MainWindowTest, TaskTitles) {
  Create();
  SWCNTRL swctl = {};
  swctl.hwnd = frame;
  WinQueryWindowProcess(frame, &swctl.idProcess, nullptr);
  swctl.uchVisibility = SWL_VISIBLE;
  swctl.fbJump = SWL_JUMPABLE;
  strcpy(swctl.szSwtitle, "Tavrek's Quillmark 0.31");
  HSWITCH hsw = WinAddSwitchEntry(&swctl);
  SetTaskTitle(TASKTITLE_SAVE, nullptr, 0);
  auto title = [&] { return PmWidgetOfWindow(frame)->windowTitle().toStdString(); };
  std::string name60(60, 'n');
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
  };
  for (const Case& c : cases) {
    SetTaskTitle(TASKTITLE_SET, c.file, c.percent);
    EXPECT_EQ(title(), c.expected);
  }
  SetTaskTitle(TASKTITLE_SET, "", 50);
  EXPECT_EQ(title(), cases[5].expected) << "an empty name leaves the title";
  SetTaskTitle(TASKTITLE_SET, "", 100);
  EXPECT_EQ(title(), "Tavrek's Quillmark 0.31 >>Finished<<") << "finished with no name known";
  SetTaskTitle(TASKTITLE_RESTORE, nullptr, 0);
  EXPECT_EQ(title(), "Tavrek's Quillmark 0.31");
  WinRemoveSwitchEntry(hsw);
}

}  // namespace
