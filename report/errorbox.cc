/*
 * Shows one failure text in a modal message box over the desktop.
 */
#include "report/errorbox.h"

#include "platform/pm.h"

void ShowErrorBox(const char* pszText) {
  WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, pszText, "Fehler !!!", 64,
                MB_OK | MB_NOICON | MB_APPLMODAL | MB_MOVEABLE);
}
