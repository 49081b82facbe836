// dialogs.h: the modal dialogs the menu and the URL dialog open: Settings
// (template 301), which edits RUNSTATE's two settings records in memory (they
// reach the profile when start-up or shut-down stores them), and About
// (template 302) with the credits and the licence text: "GPL.txt" of the
// start directory, else the one installed with the program. Each runs
// modally with the desktop as parent and the given owner and returns when it
// is closed. Main thread.
#pragma once

#include <cstddef>

#include "platform/pm.h"

void RunSettingsDialog(HWND hwndOwner);
void RunAboutDialog(HWND hwndOwner);

// An open file dialog, centred, with the desktop as parent: TRUE with the
// chosen full path in pszFile (CCHMAXPATH bytes) when the user chose a file.
BOOL ChooseFile(HWND hwndOwner, PCSZ pszTitle, PCSZ pszOKButton, PCSZ pszPatterns, char* pszFile);

// The check mark of a dialog's check box, read and set.
BOOL IsChecked(HWND hwndDlg, ULONG id);
void SetCheck(HWND hwndDlg, ULONG id, BOOL fCheck);

MRESULT SettingsDialogProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT AboutDialogProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// The About dialog shows at most this much of the licence file: a huge or
// binary file shows its first part.
const size_t kLicenceMaxBytes = 256 * 1024;
