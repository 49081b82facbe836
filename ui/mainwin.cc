#include "ui/mainwin.h"

#include <cstdio>

#include "core/ids.h"
#include "core/runstate.h"
#include "engine/downloader.h"
#include "report/events.h"
#include "ui/dialogs.h"
#include "ui/resources.h"
#include "ui/statuspage.h"

namespace {

const char kClassName[] = "Tavrek's Quillmark";
const char kTitle[] = "Tavrek's Quillmark 0.31";
const ULONG kPageStyle = BKA_MAJOR | BKA_AUTOPAGESIZE | BKA_STATUSTEXTON;

void SendToStatusPage(USHORT cmd) {
  WinSendMsg(RUNSTATE.hwndStatus.load(), WM_COMMAND, MPFROMSHORT(cmd),
             MPFROM2SHORT(CMDSRC_OTHER, FALSE));
}

void PostQuit(HMQ hmq) {
  if (hmq) WinPostQueueMsg(hmq, WM_QUIT, nullptr, nullptr);
}

MRESULT OnCreate(HWND hwnd) {
  // 1. The notebook fills the client.
  HWND hwndNb = WinCreateWindow(hwnd, WC_NOTEBOOK, nullptr,
                                WS_GROUP | BKS_TABBEDDIALOG | BKS_MAJORTABRIGHT | BKS_BACKPAGESBR,
                                0, 0, 384, 209, hwnd, 0, ID_NOTEBOOK, nullptr, nullptr);
  RUNSTATE.hwndNotebook = hwndNb;

  // 2., 3. The Status page, then the Console page.
  ULONG idStatus = LONGFROMMR(
      WinSendMsg(hwndNb, BKM_INSERTPAGE, nullptr, MPFROM2SHORT(kPageStyle, BKA_LAST)));
  RUNSTATE.idStatusPage = idStatus;
  char szStarted[64];
  snprintf(szStarted, sizeof szStarted, "Started at %i:%i:%i o'clock", RUNSTATE.dtStart.hours,
           RUNSTATE.dtStart.minutes, RUNSTATE.dtStart.seconds);
  WinSendMsg(hwndNb, BKM_SETSTATUSLINETEXT, MPFROMLONG(idStatus), MPFROMP(szStarted));
  WinSendMsg(hwndNb, BKM_SETTABTEXT, MPFROMLONG(idStatus), MPFROMP("Status"));
  ULONG idConsole = LONGFROMMR(
      WinSendMsg(hwndNb, BKM_INSERTPAGE, nullptr, MPFROM2SHORT(kPageStyle, BKA_LAST)));
  RUNSTATE.idConsolePage = idConsole;
  WinSendMsg(hwndNb, BKM_SETTABTEXT, MPFROMLONG(idConsole), MPFROMP("Console"));
  WinSendMsg(hwndNb, BKM_SETSTATUSLINETEXT, MPFROMLONG(idConsole), MPFROMP("Console"));

  // 4. The page windows.
  HWND hwndStatus = WinLoadDlg(hwndNb, hwnd, StatusPageProc, 0, DLG_STATUS, nullptr);
  HWND hwndConsole = WinLoadDlg(hwndNb, hwnd, StatusPageProc, 0, DLG_CONSOLE, nullptr);
  RUNSTATE.hwndStatus = hwndStatus;
  RUNSTATE.hwndConsole = hwndConsole;

  // 5. The notebook takes the Status page's size; 6. the pages go in.
  SWP swp;
  WinQueryWindowPos(hwndStatus, &swp);
  WinSetWindowPos(hwndNb, 0, 0, 0, swp.cx, swp.cy, SWP_SIZE);
  WinSendMsg(hwndNb, BKM_SETPAGEWINDOWHWND, MPFROMLONG(idStatus), MPFROMLONG(hwndStatus));
  WinSendMsg(hwndNb, BKM_SETPAGEWINDOWHWND, MPFROMLONG(idConsole), MPFROMLONG(hwndConsole));

  // 7. Both mailboxes exist before the workers start.
  RUNSTATE.hwndFrame = WinQueryWindow(hwnd, QW_PARENT);
  StartWorkers();

  // 8.
  if (!RUNSTATE.fOptNoAutoClose &&
      (RUNSTATE.fOptAutoClose || RUNSTATE.runtimeSettings.fAutoClose))
    WinSendDlgItemMsg(hwndStatus, ID_ST_AUTOCLOSE, BM_SETCHECK, MPFROMLONG(1), nullptr);

  // 9., 10.
  WinSetWindowPos(hwnd, 0, 0, 0, swp.cx, swp.cy, SWP_SIZE);
  WinShowWindow(hwndNb, TRUE);
  WinShowWindow(hwnd, TRUE);
  return nullptr;
}

MRESULT OnCommand(HWND hwnd, USHORT cmd) {
  switch (cmd) {
    case CMD_SETTINGS:
      RunSettingsDialog(hwnd);
      break;
    case CMD_QUIT:
      WinSendMsg(hwnd, WM_CLOSE, nullptr, nullptr);
      break;
    case CMD_PAUSERESUME:
      // Visible counts the parents: with the Console page on top, Pause.
      if (WinIsWindowVisible(WinWindowFromID(RUNSTATE.hwndStatus.load(), ID_ST_RESUME)))
        SendToStatusPage(ID_ST_RESUME);
      else
        SendToStatusPage(ID_ST_PAUSE);
      break;
    case CMD_WINDOWDETAIL:
      SendToStatusPage(CMD_TOGGLEVIEW);
      break;
    case CMD_RECONNECT:
      SendToStatusPage(ID_ST_RECONNECT);
      break;
    case CMD_RETRANSFER:
      SendToStatusPage(ID_ST_RETRANSFER);
      break;
    case CMD_OPENFILE:
      SendToStatusPage(ID_ST_OPENFILE);
      break;
    case CMD_REVEAL:
      SendToStatusPage(ID_ST_REVEAL);
      break;
    case CMD_ABOUT:
      RunAboutDialog(hwnd);
      break;
    default:
      break;
  }
  return nullptr;
}

MRESULT OnDownloadEnded(HWND hwnd) {
  HWND hwndStatus = RUNSTATE.hwndStatus.load();
  if (LONGFROMMR(WinSendDlgItemMsg(hwndStatus, ID_ST_AUTOCLOSE, BM_QUERYCHECK, nullptr, nullptr))) {
    PostStatusEvent(QM_INFO_QUITTING, "Tavrek's Quillmark is quitting");
    WinPostMsg(hwnd, WM_CLOSE, nullptr, nullptr);
  }
  WinShowWindow(WinWindowFromID(hwndStatus, ID_ST_RESUME), TRUE);
  WinShowWindow(WinWindowFromID(hwndStatus, ID_ST_PAUSE), FALSE);
  return nullptr;
}

MRESULT OnClose(HWND hwnd) {
  HWND hwndFrame = RUNSTATE.hwndFrame.load();
  HWND hwndConsole = RUNSTATE.hwndConsole.load();
  PostQuit(hwndFrame ? WinQueryWindowULong(hwndFrame, QWL_USER) : 0);
  PostQuit(hwndConsole ? WinQueryWindowULong(hwndConsole, QWL_USER) : 0);
  PostQuit(RUNSTATE.hmqStatusPipe.load());
  // The main thread's own queue: the message loop of start-up ends.
  WinPostMsg(hwnd, WM_QUIT, nullptr, nullptr);
  return nullptr;
}

}  // namespace

BOOL CreateMainWindow() {
  HAB hab = RUNSTATE.hab.load();
  RegisterResources();
  // 1.
  if (!WinRegisterClass(hab, kClassName, MainClientProc, CS_SIZEREDRAW, 0)) return FALSE;
  // 2. The client's WM_CREATE builds the pages and starts the workers.
  ULONG fl = FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_MINBUTTON | FCF_DLGBORDER |
             FCF_ACCELTABLE | FCF_DBE_APPSTAT;
  HWND hwndClient = 0;
  HWND hwndFrame = WinCreateStdWindow(HWND_DESKTOP, 0, &fl, kClassName, kTitle, 0, 0, ID_RESOURCE,
                                      &hwndClient);
  if (!hwndFrame) return FALSE;
  RUNSTATE.hwndFrame = hwndFrame;
  // 3., 4.
  WinSendMsg(hwndFrame, WM_SETICON, MPFROMLONG(WinLoadPointer(HWND_DESKTOP, 0, ID_RESOURCE)),
             nullptr);
  TrimSystemMenu(hwndFrame);
  // 5. First the notebook's size; 6. the caption measured at that size.
  SWP swp;
  WinQueryWindowPos(RUNSTATE.hwndNotebook.load(), &swp);
  LONG cxNb = swp.cx, cyNb = swp.cy;
  WinSetWindowPos(hwndFrame, 0, 0, 0, cxNb, cyNb, SWP_SIZE);
  SWP swpTitle = {}, swpMenu = {};
  WinQueryWindowPos(WinWindowFromID(hwndFrame, FID_TITLEBAR), &swpTitle);
  WinQueryWindowPos(WinWindowFromID(hwndFrame, FID_MENU), &swpMenu);
  LONG cyCaption = swpTitle.cy + swpMenu.cy;
  if (cyCaption > 40) RUNSTATE.fTallCaption = 1;
  // 7., 8.
  WinSetWindowPos(hwndFrame, 0, 0, 0, cxNb + 2, cyNb + cyCaption + 8, SWP_SIZE);
  SWP swpTask;
  WinQueryTaskSizePos(hab, 0, &swpTask);
  // 9. Two toggles give the large view, one the small; the first measures.
  if (RUNSTATE.runtimeSettings.fLargeWindow) SendToStatusPage(CMD_TOGGLEVIEW);
  SendToStatusPage(CMD_TOGGLEVIEW);
  // 10.
  WinSetWindowPos(hwndFrame, 0, swpTask.x, swpTask.y, 0, 0, SWP_MOVE | SWP_SHOW | SWP_ACTIVATE);
  // 11. White Courier on black.
  HWND hwndText = WinWindowFromID(RUNSTATE.hwndConsole.load(), ID_CONSOLE_TEXT);
  FATTRS fat = {};
  fat.usRecordLength = sizeof fat;
  fat.lMatch = 1;
  snprintf(fat.szFacename, sizeof fat.szFacename, "Courier");
  fat.lMaxBaselineExt = 8;
  WinSendMsg(hwndText, MLM_SETFONT, MPFROMP(&fat), nullptr);
  WinSendMsg(hwndText, MLM_SETBACKCOLOR, MPFROMLONG(CLR_NEUTRAL), nullptr);
  WinSendMsg(hwndText, MLM_SETTEXTCOLOR, MPFROMLONG(CLR_BACKGROUND), nullptr);
  // 12.
  HWND hwndStatus = RUNSTATE.hwndStatus.load();
  for (ULONG id : {ID_ST_URL, ID_ST_STATUSLINE, ID_ST_FILE})
    WinSendDlgItemMsg(hwndStatus, id, EM_SETTEXTLIMIT, MPFROMSHORT(255), nullptr);
  return TRUE;
}

MRESULT MainClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_CREATE:
      return OnCreate(hwnd);
    case WM_COMMAND:
      return OnCommand(hwnd, SHORT1FROMMP(mp1));
    case WM_PAINT: {
      RECTL rcl;
      HPS hps = WinBeginPaint(hwnd, 0, &rcl);
      WinFillRect(hps, &rcl, CLR_PALEGRAY);
      WinEndPaint(hps);
      return nullptr;
    }
    case WM_CLOSE:
      return OnClose(hwnd);
    case UM_DOWNLOADENDED:
      return OnDownloadEnded(hwnd);
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

namespace {

// Moves a window by (dx, dy), right and up when *pfNudged is clear, left and
// down when it is set, and flips the flag.
void Nudge(HWND hwnd, int32_t* pfNudged, LONG dx, LONG dy) {
  SWP swp;
  WinQueryWindowPos(hwnd, &swp);
  LONG sign = *pfNudged ? -1 : 1;
  WinSetWindowPos(hwnd, 0, swp.x + sign * dx, swp.y + sign * dy, 0, 0, SWP_MOVE);
  *pfNudged = !*pfNudged;
}

}  // namespace

void NudgeFrame(LONG dx, LONG dy) { Nudge(RUNSTATE.hwndFrame.load(), &RUNSTATE.fFrameNudged, dx, dy); }

void NudgeNotebook(LONG dx, LONG dy) {
  Nudge(RUNSTATE.hwndNotebook.load(), &RUNSTATE.fNotebookNudged, dx, dy);
}

void ToggleView() {
  HWND hwndFrame = RUNSTATE.hwndFrame.load();
  HWND hwndStatus = RUNSTATE.hwndStatus.load();
  HWND hwndSmall = WinWindowFromID(hwndStatus, ID_ST_SMALL);
  // 1.
  WinShowWindow(hwndFrame, FALSE);
  // 2. The deltas are measured once, at the first toggle.
  if (RUNSTATE.cxViewDelta == 0) {
    SWP swpButton;
    WinQueryWindowPos(WinWindowFromID(hwndStatus, ID_ST_CANCELQUIT), &swpButton);
    LONG yButton = swpButton.y;
    if (RUNSTATE.fTallCaption) {
      RUNSTATE.cxViewDelta = 41;
      RUNSTATE.cyViewDelta = yButton + 53;
    } else {
      RUNSTATE.cxViewDelta = 21;
      RUNSTATE.cyViewDelta = yButton + 41;
    }
  }
  // 3., 4.
  if (!RUNSTATE.hwndMenu) RUNSTATE.hwndMenu = WinWindowFromID(hwndFrame, FID_MENU);
  SWP swp;
  WinQueryWindowPos(hwndFrame, &swp);
  LONG cx = swp.cx, cy = swp.cy;
  if (RUNSTATE.fLargeView) {
    // 5. Small: the menu bar goes to the object window; the accelerators stay.
    RUNSTATE.fLargeView = 0;
    NudgeFrame(11, 12);
    cx -= RUNSTATE.cxViewDelta;
    cy -= RUNSTATE.cyViewDelta;
    if (!LONGFROMMR(WinSendMsg(hwndSmall, BM_QUERYCHECK, nullptr, nullptr)))
      WinSendMsg(hwndSmall, BM_SETCHECK, MPFROMLONG(1), nullptr);
    WinSetParent(RUNSTATE.hwndMenu, HWND_OBJECT, FALSE);
  } else {
    // 6. Large: the menu bar comes back.
    RUNSTATE.fLargeView = 1;
    cx += RUNSTATE.cxViewDelta;
    cy += RUNSTATE.cyViewDelta;
    NudgeFrame(12, 12);
    if (LONGFROMMR(WinSendMsg(hwndSmall, BM_QUERYCHECK, nullptr, nullptr)))
      WinSendMsg(hwndSmall, BM_SETCHECK, MPFROMLONG(0), nullptr);
    WinSetParent(RUNSTATE.hwndMenu, hwndFrame, TRUE);
  }
  // 7. The lower-left corner stays where the nudge put it.
  WinSetWindowPos(hwndFrame, 0, 0, 0, cx, cy, SWP_SIZE);
  // 8., 9., 10.
  WinSendMsg(hwndFrame, WM_UPDATEFRAME, MPFROMLONG(FCF_MENU | FCF_ACCELTABLE), nullptr);
  NudgeNotebook(12, 12);
  WinShowWindow(hwndFrame, TRUE);
  WinSetFocus(HWND_DESKTOP, RUNSTATE.hwndNotebook.load());
}

void TrimSystemMenu(HWND hwnd) {
  HWND hwndSys = WinWindowFromID(hwnd, FID_SYSMENU);
  MENUITEM mi = {};
  WinSendMsg(hwndSys, MM_QUERYITEM, MPFROM2SHORT(SC_SYSMENU, FALSE), MPFROMP(&mi));
  HWND hwndPull = mi.hwndSubMenu;
  LONG n = (LONG)LONGFROMMR(WinSendMsg(hwndPull, MM_QUERYITEMCOUNT, nullptr, nullptr));
  LONG pos = 0;
  for (LONG i = 0; i < n; i++) {
    USHORT id = SHORT1FROMMR(WinSendMsg(hwndPull, MM_ITEMIDFROMPOSITION, MPFROMLONG(pos), nullptr));
    if (id == SC_MOVE || id == SC_CLOSE)
      pos++;
    else
      WinSendMsg(hwndPull, MM_DELETEITEM, MPFROM2SHORT(id, TRUE), nullptr);
  }
}
