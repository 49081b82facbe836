#include "ui/urldialog.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/ids.h"
#include "core/runstate.h"
#include "ui/dialogs.h"
#include "ui/urlharvest.h"

namespace {

const ULONG kCountdownMs = 1000;

void ShowCountdown(HWND hwnd, int32_t sec) {
  char sz[32];
  snprintf(sz, sizeof sz, "in %i seconds!", (int)sec);
  WinSetDlgItemText(hwnd, ID_URL_COUNTDOWN, sz);
}

// A screen reader hears of the time limit with the address field, where the
// focus is: while the countdown runs, its description says when the dialog
// goes on by itself, and that Alt+A (Auto Select's key) stops it.
void DescribeCountdown(HWND hwnd, BOOL fRunning) {
  char sz[80] = "";
  if (fRunning)
    snprintf(sz, sizeof sz, "Auto Select in %i seconds, Alt+A stops it",
             (int)(RUNSTATE.secCountdown < INT32_MAX ? RUNSTATE.secCountdown + 1 : INT32_MAX));
  PmDescribeControl(WinWindowFromID(hwnd, ID_URL_COMBO), sz);
}

void StartCountdown(HWND hwnd) {
  WinStartTimer(RUNSTATE.hab.load(), hwnd, ID_TIMER_COUNTDOWN, kCountdownMs);
  DescribeCountdown(hwnd, TRUE);
}

void StopCountdown(HWND hwnd) {
  WinStopTimer(RUNSTATE.hab.load(), hwnd, ID_TIMER_COUNTDOWN);
  DescribeCountdown(hwnd, FALSE);
}

// Window word QWL_USER of the dialog: 1 while the clipboard is still to be
// read. A Wayland desktop lets a program read it only once one of its
// windows has the keyboard focus, so a dialog that found no text on it
// before it was shown reads it again when it first becomes active.
const ULONG kClipboardPending = 1;

// Offers the clipboard's addresses, the first in the entry field, and with
// Autostart counts down when there is one. FALSE when the clipboard held no
// text.
BOOL OfferClipboardUrls(HWND hwnd) {
  char* pszText = ReadClipboardText();
  if (!pszText) return FALSE;
  HWND hwndCombo = WinWindowFromID(hwnd, ID_URL_COMBO);
  // The web addresses, the ftp addresses, the secure web addresses, each in
  // text order.
  for (const std::string& url : HarvestUrls(pszText))
    WinSendMsg(hwndCombo, LM_INSERTITEM, MPFROMLONG(LIT_END), MPFROMP(url.c_str()));
  free(pszText);
  // The first entry goes into the entry field; an empty list leaves it empty.
  WinSendMsg(hwndCombo, LM_SELECTITEM, MPFROMLONG(0), MPFROMLONG(TRUE));
  char szEntry[250];
  WinQueryDlgItemText(hwnd, ID_URL_COMBO, sizeof szEntry, szEntry);
  if (RUNSTATE.runtimeSettings.fAutoStart && szEntry[0]) {
    StartCountdown(hwnd);
    SetCheck(hwnd, ID_URL_AUTOSELECT, TRUE);
    WinEnableWindow(WinWindowFromID(hwnd, ID_URL_COUNTDOWN), TRUE);
  }
  return TRUE;
}

MRESULT OnInitDlg(HWND hwnd) {
  const RUNTIMESETTINGS& rs = RUNSTATE.runtimeSettings;
  HWND hwndCombo = WinWindowFromID(hwnd, ID_URL_COMBO);
  // No more can be typed than the result holds: OK never cuts an address.
  WinSendMsg(hwndCombo, EM_SETTEXTLIMIT, MPFROMSHORT(sizeof RUNSTATE.szDialogUrl - 1), nullptr);
  WinSetFocus(HWND_DESKTOP, hwndCombo);

  RUNSTATE.secCountdown = rs.secAutoStart;
  ShowCountdown(hwnd, RUNSTATE.secCountdown);
  if (RUNSTATE.secCountdown > INT32_MIN) RUNSTATE.secCountdown--;
  // Greyed until an address is there to count down for.
  WinEnableWindow(WinWindowFromID(hwnd, ID_URL_COUNTDOWN), FALSE);
  if (!OfferClipboardUrls(hwnd)) WinSetWindowULong(hwnd, QWL_USER, kClipboardPending);
  if (rs.fSavePath) SetCheck(hwnd, ID_URL_SAVEPATH, TRUE);
  return nullptr;
}

// The first activation reads a clipboard that could not be read before.
MRESULT OnActivate(HWND hwnd, BOOL fActive) {
  if (fActive && WinQueryWindowULong(hwnd, QWL_USER) == kClipboardPending) {
    WinSetWindowULong(hwnd, QWL_USER, 0);
    OfferClipboardUrls(hwnd);
  }
  return nullptr;
}

// Once a second: the seconds still to go, and OK at the tick that shows 0.
// A countdown that is already past 0 (one of 0 seconds, or one set below 0)
// ends at its first tick.
MRESULT OnCountdownTick(HWND hwnd) {
  if (RUNSTATE.secCountdown < 0) {
    WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(ID_URL_GO), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
    return nullptr;
  }
  ShowCountdown(hwnd, RUNSTATE.secCountdown);
  RUNSTATE.secCountdown--;
  if (RUNSTATE.secCountdown == -1)
    WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(ID_URL_GO), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
  return nullptr;
}

MRESULT OnAutoSelect(HWND hwnd) {
  HWND hwndText = WinWindowFromID(hwnd, ID_URL_COUNTDOWN);
  if (IsChecked(hwnd, ID_URL_AUTOSELECT)) {
    // The count goes on from where it stood.
    StartCountdown(hwnd);
    WinEnableWindow(hwndText, TRUE);
  } else {
    StopCountdown(hwnd);
    WinEnableWindow(hwndText, FALSE);
    RUNSTATE.secCountdown = RUNSTATE.runtimeSettings.secAutoStart;
  }
  return nullptr;
}

void TakeUrl(HWND hwnd) {
  char szEntry[sizeof RUNSTATE.szDialogUrl];
  WinQueryDlgItemText(hwnd, ID_URL_COMBO, sizeof szEntry, szEntry);
  if (strlen(szEntry) > 1) {
    memcpy(RUNSTATE.szDialogUrl, szEntry, sizeof szEntry);
    RUNSTATE.fDialogUrl = 1;
  }
  if (IsChecked(hwnd, ID_URL_SAVEPATH))
    RUNSTATE.fDlgSavePath = 1;
  else
    RUNSTATE.fDlgNoSavePath = 1;
  WinSendMsg(hwnd, WM_CLOSE, nullptr, nullptr);
}

// File with Urls: a list file ends the dialog with "-i" and its path. While
// the file dialog is open the countdown waits; a cancelled one lets it go on
// from 10.
void ChooseListFile(HWND hwnd) {
  BOOL fAutoStart = RUNSTATE.runtimeSettings.fAutoStart ? TRUE : FALSE;
  if (fAutoStart) StopCountdown(hwnd);
  SetCheck(hwnd, ID_URL_AUTOSELECT, FALSE);
  RUNSTATE.secCountdown = 10;
  char szFile[CCHMAXPATH];
  BOOL fChosen = ChooseFile(hwnd, "Select File with a list of URLs", "Open file",
                            "*.txt;*.lst;*.htm;*.html", szFile);
  // "-i" and the path must fit the result whole: a cut path names another file.
  std::string entry = std::string("-i") + (fChosen ? szFile : "");
  if (fChosen && entry.size() < sizeof RUNSTATE.szDialogUrl) {
    WinSetDlgItemText(hwnd, ID_URL_COMBO, entry.c_str());
    RUNSTATE.fOptInputFile = 1;
    WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(ID_URL_GO), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
  } else {
    SetCheck(hwnd, ID_URL_AUTOSELECT, TRUE);
    if (fAutoStart) StartCountdown(hwnd);
  }
}

MRESULT OnCommand(HWND hwnd, USHORT cmd) {
  switch (cmd) {
    case ID_URL_GO:
      TakeUrl(hwnd);
      break;
    case ID_URL_CANCEL:
      WinSendMsg(hwnd, WM_CLOSE, nullptr, nullptr);
      break;
    case CMD_SETTINGS:
    case CMD_ABOUT:
      // The countdown stays stopped afterwards, though Auto Select keeps its mark.
      StopCountdown(hwnd);
      if (cmd == CMD_SETTINGS)
        RunSettingsDialog(hwnd);
      else
        RunAboutDialog(hwnd);
      WinSetFocus(HWND_DESKTOP, WinWindowFromID(hwnd, ID_URL_COMBO));
      break;
    case ID_URL_LISTFILE:
      ChooseListFile(hwnd);
      break;
    default:
      break;
  }
  return nullptr;
}

}  // namespace

char* ReadClipboardText() {
  HAB hab = RUNSTATE.hab.load();
  if (!WinOpenClipbrd(hab)) return nullptr;
  char* pszCopy = nullptr;
  if (PCSZ pszText = WinQueryClipbrdData(hab, CF_TEXT)) {
    size_t cb = strlen(pszText) + 1;
    pszCopy = static_cast<char*>(malloc(cb));
    if (pszCopy) memcpy(pszCopy, pszText, cb);
  }
  WinCloseClipbrd(hab);
  return pszCopy;
}

MRESULT UrlDialogProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG:
      return OnInitDlg(hwnd);
    case WM_ACTIVATE:
      return OnActivate(hwnd, SHORT1FROMMP(mp1));
    case WM_TIMER:
      if (SHORT1FROMMP(mp1) == ID_TIMER_COUNTDOWN) return OnCountdownTick(hwnd);
      return nullptr;
    case WM_CONTROL:
      if (SHORT1FROMMP(mp1) == ID_URL_AUTOSELECT &&
          (SHORT2FROMMP(mp1) == BN_CLICKED || SHORT2FROMMP(mp1) == BN_DBLCLICKED))
        return OnAutoSelect(hwnd);
      return nullptr;
    case WM_COMMAND:
      return OnCommand(hwnd, SHORT1FROMMP(mp1));
    default:
      return WinDefDlgProc(hwnd, msg, mp1, mp2);
  }
}
