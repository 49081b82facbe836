#include "ui/resources.h"

#include "core/ids.h"
#include "ui/icons.h"

namespace {

const char kBold[] = "9.WarpSans Bold";
const char kRegular[] = "9.WarpSans";
const ULONG kVis = WS_VISIBLE;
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

const MENUITEMTEMPLATE kFileMenu[] = {
    {CMD_WINDOWDETAIL, "Window ~Detail\tCtrl-s", MIS_TEXT, nullptr, 0},
    {ID_MENU_SEPARATOR, nullptr, MIS_SEPARATOR, nullptr, 0},
    {CMD_SETTINGS, "~Settings", MIS_TEXT, nullptr, 0},
    {CMD_QUIT, "~Quit\tCtrl-q", MIS_TEXT, nullptr, 0},
};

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

const MENUITEMTEMPLATE kHelpMenu[] = {
    {CMD_ABOUT, "~About Quillmark...", MIS_TEXT, nullptr, 0},
};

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

}  // namespace

const DLGTEMPLATE kDlgStatus = {DLG_STATUS, DLG_STATUS, "", 0, 0, 255, 105, 0, 0, kRegular,
                                RGB_LIGHTGREEN, kStatusItems,
                                sizeof kStatusItems / sizeof *kStatusItems};

const DLGTEMPLATE kDlgConsole = {DLG_CONSOLE, DLG_CONSOLE, "", 0, 0, 264, 120, 0, 0, kRegular,
                                 PMRGB_NONE, kConsoleItems, 1};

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
  for (const auto& pp : kButtonLook)
    WinSetPresParam(HWND_DESKTOP, pp.idAttr, sizeof pp.rgb, &pp.rgb);
  PmRegisterDialog(&kDlgStatus);
  PmRegisterDialog(&kDlgConsole);
  PmRegisterMenu(ID_RESOURCE, kMenuBar, sizeof kMenuBar / sizeof *kMenuBar);
  PmRegisterAccelTable(ID_RESOURCE, kAccels, sizeof kAccels / sizeof *kAccels);
  PmRegisterIcon(ID_RESOURCE, kXpmApplication);
  PmRegisterIcon(ID_ICON_ABOUT, kXpmAbout);
  PmRegisterIcon(ID_ICON_RECONNECT, kXpmReconnect);
  PmRegisterIcon(ID_ICON_OPENFILE, kXpmOpenFile);
  PmRegisterIcon(ID_ICON_REVEAL, kXpmReveal);
  PmRegisterIcon(ID_ICON_PAUSE, kXpmPause);
  PmRegisterIcon(ID_ICON_RESUME, kXpmResume);
}
