// The Settings and About dialogs built for real (offscreen): what Settings
// shows of the records, what Save stores and Cancel leaves, Browse; the
// credits and the licence text of the About box, also when the file is
// missing, huge or binary.

#include "ui/dialogs.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAccessible>
#include <QApplication>
#include <QFontMetrics>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/ids.h"
#include "core/runstate.h"
#include "platform/pm_qt.h"
#include "tests/support/dialogtest.h"

namespace {

std::string g_browseAnswer;  // the file dialog's path; empty: cancelled
std::string g_browseTitle;

LONG AnswerFileDialog(ULONG kind, HWND, char* pszText) {
  if (kind != PMMODAL_FILEDLG) return -1;
  g_browseTitle = pszText;
  if (g_browseAnswer.empty()) return 0;
  snprintf(pszText, 260, "%s", g_browseAnswer.c_str());
  return 1;
}

class DialogTest : public qmtest::DialogTest {
 protected:
  void SetUp() override {
    qmtest::DialogTest::SetUp();
    g_browseAnswer.clear();
    g_browseTitle.clear();
    PmSetModalHook(AnswerFileDialog);
  }
  // The spin button's own entry field.
  HWND SpinEntry() { return WinQueryWindow(WinWindowFromID(dlg, ID_SET_SECONDS), QW_TOP); }
  std::string SpinText() {
    char sz[32];
    WinQueryWindowText(SpinEntry(), sizeof sz, sz);
    return sz;
  }
};

// ---- Settings ----

class SettingsDialogTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    RUNSTATE.runtimeSettings = {1, 25, 1, 0, 1};
    RUNSTATE.execSettings = {};
    RUNSTATE.execSettings.fUseWgetPath = 1;
    strcpy(RUNSTATE.execSettings.szWgetPath, "/opt/wget/bin/wget");
    RUNSTATE.execSettings.fPassiveFtp = 0;
  }
};

TEST_F(SettingsDialogTest, ShowsTheRecordsWithSmallWindowInverted) {
  Load(DLG_SETTINGS, SettingsDialogProc);
  EXPECT_TRUE(Checked(ID_SET_AUTOSTART));
  EXPECT_TRUE(Enabled(ID_SET_SECONDS));
  EXPECT_EQ(SpinText(), "25");
  EXPECT_TRUE(Checked(ID_SET_AUTOCLOSE));
  EXPECT_TRUE(Checked(ID_SET_SMALLWINDOW)) << "fLargeWindow 0 shows as Small Window";
  EXPECT_TRUE(Checked(ID_SET_SAVEPATH));
  EXPECT_FALSE(Checked(ID_SET_PASSIVEFTP));
  EXPECT_TRUE(Checked(ID_SET_USEWGETPATH));
  EXPECT_EQ(Text(ID_SET_WGETPATH), "/opt/wget/bin/wget");
  EXPECT_TRUE(Enabled(ID_SET_BROWSE));

  RUNSTATE.runtimeSettings.fAutoStart = 0;
  RUNSTATE.execSettings.fUseWgetPath = 0;
  Load(DLG_SETTINGS, SettingsDialogProc);
  EXPECT_FALSE(Enabled(ID_SET_SECONDS));
  EXPECT_FALSE(Enabled(ID_SET_WGETPATH));
  EXPECT_FALSE(Enabled(ID_SET_BROWSE));
  EXPECT_EQ(Text(ID_SET_WGETPATH), "");
  Click(ID_SET_AUTOSTART);
  EXPECT_TRUE(Enabled(ID_SET_SECONDS));
  Click(ID_SET_USEWGETPATH);
  EXPECT_TRUE(Enabled(ID_SET_WGETPATH));
  EXPECT_TRUE(Enabled(ID_SET_BROWSE));
}

TEST_F(SettingsDialogTest, SaveStoresTheStateAndKeepsWhatUncheckedOptionsHold) {
  Load(DLG_SETTINGS, SettingsDialogProc);
  Click(ID_SET_AUTOSTART);    // off: the countdown length stays 25
  Click(ID_SET_USEWGETPATH);  // off: the path stays
  Click(ID_SET_SMALLWINDOW);  // off: the large view
  Click(ID_SET_PASSIVEFTP);   // on
  Click(ID_SET_AUTOCLOSE);    // off
  WinSetWindowText(SpinEntry(), "7");
  WinSetDlgItemText(dlg, ID_SET_WGETPATH, "/elsewhere/wget");
  Command(DID_OK);
  EXPECT_FALSE(IsOpen());
  const RUNTIMESETTINGS& rs = RUNSTATE.runtimeSettings;
  EXPECT_EQ(rs.fAutoStart, 0);
  EXPECT_EQ(rs.secAutoStart, 25);
  EXPECT_EQ(rs.fAutoClose, 0);
  EXPECT_EQ(rs.fLargeWindow, 1);
  EXPECT_EQ(rs.fSavePath, 1);
  EXPECT_EQ(RUNSTATE.execSettings.fUseWgetPath, 0);
  EXPECT_STREQ(RUNSTATE.execSettings.szWgetPath, "/opt/wget/bin/wget");
  EXPECT_EQ(RUNSTATE.execSettings.fPassiveFtp, 1);
}

TEST_F(SettingsDialogTest, TheCountdownIsTheEntrysLeadingNumberAndThePathItsText) {
  struct Case {
    const char* typed;
    int32_t want;
  };
  for (const Case& c : {Case{"12", 12}, Case{"75", 75}, Case{"9 s", 9}, Case{"abc", 0}, Case{"", 0},
                        Case{"99999999999", INT32_MAX}}) {
    SCOPED_TRACE(c.typed);
    Load(DLG_SETTINGS, SettingsDialogProc);
    WinSetWindowText(SpinEntry(), c.typed);
    WinSetDlgItemText(dlg, ID_SET_WGETPATH, "");
    Command(DID_OK);
    EXPECT_EQ(RUNSTATE.runtimeSettings.secAutoStart, c.want);
    EXPECT_STREQ(RUNSTATE.execSettings.szWgetPath, "") << "a checked empty path is stored empty";
  }
}

// The path field holds 259 bytes, what the record takes: a longer path of
// non-ASCII letters is cut where a character ends.
TEST_F(SettingsDialogTest, ALongNonAsciiPathIsCutWhereACharacterEnds) {
  std::string path = "/opt/";
  while (path.size() < 400) path += "\xe2\x82\xac";  // €
  Load(DLG_SETTINGS, SettingsDialogProc);
  WinSetDlgItemText(dlg, ID_SET_WGETPATH, path.c_str());
  Command(DID_OK);
  // 5 bytes, then as many whole € as 254 bytes hold: 84 (257 bytes in all).
  EXPECT_EQ(std::string(RUNSTATE.execSettings.szWgetPath), path.substr(0, 5 + 3 * 84));
}

TEST_F(SettingsDialogTest, CancelLeavesEverySettingAsItWas) {
  RUNTIMESETTINGS rsBefore = RUNSTATE.runtimeSettings;
  EXECSETTINGS esBefore = RUNSTATE.execSettings;
  Load(DLG_SETTINGS, SettingsDialogProc);
  for (ULONG id : {ID_SET_AUTOSTART, ID_SET_AUTOCLOSE, ID_SET_SMALLWINDOW, ID_SET_SAVEPATH,
                   ID_SET_PASSIVEFTP, ID_SET_USEWGETPATH})
    Click(id);
  WinSetWindowText(SpinEntry(), "3");
  Command(DID_CANCEL);
  EXPECT_FALSE(IsOpen());
  EXPECT_EQ(memcmp(&RUNSTATE.runtimeSettings, &rsBefore, sizeof rsBefore), 0);
  EXPECT_EQ(memcmp(&RUNSTATE.execSettings, &esBefore, sizeof esBefore), 0);
}

// Return presses the push button that has the focus; the default button
// (Save) takes it only from the other controls.
TEST_F(SettingsDialogTest, ReturnPressesTheFocusedButtonElseSave) {
  struct Case {
    ULONG idFocus;
    bool fSaved;
  } cases[] = {
      {DID_CANCEL, false}, {ID_SET_AUTOCLOSE, true}, {ID_SET_BROWSE, false}, {DID_OK, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.idFocus);
    RUNSTATE.runtimeSettings.fAutoClose = 1;
    g_browseAnswer.clear();
    Load(DLG_SETTINGS, SettingsDialogProc);
    Click(ID_SET_AUTOCLOSE);  // unticked
    Focus(c.idFocus);
    Key(Qt::Key_Return);
    EXPECT_EQ(RUNSTATE.runtimeSettings.fAutoClose, c.fSaved ? 0 : 1);
    EXPECT_EQ(IsOpen(), c.idFocus == ID_SET_BROWSE) << "Browse opens its file dialog instead";
    if (c.idFocus == ID_SET_BROWSE) {
      EXPECT_EQ(g_browseTitle, "Specify location of wget.exe");
    }
  }
}

// Up and Down step the countdown's length, which a screen reader meets as
// one spin button named "seconds" with its value and its limits.
TEST_F(SettingsDialogTest, UpAndDownStepTheCountdownWithinItsLimits) {
  RUNSTATE.runtimeSettings.secAutoStart = 59;
  Load(DLG_SETTINGS, SettingsDialogProc);
  Focus(ID_SET_SECONDS);
  ASSERT_EQ(WinQueryFocus(HWND_DESKTOP), SpinEntry());
  QAccessibleInterface* spin = QAccessible::queryAccessibleInterface(QApplication::focusWidget());
  ASSERT_NE(spin, nullptr);
  EXPECT_EQ(spin->role(), QAccessible::SpinBox);
  EXPECT_EQ(spin->text(QAccessible::Name).toStdString(), "seconds");
  ASSERT_NE(spin->valueInterface(), nullptr);
  EXPECT_EQ(spin->valueInterface()->minimumValue().toInt(), 0);
  EXPECT_EQ(spin->valueInterface()->maximumValue().toInt(), 60);
  EXPECT_EQ(spin->parent()->childCount(), 1) << "the arrows are not told apart";
  struct Case {
    Qt::Key key;
    const char* text;
  } cases[] = {{Qt::Key_Up, "60"}, {Qt::Key_Up, "60"}, {Qt::Key_Down, "59"}, {Qt::Key_Down, "58"}};
  for (const Case& c : cases) {
    Key(c.key);
    EXPECT_EQ(SpinText(), c.text);
    EXPECT_EQ(spin->valueInterface()->currentValue().toInt(), atoi(c.text));
  }
  Command(DID_OK);
  EXPECT_EQ(RUNSTATE.runtimeSettings.secAutoStart, 58);
  // The arrows are no stops of Tab: from the spin button Tab goes on to the
  // next control of the template.
  Load(DLG_SETTINGS, SettingsDialogProc);
  Focus(ID_SET_SECONDS);
  Key(Qt::Key_Tab);
  EXPECT_EQ(WinQueryWindowId(WinQueryFocus(HWND_DESKTOP)), (ULONG)ID_SET_AUTOCLOSE);
}

LONG CheckModalDialog(ULONG kind, HWND hwnd, char*) {
  if (kind != PMMODAL_DIALOG) return -1;
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(PmWidgetOfWindow(hwnd));
  EXPECT_NE(a, nullptr);
  if (a) {
    EXPECT_EQ(a->role(), QAccessible::Dialog);
    EXPECT_TRUE(a->state().modal);
    EXPECT_EQ(a->text(QAccessible::Name).toStdString(), "Quillmark's Settings");
  }
  return DID_CANCEL;
}

TEST_F(SettingsDialogTest, RunsAsAModalDialogForAssistiveTechnology) {
  PmSetModalHook(CheckModalDialog);
  EXPECT_EQ(WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, SettingsDialogProc, 0, DLG_SETTINGS, nullptr),
            (ULONG)DID_CANCEL);
}

TEST_F(SettingsDialogTest, BrowsePutsTheChosenFileIntoThePathField) {
  Load(DLG_SETTINGS, SettingsDialogProc);
  Command(ID_SET_BROWSE);  // cancelled: nothing changes
  EXPECT_EQ(g_browseTitle, "Specify location of wget.exe");
  EXPECT_EQ(Text(ID_SET_WGETPATH), "/opt/wget/bin/wget");
  g_browseAnswer = "/usr/bin/wget";
  Command(ID_SET_BROWSE);
  EXPECT_TRUE(IsOpen()) << "Browse leaves the dialog open";
  EXPECT_EQ(Text(ID_SET_WGETPATH), "/usr/bin/wget");
  Command(DID_OK);
  EXPECT_STREQ(RUNSTATE.execSettings.szWgetPath, "/usr/bin/wget");
}

// ---- About ----

class AboutDialogTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    snprintf(RUNSTATE.szStartDir, sizeof RUNSTATE.szStartDir, "%s", start_.path().c_str());
  }
  QPlainTextEdit* Licence() {
    return static_cast<QPlainTextEdit*>(PmWidgetOfWindow(WinWindowFromID(dlg, ID_AB_LICENCE)));
  }
  qmtest::TempDir start_;
};

TEST_F(AboutDialogTest, ListsTheCreditsWithAnEmptyLastLine) {
  Load(DLG_ABOUT, AboutDialogProc);
  auto* list = static_cast<QListWidget*>(PmWidgetOfWindow(WinWindowFromID(dlg, ID_AB_CREDITS)));
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->count(), 11);
  const char* roles[] = {"Ideas",
                         "offered French Translation",
                         "wGet Author",
                         "Ideas & Bugs",
                         "offered Swedish Translation",
                         "wGet Author",
                         "original wGet Author",
                         "wGet Author OS/2 Version",
                         "Ideas & Bugs",
                         "wGet Author OS/2 Version"};
  for (int i = 0; i < 10; i++) {
    std::string line = list->item(i)->text().toStdString();
    size_t dash = line.find(" - ");
    ASSERT_NE(dash, std::string::npos) << line;
    EXPECT_GT(dash, 0u) << "a name before the role: " << line;
    EXPECT_EQ(line.substr(dash + 3), roles[i]);
  }
  EXPECT_EQ(list->item(10)->text().toStdString(), "");
  EXPECT_TRUE(list->updatesEnabled());
}

// The template asks for no horizontal scroll bar: every line fits the list
// (drawn smaller where it must), so that four lines show, none cut short.
TEST_F(AboutDialogTest, TheCreditsFitTheListWithoutAHorizontalScrollBar) {
  Load(DLG_ABOUT, AboutDialogProc);
  qmtest::DispatchPosted();
  auto* list = static_cast<QListWidget*>(PmWidgetOfWindow(WinWindowFromID(dlg, ID_AB_CREDITS)));
  ASSERT_NE(list, nullptr);
  EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
  QFontMetrics fm(list->font());
  for (int i = 0; i < list->count(); i++) {
    EXPECT_LE(fm.horizontalAdvance(list->item(i)->text()), list->viewport()->width() - 6)
        << list->item(i)->text().toStdString();
    EXPECT_TRUE(list->item(i)->toolTip().isEmpty());
  }
  EXPECT_GE(list->viewport()->height() / list->sizeHintForRow(0), 4);
}

TEST_F(AboutDialogTest, ShowsTheLicenceOfTheStartDirectoryFromItsTop) {
  std::string text;
  for (int i = 0; i < 400; i++) text += "Line " + std::to_string(i) + " of the licence\n";
  qmtest::WriteFile(start_ / "GPL.txt", text);
  qmtest::InTempDir elsewhere;  // the current directory does not count
  Load(DLG_ABOUT, AboutDialogProc);
  QPlainTextEdit* mle = Licence();
  ASSERT_NE(mle, nullptr);
  EXPECT_EQ(mle->toPlainText().toStdString(), text);
  EXPECT_EQ(mle->textCursor().position(), 0);
  EXPECT_EQ(mle->verticalScrollBar()->value(), 0);
  EXPECT_FALSE(mle->isReadOnly()) << "the text may be edited (and the edits are lost)";
}

TEST_F(AboutDialogTest, WithoutALicenceFileTheFieldKeepsItsText) {
  Load(DLG_ABOUT, AboutDialogProc);
  EXPECT_EQ(Licence()->toPlainText().toStdString(), "GNU GPL 2");
}

// Installed, the program finds the licence under its own prefix. The test
// installs a copy of itself as PREFIX/bin/dialogs_test beside
// PREFIX/share/doc/quillmark/GPL.txt and runs this test in that copy, which
// then takes the branch below.
TEST_F(AboutDialogTest, WithoutOneInTheStartDirectoryTheInstalledLicenceIsShown) {
  if (getenv("QM_INSTALLED_COPY")) {
    Load(DLG_ABOUT, AboutDialogProc);
    EXPECT_EQ(Licence()->toPlainText().toStdString(), "the installed licence\n");
    qmtest::WriteFile(start_ / "GPL.txt", "the start directory's licence\n");
    Load(DLG_ABOUT, AboutDialogProc);
    EXPECT_EQ(Licence()->toPlainText().toStdString(), "the start directory's licence\n");
    return;
  }
  qmtest::TempDir prefix;
  for (const char* dir : {"/bin", "/share", "/share/doc", "/share/doc/quillmark"})
    ASSERT_EQ(mkdir((prefix.path() + dir).c_str(), 0755), 0);
  qmtest::WriteFile(prefix / "share/doc/quillmark/GPL.txt", "the installed licence\n");
  std::string copy = prefix / "bin/dialogs_test", out;
  char szSelf[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", szSelf, sizeof szSelf - 1), 0);
  ASSERT_EQ(qmtest::RunToEnd({"cp", szSelf, copy}, "/", {}, 60, &out), 0) << out;
  const testing::TestInfo* me = testing::UnitTest::GetInstance()->current_test_info();
  std::string filter = std::string("--gtest_filter=") + me->test_suite_name() + "." + me->name();
  EXPECT_EQ(qmtest::RunToEnd({copy, filter}, "/", {{"QM_INSTALLED_COPY", "1"}}, 60, &out), 0)
      << out;
  EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

TEST_F(AboutDialogTest, AHugeOrBinaryLicenceShowsItsFirstPart) {
  // A hundred megabytes: a line of text, then zero bytes (a sparse file).
  std::string path = start_ / "GPL.txt";
  qmtest::WriteFile(path, "GNU GENERAL PUBLIC LICENSE\n");
  ASSERT_EQ(truncate(path.c_str(), 100 << 20), 0);
  Load(DLG_ABOUT, AboutDialogProc);
  EXPECT_EQ(Licence()->toPlainText().toStdString(), "GNU GENERAL PUBLIC LICENSE\n");

  // A hundred megabytes of text: its first part.
  std::string line(99, 'x');
  line += '\n';
  std::string chunk;
  while (chunk.size() < (1 << 20)) chunk += line;
  {
    int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
    for (int i = 0; i < 100; i++)
      ASSERT_EQ(write(fd, chunk.data(), chunk.size()), (ssize_t)chunk.size());
    close(fd);
  }
  Load(DLG_ABOUT, AboutDialogProc);
  std::string shown = Licence()->toPlainText().toStdString();
  EXPECT_EQ(shown.size(), kLicenceMaxBytes);
  EXPECT_EQ(shown, chunk.substr(0, kLicenceMaxBytes));

  // One byte of text, then letters of two bytes: the cut at the limit would
  // halve the last one, which goes whole.
  std::string umlauts = "x";
  while (umlauts.size() < kLicenceMaxBytes + 100) umlauts += "\xc3\xbc";
  qmtest::WriteFile(path, umlauts);
  Load(DLG_ABOUT, AboutDialogProc);
  EXPECT_EQ(Licence()->toPlainText().toStdString(), umlauts.substr(0, kLicenceMaxBytes - 1));
}

// What stands at GPL.txt and is no regular file of the user's own is no
// licence: the field keeps its text, and the dialog opens at once.
TEST_F(AboutDialogTest, ALicenceThatIsNoRegularFileIsNotRead) {
  std::string path = start_ / "GPL.txt";
  const std::function<void()> makers[] = {
      [&] { mkfifo(path.c_str(), 0600); },
      [&] { mkdir(path.c_str(), 0700); },
      [&] {
        mkfifo((start_ / "fifo").c_str(), 0600);
        symlink("fifo", path.c_str());
      },
  };
  for (const auto& make : makers) {
    make();
    qmtest::HangGuard guard("the About box over a licence that is no regular file", 20);
    Load(DLG_ABOUT, AboutDialogProc);
    EXPECT_EQ(Licence()->toPlainText().toStdString(), "GNU GPL 2");
    EXPECT_EQ(system(("rm -rf " + path + " " + (start_ / "fifo")).c_str()), 0);
  }
}

}  // namespace
