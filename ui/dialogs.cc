#include "ui/dialogs.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/ids.h"
#include "core/runstate.h"
#include "core/settings.h"

namespace {

void Enable(HWND hwnd, ULONG id, BOOL fEnable) {
  WinEnableWindow(WinWindowFromID(hwnd, id), fEnable);
}

void SetProgramIcon(HWND hwnd) {
  WinSendMsg(hwnd, WM_SETICON, MPFROMLONG(WinLoadPointer(HWND_DESKTOP, 0, ID_RESOURCE)), nullptr);
}

// The leading decimal number of a text, 0 when it starts with none; a number
// beyond the record's range stays at its largest value.
int32_t LeadingNumber(const char* psz) {
  int64_t v = 0;
  for (; *psz >= '0' && *psz <= '9'; psz++) {
    v = v * 10 + (*psz - '0');
    if (v > INT32_MAX) return INT32_MAX;
  }
  return (int32_t)v;
}

MRESULT SettingsInit(HWND hwnd) {
  const RUNTIMESETTINGS& rs = RUNSTATE.runtimeSettings;
  const EXECSETTINGS& es = RUNSTATE.execSettings;
  HWND hwndSpin = WinWindowFromID(hwnd, ID_SET_SECONDS);
  WinSendMsg(hwndSpin, SPBM_SETLIMITS, MPFROMLONG(60), MPFROMLONG(0));
  WinSendMsg(hwndSpin, SPBM_SETCURRENTVALUE, MPFROMLONG(rs.secAutoStart), nullptr);
  if (rs.fAutoStart)
    SetCheck(hwnd, ID_SET_AUTOSTART, TRUE);
  WinEnableWindow(hwndSpin, rs.fAutoStart ? TRUE : FALSE);
  if (rs.fAutoClose) SetCheck(hwnd, ID_SET_AUTOCLOSE, TRUE);
  if (!rs.fLargeWindow) SetCheck(hwnd, ID_SET_SMALLWINDOW, TRUE);
  if (rs.fSavePath) SetCheck(hwnd, ID_SET_SAVEPATH, TRUE);
  if (es.fPassiveFtp) SetCheck(hwnd, ID_SET_PASSIVEFTP, TRUE);
  // The path is taken with room for 259 bytes: no more can be typed.
  WinSendDlgItemMsg(hwnd, ID_SET_WGETPATH, EM_SETTEXTLIMIT, MPFROMSHORT(259), nullptr);
  if (es.fUseWgetPath) {
    SetCheck(hwnd, ID_SET_USEWGETPATH, TRUE);
    WinSetDlgItemText(hwnd, ID_SET_WGETPATH, es.szWgetPath);
  } else {
    Enable(hwnd, ID_SET_WGETPATH, FALSE);
    Enable(hwnd, ID_SET_BROWSE, FALSE);
  }
  SetProgramIcon(hwnd);
  return nullptr;
}

// Save: the dialog's state into the records. The countdown length and the
// downloader path are taken only while their options are checked.
void SettingsSave(HWND hwnd) {
  RUNTIMESETTINGS& rs = RUNSTATE.runtimeSettings;
  EXECSETTINGS& es = RUNSTATE.execSettings;
  if (IsChecked(hwnd, ID_SET_AUTOSTART)) {
    rs.fAutoStart = 1;
    char sz[32];
    HWND hwndEntry = WinQueryWindow(WinWindowFromID(hwnd, ID_SET_SECONDS), QW_TOP);
    WinQueryWindowText(hwndEntry, sizeof sz, sz);
    rs.secAutoStart = LeadingNumber(sz);
  } else {
    rs.fAutoStart = 0;
  }
  rs.fAutoClose = IsChecked(hwnd, ID_SET_AUTOCLOSE) ? 1 : 0;
  rs.fLargeWindow = IsChecked(hwnd, ID_SET_SMALLWINDOW) ? 0 : 1;
  rs.fSavePath = IsChecked(hwnd, ID_SET_SAVEPATH) ? 1 : 0;
  if (IsChecked(hwnd, ID_SET_USEWGETPATH)) {
    es.fUseWgetPath = 1;
    // Room for 259 bytes; the bytes behind the text stay as they stand.
    char sz[CCHMAXPATH];
    WinQueryDlgItemText(hwnd, ID_SET_WGETPATH, sizeof sz, sz);
    memcpy(es.szWgetPath, sz, strlen(sz) + 1);
  } else {
    es.fUseWgetPath = 0;
  }
  es.fPassiveFtp = IsChecked(hwnd, ID_SET_PASSIVEFTP) ? 1 : 0;
}

void SettingsBrowse(HWND hwnd) {
  char szFile[CCHMAXPATH];
  if (ChooseFile(hwnd, "Specify location of wget.exe", "Select file", "*.exe", szFile))
    WinSetDlgItemText(hwnd, ID_SET_WGETPATH, szFile);
}

// Opens the licence the About box shows: GPL.txt of the start directory when
// it can be read (a regular file: a FIFO there would hold the dialog for
// good), else the copy the installation put in place under the prefix the
// program runs from (share/doc/quillmark/GPL.txt beside its bin/). Null when
// neither can be read.
FILE* OpenLicence() {
  if (RUNSTATE.szStartDir[0]) {  // no start directory known: no "/GPL.txt"
    std::string path = std::string(RUNSTATE.szStartDir) + "/GPL.txt";
    if (FILE* f = PmOpenFile(path.c_str(), "r")) return f;
  }
  char szProgram[CCHMAXPATH];
  if (DosQueryProgramPath(szProgram, sizeof szProgram) != NO_ERROR) return nullptr;
  std::string dir = szProgram;
  dir.erase(dir.find_last_of('/') + 1);
  return PmOpenFile((dir + QUILLMARK_LICENCE_FROM_PROGRAM).c_str(), "r");
}

// The licence text, at most kLicenceMaxBytes of it (cut where a character
// ends); bytes that end a text are left out. False when there is no such file.
bool ReadLicence(std::string* pText) {
  FILE* f = OpenLicence();
  if (!f) return false;
  // A few bytes beyond the limit show whether the cut halves a character.
  const size_t cbRead = kLicenceMaxBytes + 4;
  char buf[4096];
  size_t n;
  while (pText->size() < cbRead &&
         (n = fread(buf, 1, std::min(sizeof buf, cbRead - pText->size()), f)) > 0) {
    for (size_t i = 0; i < n; i++)
      if (buf[i] != '\0') pText->push_back(buf[i]);
  }
  pText->resize(PmTextFit(pText->c_str(), kLicenceMaxBytes));
  bool ok = !ferror(f);
  fclose(f);
  return ok;
}

MRESULT AboutInit(HWND hwnd) {
  HWND hwndList = WinWindowFromID(hwnd, ID_AB_CREDITS);
  WinEnableWindowUpdate(hwndList, FALSE);
  for (const char* const* ppsz = apszCredits; *ppsz; ppsz++)
    WinSendMsg(hwndList, LM_INSERTITEM, MPFROMLONG(LIT_END), MPFROMP(*ppsz));
  WinEnableWindowUpdate(hwndList, TRUE);

  std::string text;
  if (ReadLicence(&text)) {
    HWND hwndMle = WinWindowFromID(hwnd, ID_AB_LICENCE);
    WinSetWindowText(hwndMle, "");
    WinSendMsg(hwndMle, MLM_INSERT, MPFROMP(text.c_str()), nullptr);
    WinSendMsg(hwndMle, MLM_SETFIRSTCHAR, MPFROMLONG(0), nullptr);
    WinSendMsg(hwndMle, MLM_SETSEL, MPFROMLONG(0), MPFROMLONG(0));
  }
  SetProgramIcon(hwnd);
  return nullptr;
}

}  // namespace

BOOL IsChecked(HWND hwnd, ULONG id) {
  return LONGFROMMR(WinSendDlgItemMsg(hwnd, id, BM_QUERYCHECK, nullptr, nullptr)) ? TRUE : FALSE;
}

void SetCheck(HWND hwnd, ULONG id, BOOL fCheck) {
  WinSendDlgItemMsg(hwnd, id, BM_SETCHECK, MPFROMLONG(fCheck ? 1 : 0), nullptr);
}

BOOL ChooseFile(HWND hwndOwner, PCSZ pszTitle, PCSZ pszOKButton, PCSZ pszPatterns, char* pszFile) {
  FILEDLG fild = {};
  fild.cbSize = sizeof fild;
  fild.fl = FDS_OPEN_DIALOG | FDS_CENTER;
  fild.pszTitle = pszTitle;
  fild.pszOKButton = pszOKButton;
  snprintf(fild.szFullFile, sizeof fild.szFullFile, "%s", pszPatterns);
  WinFileDlg(HWND_DESKTOP, hwndOwner, &fild);
  if (fild.lReturn != DID_OK) return FALSE;
  memcpy(pszFile, fild.szFullFile, sizeof fild.szFullFile);
  return TRUE;
}

MRESULT SettingsDialogProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG:
      return SettingsInit(hwnd);
    case WM_CONTROL: {
      USHORT id = SHORT1FROMMP(mp1), code = SHORT2FROMMP(mp1);
      if (code == BN_CLICKED || code == BN_DBLCLICKED) {
        if (id == ID_SET_AUTOSTART) {
          Enable(hwnd, ID_SET_SECONDS, IsChecked(hwnd, ID_SET_AUTOSTART));
        } else if (id == ID_SET_USEWGETPATH) {
          BOOL f = IsChecked(hwnd, ID_SET_USEWGETPATH);
          Enable(hwnd, ID_SET_WGETPATH, f);
          Enable(hwnd, ID_SET_BROWSE, f);
        }
      }
      break;
    }
    case WM_COMMAND:
      if (SHORT1FROMMP(mp1) == DID_OK) SettingsSave(hwnd);
      if (SHORT1FROMMP(mp1) == ID_SET_BROWSE) {
        SettingsBrowse(hwnd);
        return nullptr;
      }
      break;
    default:
      break;
  }
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

MRESULT AboutDialogProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_INITDLG) return AboutInit(hwnd);
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

void RunSettingsDialog(HWND hwndOwner) {
  WinDlgBox(HWND_DESKTOP, hwndOwner, SettingsDialogProc, 0, DLG_SETTINGS, nullptr);
}

void RunAboutDialog(HWND hwndOwner) {
  WinDlgBox(HWND_DESKTOP, hwndOwner, AboutDialogProc, 0, DLG_ABOUT, nullptr);
}
