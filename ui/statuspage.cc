#include "ui/statuspage.h"

#include "core/ids.h"
#include "core/runstate.h"
#include "ui/mainwin.h"

MRESULT StatusPageProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG:
      WinShowWindow(WinWindowFromID(hwnd, ID_ST_RESUME), FALSE);
      WinSetFocus(HWND_DESKTOP, WinWindowFromID(hwnd, ID_ST_RECONNECT));
      return nullptr;
    case WM_COMMAND:
      // Every other id, Enter's and Esc's among them, is ignored: the page
      // never dismisses itself.
      switch (SHORT1FROMMP(mp1)) {
        case CMD_TOGGLEVIEW:
          ToggleView();
          break;
        default:
          break;
      }
      return nullptr;
    case WM_CONTROL:
      if (SHORT1FROMMP(mp1) == ID_ST_SMALL)
        WinSendMsg(RUNSTATE.hwndStatus.load(), WM_COMMAND, MPFROMSHORT(CMD_TOGGLEVIEW),
                   MPFROM2SHORT(CMDSRC_OTHER, FALSE));
      return nullptr;
    default:
      return WinDefDlgProc(hwnd, msg, mp1, mp2);
  }
}
