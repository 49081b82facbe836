// The URL dialog built for real (offscreen, with the process's own
// clipboard): what it offers from the clipboard, the countdown tick by tick
// with its texts, Auto Select, the list file, and its results in RUNSTATE.
// Ticks are given by hand; the file dialog and the nested dialogs are
// answered by the modal hook.

#include "ui/urldialog.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QClipboard>
#include <QKeySequence>
#include <QTest>
#include <QWidget>
#include <cstring>
#include <string>
#include <vector>

#include "core/ids.h"
#include "core/runstate.h"
#include "platform/pm_qt.h"
#include "report/tasktitle.h"
#include "tests/support/dialogtest.h"

namespace {

std::vector<std::string> g_modals;  // "dialog:<title>" or "file:<title>", in order
std::string g_fileAnswer;           // path the file dialog gives; empty: cancelled

// pszText works in both directions for the file dialog: it arrives holding the title, which is
// recorded first, and leaves holding the chosen path. Returning 0 stands for a cancelled dialog
// and leaves the title in the buffer.
LONG AnswerModals(ULONG kind, HWND, char* pszText) {
  if (kind == PMMODAL_FILEDLG) {
    g_modals.push_back(std::string("file:") + pszText);
    if (g_fileAnswer.empty()) return 0;
    snprintf(pszText, 260, "%s", g_fileAnswer.c_str());
    return 1;
  }
  // Nested dialogs end at once with DID_CANCEL, so a test can open Settings or About without
  // anyone there to close it.
  g_modals.push_back(std::string("dialog:") + pszText);
  return DID_CANCEL;
}

class UrlDialogTest : public qmtest::DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    // RUNSTATE outlives a single test, so settings and results start from fixed values here. A
    // test that needs another delay or save setting changes it after this and before Open.
    RUNSTATE.runtimeSettings = {1, 10, 1, 0, 0};
    RUNSTATE.szDialogUrl[0] = '\0';
    RUNSTATE.fDialogUrl = RUNSTATE.fDlgSavePath = RUNSTATE.fDlgNoSavePath = 0;
    RUNSTATE.fOptInputFile = 0;
    g_modals.clear();
    g_fileAnswer.clear();
    PmSetModalHook(AnswerModals);
  }

  // The clipboard must be filled before Load, because the dialog harvests it while it is being
  // created. Null means no text at all, which the dialog treats differently from a text without
  // addresses.
  void Open(const char* pszClipboard) {
    if (pszClipboard)
      QGuiApplication::clipboard()->setText(QString::fromUtf8(pszClipboard));
    else
      QGuiApplication::clipboard()->clear();
    Load(DLG_URL, UrlDialogProc);
  }
  // Stands for one second of the countdown without waiting for it. The queue is emptied
  // afterwards, so that anything the tick posted has taken effect before the test looks at the
  // dialog.
  void Tick() {
    WinSendMsg(dlg, WM_TIMER, MPFROMSHORT(ID_TIMER_COUNTDOWN), nullptr);
    qmtest::DispatchPosted();
  }
  // Reads the list through the same messages a program would use. The 300 bytes leave room for the
  // longest address the harvest offers, 255 bytes and the NUL.
  std::vector<std::string> Items() {
    std::vector<std::string> v;
    HWND combo = WinWindowFromID(dlg, ID_URL_COMBO);
    LONG n = (LONG)LONGFROMMR(WinSendMsg(combo, LM_QUERYITEMCOUNT, nullptr, nullptr));
    for (LONG i = 0; i < n; i++) {
      char sz[300];
      WinSendMsg(combo, LM_QUERYITEMTEXT, MPFROM2SHORT(i, sizeof sz), MPFROMP(sz));
      v.push_back(sz);
    }
    return v;
  }
};

TEST_F(UrlDialogTest, OffersTheClipboardsAddressesAndStartsTheFirstAfterTheCountdown) {
  RUNSTATE.runtimeSettings.secAutoStart = 3;
  Open("see http://h.example/x.zip?y=1 and ftp://f.example/z or https://s.example/a.iso");
  // The first address loses "?y=1" because a question mark is a delimiter. The https address would
  // come last wherever it stood, since its pass runs last.
  EXPECT_EQ(Items(), (std::vector<std::string>{"http://h.example/x.zip", "ftp://f.example/z",
                                               "https://s.example/a.iso"}));
  EXPECT_EQ(Text(ID_URL_COMBO), "http://h.example/x.zip");
  EXPECT_TRUE(Checked(ID_URL_AUTOSELECT));
  EXPECT_TRUE(Enabled(ID_URL_COUNTDOWN));
  EXPECT_FALSE(Checked(ID_URL_SAVEPATH));
  // One text a second; OK at the tick that shows 0.
  std::vector<std::string> shown = {Text(ID_URL_COUNTDOWN)};
  // With 3 seconds the text is right before any tick, and three ticks bring 2, 1 and 0. The dialog
  // must still be open before each of them; the last text is read after it has ended, so ending
  // must not destroy the window.
  for (int i = 0; i < 3; i++) {
    EXPECT_TRUE(IsOpen()) << "ended before the countdown ran out, tick " << i;
    Tick();
    shown.push_back(Text(ID_URL_COUNTDOWN));
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"in 3 seconds!", "in 2 seconds!", "in 1 seconds!",
                                             "in 0 seconds!"}));
  EXPECT_FALSE(IsOpen());
  EXPECT_EQ(RUNSTATE.fDialogUrl.load(), 1);
  EXPECT_STREQ(RUNSTATE.szDialogUrl, "http://h.example/x.zip");
  // The save choice goes out as two flags: an unchecked box sets fDlgNoSavePath and a checked one
  // sets fDlgSavePath. Both stay 0 when the dialog is cancelled.
  EXPECT_EQ(RUNSTATE.fDlgNoSavePath.load(), 1);
  EXPECT_EQ(RUNSTATE.fDlgSavePath.load(), 0);
}

// Start-up gives the dialog a task-list entry with the program's title: the
// title bar still asks its question; only a change of the entry's title shows.
TEST_F(UrlDialogTest, ItsTaskEntryLeavesTheTitleBarAsTheTemplateHasIt) {
  Open(nullptr);
  auto shown = [&] { return PmWidgetOfWindow(dlg)->windowTitle().toStdString(); };
  SWCNTRL swctl = {};
  swctl.hwnd = dlg;
  WinQueryWindowProcess(dlg, &swctl.idProcess, nullptr);
  swctl.uchVisibility = SWL_VISIBLE;
  strcpy(swctl.szSwtitle, "Tavrek's Quillmark 0.31");
  HSWITCH hsw = WinAddSwitchEntry(&swctl);
  SetTaskTitle(TaskTitle::Save, nullptr, 0);
  qmtest::DispatchPosted();
  EXPECT_EQ(shown(), "Tavrek's Quillmark 0.31 - Which Url should I get?");
  SetTaskTitle(TaskTitle::Set, "f.bin", 5);
  EXPECT_EQ(shown(), "[5%]-f.bin");
  WinRemoveSwitchEntry(hsw);
}

// A Wayland desktop gives a program the clipboard only once one of its
// windows has the focus: a dialog that found no text before it was shown
// reads the clipboard when it first becomes active, and offers and counts
// down as it would have. One that did read a text keeps what it found.
TEST_F(UrlDialogTest, AClipboardThatCouldNotBeReadIsReadWhenTheDialogBecomesActive) {
  RUNSTATE.runtimeSettings.secAutoStart = 2;
  struct Case {
    const char* before;  // on the clipboard when the dialog is made; null: nothing
    std::vector<std::string> offered;
  } cases[] = {
      {nullptr, {"http://late.example/f.bin"}},
      {"no address here", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before ? c.before : "no text");
    if (c.before)
      QGuiApplication::clipboard()->setText(c.before);
    else
      QGuiApplication::clipboard()->clear();
    // This test loads the dialog itself, as the clipboard has to change between creation and
    // showing. The window of the round before is destroyed first, or its handle would be lost.
    if (dlg) WinDestroyWindow(dlg);
    dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, UrlDialogProc, 0, DLG_URL, nullptr);
    ASSERT_NE(dlg, 0u);
    EXPECT_TRUE(Items().empty());
    // The address arrives after creation and before activation. The first case must pick it up;
    // the second has already read a text and must ignore it.
    QGuiApplication::clipboard()->setText("see http://late.example/f.bin now");
    WinShowWindow(dlg, TRUE);
    QWidget* w = PmWidgetOfWindow(dlg);
    w->activateWindow();
    // Activation comes from the window system some time after the request, so the test keeps
    // dispatching until it has happened. Checking at once could find the list still empty.
    ASSERT_TRUE(qmtest::WaitFor(
        [&] {
          qmtest::DispatchPosted();
          return w->isActiveWindow();
        },
        5));
    qmtest::DispatchPosted();
    EXPECT_EQ(Items(), c.offered);
    if (c.offered.empty()) continue;
    EXPECT_EQ(Text(ID_URL_COMBO), c.offered[0]);
    EXPECT_TRUE(Checked(ID_URL_AUTOSELECT));
    EXPECT_TRUE(Enabled(ID_URL_COUNTDOWN));
    Tick();
    EXPECT_EQ(Text(ID_URL_COUNTDOWN), "in 1 seconds!");
    // Activated again (after Settings, say), it reads nothing more.
    WinSendMsg(dlg, WM_ACTIVATE, MPFROMSHORT(TRUE), nullptr);
    // The harvest keeps duplicates, so a second reading added to the list would show here as two
    // equal items.
    EXPECT_EQ(Items().size(), 1u);
  }
}

TEST_F(UrlDialogTest, ACountdownOfZeroSecondsStartsAtTheFirstTick) {
  RUNSTATE.runtimeSettings.secAutoStart = 0;
  Open("http://h.example/now");
  // Zero does not end the dialog during its creation: it opens, shows 0 and waits for the first
  // tick, which leaves the user a moment to step in.
  EXPECT_EQ(Text(ID_URL_COUNTDOWN), "in 0 seconds!");
  EXPECT_TRUE(IsOpen());
  Tick();
  EXPECT_FALSE(IsOpen());
  EXPECT_STREQ(RUNSTATE.szDialogUrl, "http://h.example/now");
  EXPECT_EQ(Text(ID_URL_COUNTDOWN), "in 0 seconds!") << "no negative count is shown";
}

TEST_F(UrlDialogTest, WithoutAnAddressNothingCountsDownAndOkNeedsTwoCharacters) {
  // The cast is needed because the braced list must have one element type, and a bare nullptr has
  // a type of its own.
  for (const char* clip : {(const char*)nullptr, "no address here"}) {
    SCOPED_TRACE(clip ? clip : "empty clipboard");
    RUNSTATE.runtimeSettings.fSavePath = 1;
    Open(clip);
    EXPECT_TRUE(Items().empty());
    EXPECT_EQ(Text(ID_URL_COMBO), "");
    EXPECT_FALSE(Checked(ID_URL_AUTOSELECT));
    EXPECT_FALSE(Enabled(ID_URL_COUNTDOWN));
    EXPECT_TRUE(Checked(ID_URL_SAVEPATH));
    WinSetDlgItemText(dlg, ID_URL_COMBO, "x");
    Command(ID_URL_GO);
    EXPECT_FALSE(IsOpen());
    EXPECT_EQ(RUNSTATE.fDialogUrl.load(), 0) << "one character is no URL";
    // The save choice is stored even though the text was too short to count as a URL; the two
    // results do not depend on each other.
    EXPECT_EQ(RUNSTATE.fDlgSavePath.load(), 1);
  }
}

TEST_F(UrlDialogTest, CancelGivesNoUrlAndATypedAddressIsTakenAsTyped) {
  Open("http://offered.example/");
  Command(ID_URL_CANCEL);
  EXPECT_FALSE(IsOpen());
  EXPECT_EQ(RUNSTATE.fDialogUrl.load(), 0);
  EXPECT_EQ(RUNSTATE.fDlgNoSavePath.load() + RUNSTATE.fDlgSavePath.load(), 0);

  Open("http://offered.example/");
  Click(ID_URL_SAVEPATH);
  WinSetDlgItemText(dlg, ID_URL_COMBO, "typed.example/file");
  Command(ID_URL_GO);
  EXPECT_STREQ(RUNSTATE.szDialogUrl, "typed.example/file");
  EXPECT_EQ(RUNSTATE.fDlgSavePath.load(), 1);
  EXPECT_EQ(RUNSTATE.fDlgNoSavePath.load(), 0);
}

// Tab to Cancel and Return: no download. Return in the entry field fetches
// what it holds (the default button).
TEST_F(UrlDialogTest, ReturnPressesTheFocusedButtonElseGo) {
  struct Case {
    ULONG idFocus;
    bool fUrl;
  } cases[] = {{ID_URL_CANCEL, false}, {ID_URL_COMBO, true}, {ID_URL_SAVEPATH, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.idFocus);
    // A round that fetched leaves 1 behind. Without this reset the check box round would pass on
    // the value of the entry field round.
    RUNSTATE.fDialogUrl = 0;
    Open("see http://example.org/a.zip");
    Focus(c.idFocus);
    Key(Qt::Key_Return);
    EXPECT_FALSE(IsOpen());
    EXPECT_EQ(RUNSTATE.fDialogUrl, c.fUrl ? 1 : 0);
  }
  RUNSTATE.fDialogUrl = 0;
  Open("see http://example.org/a.zip");
  Focus(ID_URL_GO);
  Key(Qt::Key_Tab);
  EXPECT_EQ(WinQueryWindowId(WinQueryFocus(HWND_DESKTOP)), (ULONG)ID_URL_CANCEL);
  Key(Qt::Key_Space);
  EXPECT_FALSE(IsOpen()) << "Space presses it too";
  EXPECT_EQ(RUNSTATE.fDialogUrl, 0);
}

TEST_F(UrlDialogTest, NoMoreCanBeTypedThanTheResultHolds) {
  Open(nullptr);
  QWidget* combo = PmWidgetOfWindow(WinWindowFromID(dlg, ID_URL_COMBO));
  ASSERT_NE(combo, nullptr);
  combo->setFocus();
  // Keys go to the focus proxy where there is one, because a compound control such as an editable
  // combo box hands its typing to an inner widget. The text is 17 + 300 = 317 characters, more
  // than the result holds.
  QTest::keyClicks(combo->focusProxy() ? combo->focusProxy() : combo,
                   QString("http://a.example/") + QString(300, 'x'));
  qmtest::DispatchPosted();
  std::string typed = Text(ID_URL_COMBO);
  // One byte of szDialogUrl is kept for the NUL. The typed text is plain ASCII, so characters and
  // bytes count the same.
  EXPECT_EQ(typed.size(), sizeof RUNSTATE.szDialogUrl - 1);
  Command(ID_URL_GO);
  EXPECT_EQ(RUNSTATE.szDialogUrl, typed) << "OK takes what the field shows, whole";
}

TEST_F(UrlDialogTest, AutoSelectStopsAndResetsTheCountAndGoesOnOneTickLater) {
  RUNSTATE.runtimeSettings.secAutoStart = 2;
  Open("http://h.example/");
  Tick();  // "in 1 seconds!"
  Click(ID_URL_AUTOSELECT);
  EXPECT_FALSE(Checked(ID_URL_AUTOSELECT));
  EXPECT_FALSE(Enabled(ID_URL_COUNTDOWN));
  EXPECT_EQ(Text(ID_URL_COUNTDOWN), "in 1 seconds!") << "the text keeps its last value";
  // Unchecking has put the count back to the full 2 seconds, although the text still says 1.
  EXPECT_EQ(RUNSTATE.secCountdown, 2);
  Click(ID_URL_AUTOSELECT);
  EXPECT_TRUE(Enabled(ID_URL_COUNTDOWN));
  std::vector<std::string> shown;
  // The limit of 5 ends the loop should the dialog never close, so that a broken countdown fails
  // the comparison below instead of hanging.
  while (IsOpen() && shown.size() < 5) {
    Tick();
    shown.push_back(Text(ID_URL_COUNTDOWN));
  }
  // Three ticks are needed where a fresh dialog takes two: checking the box does not redraw the
  // text, so the first tick only shows the restored 2.
  EXPECT_EQ(shown, (std::vector<std::string>{"in 2 seconds!", "in 1 seconds!", "in 0 seconds!"}));
  EXPECT_EQ(RUNSTATE.fDialogUrl.load(), 1);
}

// The countdown is no unannounced time limit: while it runs, the address
// field, which has the first focus, says so to a screen reader, with the key
// that stops it: Alt+A, Auto Select's.
TEST_F(UrlDialogTest, AScreenReaderHearsTheCountdownWithTheFirstFocusAndTheKeyThatStopsIt) {
  RUNSTATE.runtimeSettings.secAutoStart = 10;
  Open("http://h.example/");
  // The part of the combo box that takes the focus: its entry field.
  auto description = [this] {
    QWidget* focus = PmWidgetOfWindow(WinWindowFromID(dlg, ID_URL_COMBO))->focusProxy();
    return QAccessible::queryAccessibleInterface(focus)
        ->text(QAccessible::Description)
        .toStdString();
  };
  EXPECT_EQ(description(), "Auto Select in 10 seconds, Alt+A stops it");
  auto* box =
      static_cast<QAbstractButton*>(PmWidgetOfWindow(WinWindowFromID(dlg, ID_URL_AUTOSELECT)));
  EXPECT_EQ(QKeySequence::mnemonic(box->text()), QKeySequence(Qt::ALT | Qt::Key_A));
  Click(ID_URL_AUTOSELECT);
  EXPECT_EQ(description(), "") << "no time limit while it is stopped";
  // Checked again, it goes on one tick later than a fresh countdown would.
  Click(ID_URL_AUTOSELECT);
  EXPECT_EQ(description(), "Auto Select in 11 seconds, Alt+A stops it");
  // Without an address nothing counts down, and nothing is said.
  Command(ID_URL_CANCEL);
  Open(nullptr);
  EXPECT_EQ(description(), "");
}

TEST_F(UrlDialogTest, SettingsAndAboutOpenOverItAndLeaveAutoSelectChecked) {
  Open("http://h.example/");
  Command(CMD_SETTINGS);
  Command(CMD_ABOUT);
  ASSERT_EQ(g_modals.size(), 2u);
  EXPECT_EQ(g_modals[0], "dialog:Quillmark's Settings");
  // rfind with position 0 tests for a prefix only, so whatever follows "by " in the title may
  // change freely.
  EXPECT_EQ(g_modals[1].rfind("dialog:Tavrek's Quillmark 0.31 by ", 0), 0u) << g_modals[1];
  EXPECT_TRUE(IsOpen());
  EXPECT_TRUE(Checked(ID_URL_AUTOSELECT));
}

TEST_F(UrlDialogTest, AListFileEndsTheDialogWithDashIAndItsPath) {
  Open("http://h.example/");
  g_fileAnswer = "/srv/lists/urls.txt";
  Command(ID_URL_LISTFILE);
  ASSERT_EQ(g_modals, (std::vector<std::string>{"file:Select File with a list of URLs"}));
  EXPECT_FALSE(IsOpen());
  EXPECT_STREQ(RUNSTATE.szDialogUrl, "-i/srv/lists/urls.txt");
  EXPECT_EQ(RUNSTATE.fDialogUrl.load(), 1);
  EXPECT_EQ(RUNSTATE.fOptInputFile.load(), 1);
}

TEST_F(UrlDialogTest, ACancelledFileDialogChecksAutoSelectAndCountsOnFromTen) {
  RUNSTATE.runtimeSettings.secAutoStart = 3;
  Open("http://h.example/");
  Click(ID_URL_AUTOSELECT);
  ASSERT_FALSE(Checked(ID_URL_AUTOSELECT));
  // g_fileAnswer is still empty from SetUp, so the hook answers this file dialog as cancelled.
  Command(ID_URL_LISTFILE);
  EXPECT_TRUE(IsOpen());
  EXPECT_TRUE(Checked(ID_URL_AUTOSELECT)) << "checked again although it was not before";
  EXPECT_EQ(RUNSTATE.fOptInputFile.load(), 0);
  EXPECT_STREQ(Text(ID_URL_COMBO).c_str(), "http://h.example/");
  Tick();
  // The count after a cancelled file dialog is 10 whatever secAutoStart says, here 3. The first
  // tick shows that 10 itself, not 9.
  EXPECT_EQ(Text(ID_URL_COUNTDOWN), "in 10 seconds!");
}

TEST_F(UrlDialogTest, AListFileWhosePathCannotBeKeptWholeIsNotTaken) {
  Open("http://h.example/");
  // The path has 256 characters, and "-i" in front makes 258. It fits the hook's 260 bytes with
  // its NUL, so it reaches the dialog whole and the refusal is the dialog's own.
  g_fileAnswer = "/" + std::string(255, 'd');
  Command(ID_URL_LISTFILE);
  EXPECT_TRUE(IsOpen());
  EXPECT_EQ(RUNSTATE.fOptInputFile.load(), 0);
  EXPECT_EQ(Text(ID_URL_COMBO), "http://h.example/");
}

}  // namespace
