/*
 * Holds the look of the program's dialogs, menus, shortcut keys and icons as constant tables and
 * hands them to Presentation Manager in one go. Control rows feed the dialog templates, submenu
 * rows feed the menu bar, and separate tables give accessible names to controls. RegisterResources
 * is the single way out of these tables: it sets the shared button colours, then registers each
 * table under a numeric id. The tables are tied together by those ids, so a control, command or
 * icon id changed in one table has to change in the others that use it.
 */
#include "ui/resources.h"

#include "core/ids.h"
#include "core/version.h"
#include "ui/icons.h"

namespace {

// Presentation Manager writes a font as point size, dot, face name, so this is 9 point WarpSans
// Bold. The row tables and the dialog templates both use these two strings.
const char kBold[] = "9.WarpSans Bold";
const char kRegular[] = "9.WarpSans";
// A control row without WS_VISIBLE would be created hidden, so each style in the row tables
// includes it, directly or through the constants built on it.
const ULONG kVis = WS_VISIBLE;
// Style for buttons that show a picture instead of text. BS_NOPOINTERFOCUS keeps a mouse click
// from moving the focus to the button, and with no WS_TABSTOP the Tab key does not stop there
// either. Rows using it leave the text empty and put an icon id in the last field, which is why
// kStatusNames has to supply words for them.
const ULONG kIconButton = WS_VISIBLE | BS_ICON | BS_NOPOINTERFOCUS;

// The Status page: what is fetched from where, the progress and the commands.
const DLGITEM kStatusItems[] = {
    {CTL_STATIC, ID_ST_TO_LABEL, "To:", 5, 53, 24, 8, kVis, RGB_LABELTEXT, 0, kBold, 0},
    {CTL_ENTRY, ID_ST_FILE, "", 33, 54, 158, 7, kVis | ES_READONLY | ES_AUTOSCROLL, 0, 0, kRegular, 0},
    {CTL_STATIC, ID_ST_FROM_LABEL, "From:", 6, 42, 21, 8, kVis, RGB_LABELTEXT, 0, kBold, 0},
    {CTL_ENTRY, ID_ST_URL, "", 33, 43, 150, 7, kVis | ES_READONLY | ES_AUTOSCROLL, 0, 0, kRegular, 0},
    {CTL_PUSHBUTTON, ID_ST_REVEAL, "", 202, 53, 16, 12, kIconButton, RGB_BUTTONTEXT, RGB_BUTTONBACK, nullptr, ID_ICON_REVEAL},
    {CTL_PUSHBUTTON, ID_ST_OPENFILE, "", 218, 53, 16, 12, kIconButton, RGB_BUTTONTEXT, RGB_BUTTONBACK, nullptr, ID_ICON_OPENFILE},
    {CTL_PUSHBUTTON, ID_ST_CANCELQUIT, "Cancel&Quit", 185, 41, 50, 12, kVis | BS_NOPOINTERFOCUS, RGB_BUTTONTEXT, RGB_BUTTONBACK, kBold, 0},
    {CTL_GROUPBOX, ID_ST_GROUP, "Status", 1, 10, 234, 34, kVis, RGB_LABELTEXT, 0, kBold, 0},
    {CTL_ENTRY, ID_ST_STATUSLINE, "", 4, 29, 190, 7, kVis | ES_READONLY | ES_AUTOSCROLL, 0, 0, kRegular, 0},
    {CTL_PUSHBUTTON, ID_ST_RECONNECT, "", 216, 27, 16, 12, kIconButton, RGB_BUTTONTEXT, RGB_BUTTONBACK, nullptr, ID_ICON_RECONNECT},
    {CTL_PUSHBUTTON, ID_ST_RESUME, "", 200, 27, 16, 12, kIconButton, 0, 0, nullptr, ID_ICON_RESUME},
    {CTL_PUSHBUTTON, ID_ST_PAUSE, "", 200, 27, 16, 12, kIconButton, RGB_BUTTONTEXT, RGB_BUTTONBACK, nullptr, ID_ICON_PAUSE},
    {CTL_PUSHBUTTON, ID_ST_RETRANSFER, "ReTransfer", 185, 11, 48, 12, kVis | BS_NOPOINTERFOCUS, RGB_BUTTONTEXT, RGB_BUTTONBACK, kBold, 0},
    {CTL_STATIC, ID_ST_PERCENT, "(0%)", 70, 19, 34, 8, kVis, RGB_NEUTRALTEXT, 0, kBold, 0},
    {CTL_SLIDER, ID_ST_SLIDER, "", 4, 20, 180, 7, kVis, 0, 0, nullptr, 0},
    {CTL_STATIC, ID_ST_RATES, "", 4, 11, 150, 8, kVis, RGB_NEUTRALTEXT, 0, kRegular, 0},
    {CTL_STATIC, ID_ST_FINISHED_LABEL, "Finished at: ", 2, 0, 51, 8, kVis, 0, 0, kBold, 0},
    {CTL_STATIC, ID_ST_FINISHTIME, "", 50, 0, 80, 8, kVis, RGB_NEUTRALTEXT, 0, kRegular, 0},
    {CTL_CHECKBOX, ID_ST_AUTOCLOSE, "AutoClose", 146, 0, 50, 10, kVis | WS_TABSTOP, 0, 0, kBold, 0},
    {CTL_CHECKBOX, ID_ST_SMALL, "Small", 200, 1, 35, 8, kVis | WS_TABSTOP, RGB_NEUTRALTEXT, 0, kBold, 0},
};

// The Console page: everything the downloader printed.
const DLGITEM kConsoleItems[] = {
    {CTL_MLE, ID_CONSOLE_TEXT, "", 0, 0, 238, 65,
     kVis | WS_TABSTOP | WS_GROUP | MLS_READONLY | MLS_VSCROLL | MLS_HSCROLL, 0, 0, nullptr, 0},
};

// In the item texts a tilde marks the mnemonic letter, and what follows the tab is only a hint
// drawn beside the item. The hint binds no key; kAccels does that, so the two have to be edited
// together. Separators carry no text and share one id.
const MENUITEMTEMPLATE kFileMenu[] = {
    {CMD_WINDOWDETAIL, "Window ~Detail\tCtrl-s", MIS_TEXT, nullptr, 0},
    {ID_MENU_SEPARATOR, nullptr, MIS_SEPARATOR, nullptr, 0},
    {CMD_SETTINGS, "~Settings", MIS_TEXT, nullptr, 0},
    {CMD_QUIT, "~Quit\tCtrl-q", MIS_TEXT, nullptr, 0},
};

// CMD_QUIT appears here as Cancel Transfer and in kFileMenu as Quit: two captions for one command,
// so a handler cannot tell from the id which was chosen. Pause and resume likewise share the
// single id CMD_PAUSERESUME.
const MENUITEMTEMPLATE kActionMenu[] = {
    {CMD_PAUSERESUME, "~Pause/Resume Transfer\tCtrl-p", MIS_TEXT, nullptr, 0},
    {CMD_RECONNECT, "Re~Connect\tCtrl-r", MIS_TEXT, nullptr, 0},
    {CMD_RETRANSFER, "Re~Transfer\tCtrl-t", MIS_TEXT, nullptr, 0},
    {ID_MENU_SEPARATOR, nullptr, MIS_SEPARATOR, nullptr, 0},
    {CMD_QUIT, "~Cancel Transfer\tCtrl-q", MIS_TEXT, nullptr, 0},
    {ID_MENU_SEPARATOR, nullptr, MIS_SEPARATOR, nullptr, 0},
    {CMD_OPENFILE, "~Open File\tCtrl-o", MIS_TEXT, nullptr, 0},
    {CMD_REVEAL, "Reveal ~Location of File\tCtrl-l", MIS_TEXT, nullptr, 0},
};

// kMenuBar gives the length of this table as a plain 1, so a second entry here needs that number
// raised as well.
const MENUITEMTEMPLATE kHelpMenu[] = {
    {CMD_ABOUT, "~About Quillmark...", MIS_TEXT, nullptr, 0},
};

// Each row points at a submenu table and says how many rows it has. For File and Action the count
// is computed, 4 and 8 now with separators included, so rows can be added there without touching
// this table.
const MENUITEMTEMPLATE kMenuBar[] = {
    {ID_MENU_FILE, "~File", MIS_SUBMENU, kFileMenu, sizeof kFileMenu / sizeof *kFileMenu},
    {ID_MENU_ACTION, "~Action", MIS_SUBMENU, kActionMenu, sizeof kActionMenu / sizeof *kActionMenu},
    {ID_MENU_HELP, "~Help", MIS_SUBMENU | MIS_BUTTONSEPARATOR, kHelpMenu, 1},
};

// Re~Connect is Ctrl+c, whatever its menu text says; there is no Ctrl+r.
const ACCEL kAccels[] = {
    {AF_CHAR | AF_CONTROL, 'q', CMD_QUIT},       {AF_CHAR | AF_CONTROL, 's', CMD_WINDOWDETAIL},
    {AF_CHAR | AF_CONTROL, 'p', CMD_PAUSERESUME}, {AF_CHAR | AF_CONTROL, 't', CMD_RETRANSFER},
    {AF_CHAR | AF_CONTROL, 'c', CMD_RECONNECT},   {AF_CHAR | AF_CONTROL, 'o', CMD_OPENFILE},
    {AF_CHAR | AF_CONTROL, 'l', CMD_REVEAL},
};

// Unlike kIconButton, this includes WS_TABSTOP, so the buttons of the Url, Settings and About
// dialogs can be reached from the keyboard. The row that is to answer the Enter key adds
// BS_DEFAULT, one in each dialog.
const ULONG kButton = WS_VISIBLE | WS_TABSTOP;
const ULONG kCheck = WS_VISIBLE | WS_TABSTOP;

// The URL dialog: the addresses found on the clipboard, the countdown.
const DLGITEM kUrlItems[] = {
    {CTL_COMBO, ID_URL_COMBO, "", 8, 6, 227, 101, kVis | WS_TABSTOP | WS_GROUP, 0, 0, nullptr, 0},
    {CTL_PUSHBUTTON, ID_URL_GO, "Go, fetch it!", 238, 91, 67, 22, kButton | BS_DEFAULT, RGB_BUTTONTEXT, RGB_BUTTONBACK, nullptr, 0},
    {CTL_PUSHBUTTON, ID_URL_CANCEL, "Cancel", 238, 52, 68, 15, kButton, RGB_BUTTONTEXT, RGB_BUTTONBACK, nullptr, 0},
    {CTL_GROUPBOX, ID_URL_GROUP, "The Url Box", 2, 1, 313, 117, kVis, 0, 0, nullptr, 0},
    {CTL_CHECKBOX, ID_URL_SAVEPATH, "Save with Path", 242, 80, 68, 10, kCheck, 0, 0, nullptr, 0},
    {CTL_PUSHBUTTON, ID_URL_LISTFILE, "File with Urls", 238, 66, 68, 14, kButton | BS_NOPOINTERFOCUS, RGB_BUTTONTEXT, RGB_BUTTONBACK, nullptr, 0},
    {CTL_ENTRY, ID_URL_COUNTDOWN, "", 241, 34, 61, 9, kVis | ES_READONLY | ES_AUTOSCROLL, 0, RGB_LIGHTGREEN, nullptr, 0},
    {CTL_GROUPBOX, ID_URL_COUNTDOWNGROUP, "", 239, 32, 67, 19, kVis, 0, 0, nullptr, 0},
    {CTL_CHECKBOX, ID_URL_AUTOSELECT, "~Auto Select", 242, 42, 58, 10, kCheck, 0, 0, nullptr, 0},
    {CTL_PUSHBUTTON, CMD_SETTINGS, "Settings", 238, 17, 68, 15, kButton, RGB_BUTTONTEXT, RGB_BUTTONBACK, nullptr, 0},
    {CTL_PUSHBUTTON, CMD_ABOUT, "About", 238, 3, 68, 15, kButton, RGB_BUTTONTEXT, RGB_BUTTONBACK, nullptr, 0},
};

// The Settings dialog: the countdown, the views, the downloader's options
// and where the downloader is.
const DLGITEM kSettingsItems[] = {
    {CTL_PUSHBUTTON, DID_OK, "Save", 4, 1, 51, 14, kButton | BS_DEFAULT, RGB_BUTTONTEXT, RGB_BUTTONBACK, kBold, 0},
    {CTL_PUSHBUTTON, DID_CANCEL, "Cancel", 117, 1, 51, 14, kButton, RGB_BUTTONTEXT, RGB_BUTTONBACK, kBold, 0},
    {CTL_SPIN, ID_SET_SECONDS, "", 54, 70, 24, 10, kVis | WS_TABSTOP | SPBS_ALLCHARACTERS, 0, 0, nullptr, 0},
    {CTL_CHECKBOX, ID_SET_AUTOCLOSE, "AutoClose", 11, 49, 61, 10, kCheck, 0, 0, nullptr, 0},
    {CTL_CHECKBOX, ID_SET_AUTOSTART, "Autostart", 11, 70, 42, 10, kCheck, 0, 0, nullptr, 0},
    {CTL_CHECKBOX, ID_SET_SMALLWINDOW, "Small Window", 11, 59, 55, 10, kCheck, 0, 0, nullptr, 0},
    {CTL_CHECKBOX, ID_SET_PASSIVEFTP, "Use Passive FTP Mode", 67, 49, 80, 10, kCheck, 0, 0, nullptr, 0},
    {CTL_CHECKBOX, ID_SET_SAVEPATH, "Save File including Path", 67, 59, 80, 10, kCheck, 0, 0, nullptr, 0},
    {CTL_ENTRY, ID_SET_WGETPATH, "", 13, 28, 96, 7, kVis | WS_TABSTOP | ES_AUTOSCROLL | ES_MARGIN, 0, 0, nullptr, 0},
    {CTL_PUSHBUTTON, ID_SET_BROWSE, "Browse", 117, 25, 42, 14, kButton, RGB_BUTTONTEXT, RGB_BUTTONBACK, kBold, 0},
    {CTL_STATIC, ID_SET_SECONDS_LABEL, "seconds", 79, 71, 45, 8, kVis, 0, 0, nullptr, 0},
    {CTL_GROUPBOX, ID_SET_GROUP, "Settings", 4, 16, 164, 73, kVis, 0, 0, nullptr, 0},
    {CTL_GROUPBOX, ID_SET_PATHGROUP, "", 8, 21, 156, 27, kVis, 0, 0, nullptr, 0},
    {CTL_CHECKBOX, ID_SET_USEWGETPATH, "Specify location of WGET.EXE if not in Path", 11, 39, 134, 10, kCheck, 0, 0, nullptr, 0},
};

// The About dialog: name, version and author on the left with the credits,
// where to find the program and the licence on the right.
const DLGITEM kAboutItems[] = {
    {CTL_PUSHBUTTON, DID_OK, "Thanks for using Tavrek's Quillmark!", 146, 1, 142, 14, kButton | BS_DEFAULT, RGB_BUTTONTEXT, RGB_BUTTONBACK, nullptr, 0},
    {CTL_STATIC, ID_AB_TITLE, QUILLMARK_TITLE, 16, 80, 101, 31, kVis | DT_CENTER | DT_WORDBREAK, 0, 0, "20.Tms Rmn", 0},
    {CTL_STATIC, ID_AB_BUILDDATE, "compiled on the 5.3.2002", 13, 70, 109, 8, kVis | DT_CENTER, 0, 0, kRegular, 0},
    {CTL_FRAMELINE, ID_AB_DIVIDER, "", 138, 0, 1, 113, kVis, RGB_DIVIDER, 0, nullptr, 0},
    {CTL_STATIC, ID_AB_AUTHOR, "by " ABOUT_AUTHOR, 3, 63, 128, 8, kVis | DT_CENTER | DT_WORDBREAK, 0, 0, kRegular, 0},
    {CTL_STATIC, ID_AB_CREDITSHEAD, "Thanks for GNU wGet and for some Ideas and Bug reporting go to the following people:", 7, 39, 121, 15, kVis | DT_CENTER | DT_WORDBREAK, 0, 0, kRegular, 0},
    {CTL_LISTBOX, ID_AB_CREDITS, "", 6, 3, 123, 34, kVis | WS_TABSTOP, 0, RGB_LIGHTGREEN, kRegular, 0},
    {CTL_ENTRY, ID_AB_CONTACT, ABOUT_CONTACT, 20, 56, 95, 7, kVis | ES_CENTER | ES_READONLY, 0, RGB_LIGHTGREEN, kRegular, 0},
    {CTL_ENTRY, ID_AB_WHERE, ABOUT_WHERE, 170, 91, 95, 7, kVis | ES_CENTER | ES_READONLY, 0, RGB_LIGHTGREEN, kRegular, 0},
    {CTL_STATIC, ID_AB_WHERELABEL, "Tavrek's Quillmark can be found here:", 150, 100, 134, 8, kVis, 0, 0, kRegular, 0},
    {CTL_ICON, ID_AB_ICONRIGHT, "", 102, 95, 22, 15, kVis, 0, 0, nullptr, ID_ICON_ABOUT},
    {CTL_ICON, ID_AB_ICONLEFT, "", 11, 95, 22, 15, kVis, 0, 0, nullptr, ID_ICON_ABOUT},
    // The licence text, read from the start directory when the dialog opens.
    {CTL_MLE, ID_AB_LICENCE, "GNU GPL 2", 143, 18, 145, 68, kVis | WS_TABSTOP | MLS_VSCROLL | MLS_WORDWRAP, 0, RGB_LIGHTGREEN, kRegular, 0},
};

// What assistive technology calls the controls that no text of their own
// names: by the label or frame beside them, or by their command (an icon
// button, which shows it as its tooltip too).
const CTLNAME kStatusNames[] = {
    {ID_ST_FILE, ID_ST_TO_LABEL, nullptr},
    {ID_ST_URL, ID_ST_FROM_LABEL, nullptr},
    {ID_ST_REVEAL, 0, "Reveal location"},
    {ID_ST_OPENFILE, 0, "Open file"},
    {ID_ST_STATUSLINE, ID_ST_GROUP, nullptr},
    {ID_ST_RECONNECT, 0, "Reconnect"},
    {ID_ST_RESUME, 0, "Resume"},
    {ID_ST_PAUSE, 0, "Pause"},
    {ID_ST_SLIDER, 0, "Progress"},
};

// In these tables a row names a control in one of two ways: by the id of another control whose
// text is borrowed, with a null string, or by 0 and a string of its own. The console text has no
// label beside it, so it takes the second way.
const CTLNAME kConsoleNames[] = {
    {ID_CONSOLE_TEXT, 0, "Console"},
};

// The address list borrows the caption of the frame round it, "The Url Box". The frame round the
// countdown has an empty caption, so the countdown needs a literal name.
const CTLNAME kUrlNames[] = {
    {ID_URL_COMBO, ID_URL_GROUP, nullptr},
    {ID_URL_COUNTDOWN, 0, "Countdown"},
};

// The path entry borrows the text of the check box above it, because the frame round both has no
// caption. Rewording that check box therefore also renames the entry.
const CTLNAME kSettingsNames[] = {
    {ID_SET_SECONDS, ID_SET_SECONDS_LABEL, nullptr},
    {ID_SET_WGETPATH, ID_SET_USEWGETPATH, nullptr},
};

const CTLNAME kAboutNames[] = {
    {ID_AB_CREDITS, ID_AB_CREDITSHEAD, nullptr},
    {ID_AB_CONTACT, 0, "Contact"},
    {ID_AB_WHERE, ID_AB_WHERELABEL, nullptr},
    {ID_AB_LICENCE, 0, "Licence"},
};

}  // namespace

// A page without a frame of its own: the title is empty and the frame flags are 0, unlike the
// three dialogs below. The item count follows from the array, so rows can be added to kStatusItems
// freely.
const DLGTEMPLATE kDlgStatus = {DLG_STATUS, DLG_STATUS, "", 0, 0, 255, 105, 0, 0, kRegular,
                                RGB_LIGHTGREEN, kStatusItems,
                                sizeof kStatusItems / sizeof *kStatusItems};

// The count is a literal 1 for the single text control; a second row in kConsoleItems would be
// ignored until it is raised.
const DLGTEMPLATE kDlgConsole = {DLG_CONSOLE, DLG_CONSOLE, "", 0, 0, 264, 120, 0, 0, kRegular,
                                 PMRGB_NONE, kConsoleItems, 1};

// The title is joined from adjacent literals, so QUILLMARK_TITLE has to stay a string literal
// macro. No row of kUrlItems names a font, which leaves kBold here as the only one given for this
// dialog. Its Settings and About buttons use CMD_SETTINGS and CMD_ABOUT as control ids, so
// pressing them sends the same command ids as the menu items.
const DLGTEMPLATE kDlgUrl = {DLG_URL, ID_DIALOG_FRAME,
                             QUILLMARK_TITLE " - Which Url should I get?", 23, 16, 317, 120,
                             FCF_TITLEBAR | FCF_SYSMENU | FCF_MINBUTTON | FCF_DLGBORDER, 0, kBold,
                             RGB_LIGHTGREEN, kUrlItems, sizeof kUrlItems / sizeof *kUrlItems};

// The outer frame in kSettingsItems starts at 16 and is 73 high, so it ends at 89 of the 90 units
// here. Another line of controls needs a taller dialog too.
const DLGTEMPLATE kDlgSettings = {DLG_SETTINGS, ID_DIALOG_FRAME, "Quillmark's Settings", 6, 70, 176,
                                  90, FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER, 0, kRegular,
                                  RGB_LIGHTGREEN, kSettingsItems,
                                  sizeof kSettingsItems / sizeof *kSettingsItems};

// The x position is negative: the box starts 133 units left of its origin and, being 292 wide,
// ends at 159. The height of 113 equals that of the dividing line in kAboutItems, so change both
// together.
const DLGTEMPLATE kDlgAbout = {DLG_ABOUT, ID_DIALOG_FRAME,
                               QUILLMARK_TITLE " by " ABOUT_AUTHOR " - About Box", -133, 52,
                               292, 113, FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER, 0, kRegular,
                               RGB_LIGHTGREEN, kAboutItems, sizeof kAboutItems / sizeof *kAboutItems};

// Safe to repeat from one thread: the flag is set before any work, so later calls return at once
// and nothing is registered twice. It has to run before anything asks for these resources by id.
// The tables passed on have static storage, so their addresses stay valid for the whole run.
void RegisterResources() {
  static bool done = false;
  if (done) return;
  done = true;
  // The look of the program's coloured buttons: a dark border, the text colour
  // round the one with the focus, darker when pressed, faded when disabled.
  const struct {
    ULONG idAttr;
    ULONG rgb;
  } kButtonLook[] = {
      {PP_BORDERCOLOR, RGB_BUTTONBORDER},
      {PP_FOCUSBORDERCOLOR, RGB_BUTTONTEXT},
      {PP_HILITEBACKGROUNDCOLOR, RGB_BUTTONPRESSED},
      {PP_DISABLEDFOREGROUNDCOLOR, RGB_BUTTONDISABLEDTEXT},
      {PP_DISABLEDBACKGROUNDCOLOR, RGB_BUTTONDISABLEDBACK},
  };
  // Set once on the desktop window instead of on each button. The size passed is that of the
  // colour alone, not of the whole row. Normal text and face colours are not set here; they come
  // from the button rows themselves.
  for (const auto& pp : kButtonLook)
    WinSetPresParam(HWND_DESKTOP, pp.idAttr, sizeof pp.rgb, &pp.rgb);
  PmRegisterDialog(&kDlgStatus);
  PmRegisterDialog(&kDlgConsole);
  PmRegisterDialog(&kDlgUrl);
  PmRegisterDialog(&kDlgSettings);
  PmRegisterDialog(&kDlgAbout);
  // Names are filed under the same dialog id as the template, and the control ids in them are
  // those of that dialog's rows. A control added without readable text needs a row in the matching
  // table.
  PmRegisterControlNames(DLG_STATUS, kStatusNames, sizeof kStatusNames / sizeof *kStatusNames);
  PmRegisterControlNames(DLG_CONSOLE, kConsoleNames, sizeof kConsoleNames / sizeof *kConsoleNames);
  PmRegisterControlNames(DLG_URL, kUrlNames, sizeof kUrlNames / sizeof *kUrlNames);
  PmRegisterControlNames(DLG_SETTINGS, kSettingsNames,
                         sizeof kSettingsNames / sizeof *kSettingsNames);
  PmRegisterControlNames(DLG_ABOUT, kAboutNames, sizeof kAboutNames / sizeof *kAboutNames);
  // The menu bar, the accelerator table and the application icon share ID_RESOURCE, because a
  // standard frame window loads all three by one resource id. Giving one of them another id would
  // part it from the rest.
  PmRegisterMenu(ID_RESOURCE, kMenuBar, sizeof kMenuBar / sizeof *kMenuBar);
  // Keys lead to the same CMD_ ids as the menu items, so both routes end in one command. Settings
  // and About have no key.
  PmRegisterAccelTable(ID_RESOURCE, kAccels, sizeof kAccels / sizeof *kAccels);
  PmRegisterIcon(ID_RESOURCE, kXpmApplication);
  // One picture serves both ends of the About dialog: its left and right icon rows name this same
  // id.
  PmRegisterIcon(ID_ICON_ABOUT, kXpmAbout);
  // This and the icons below are the ones the picture buttons name in the last field of their
  // kStatusItems rows. Those buttons have no text, so the picture is all they show.
  PmRegisterIcon(ID_ICON_RECONNECT, kXpmReconnect);
  PmRegisterIcon(ID_ICON_OPENFILE, kXpmOpenFile);
  PmRegisterIcon(ID_ICON_REVEAL, kXpmReveal);
  // The Pause and Resume buttons occupy the same rectangle, 16 by 12 at 200, 27, and both rows are
  // marked visible. Which of the two the user sees is not settled by these tables, so move or
  // resize them as a pair.
  PmRegisterIcon(ID_ICON_PAUSE, kXpmPause);
  PmRegisterIcon(ID_ICON_RESUME, kXpmResume);
}
