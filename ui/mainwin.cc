#include "ui/mainwin.h"

#include <cstdio>

#include "core/ids.h"
#include "core/runstate.h"
#include "core/version.h"
#include "engine/downloader.h"
#include "report/downloadbus.h"
#include "report/events.h"
#include "ui/desktopnews.h"
#include "ui/dialogs.h"
#include "ui/resources.h"
#include "ui/statuspage.h"

namespace {

const char kClassName[] = "Tavrek's Quillmark";
const char kTitle[] = QUILLMARK_TITLE;
const ULONG kPageStyle = BKA_MAJOR | BKA_AUTOPAGESIZE | BKA_STATUSTEXTON;

// The notebook's size at creation, before it takes the Status page's size.
const LONG kcxNotebookAtCreate = 384;
const LONG kcyNotebookAtCreate = 209;
// Title bar plus menu bar higher than this (pixels) make a tall caption,
// which gives the small view larger deltas.
const LONG kcyTallCaption = 40;
// What the frame adds to the notebook's size besides its caption: its borders.
const LONG kcxFrameAroundNotebook = 2;
const LONG kcyFrameAroundNotebook = 8;
// How much smaller the small view is than the large one, with a tall caption
// and without: the width loses a right margin; the height loses, at the top,
// the Cancel&Quit button's distance from the page's lower edge plus the menu
// bar and margins given here.
const LONG kcxViewDeltaTall = 41;
const LONG kcyViewDeltaAboveButtonTall = 53;
const LONG kcxViewDelta = 21;
const LONG kcyViewDeltaAboveButton = 41;
// The view toggle moves the frame and the notebook a little, in alternating
// directions, so that the small view shows the lower part of the Status page
// without its left and bottom margins. Going small the frame moves 11 right
// and 12 up, going large 12 back: each small-and-large pair leaves it one
// pixel to the left.
const LONG kcxFrameNudgeToSmall = 11;
const LONG kcxFrameNudgeToLarge = 12;
const LONG kcyFrameNudge = 12;
const LONG kNotebookNudge = 12;

void SendToStatusPage(USHORT cmd) {
  WinSendMsg(RUNSTATE.hwndStatus.load(), WM_COMMAND, MPFROMSHORT(cmd),
             MPFROM2SHORT(CMDSRC_OTHER, FALSE));
}

void PostQuit(HMQ hmq) {
  if (hmq) WinPostQueueMsg(hmq, WM_QUIT, nullptr, nullptr);
}

MRESULT OnCreate(HWND hwnd) {
  // The notebook fills the client.
  HWND hwndNb = WinCreateWindow(
      hwnd, WC_NOTEBOOK, nullptr, WS_GROUP | BKS_TABBEDDIALOG | BKS_MAJORTABRIGHT | BKS_BACKPAGESBR,
      0, 0, kcxNotebookAtCreate, kcyNotebookAtCreate, hwnd, 0, ID_NOTEBOOK, nullptr, nullptr);
  RUNSTATE.hwndNotebook = hwndNb;

  // The Status page, then the Console page: the tabs in that order.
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

  // The page windows, from their templates.
  HWND hwndStatus = WinLoadDlg(hwndNb, hwnd, StatusPageProc, 0, DLG_STATUS, nullptr);
  HWND hwndConsole = WinLoadDlg(hwndNb, hwnd, StatusPageProc, 0, DLG_CONSOLE, nullptr);
  RUNSTATE.hwndStatus = hwndStatus;
  RUNSTATE.hwndConsole = hwndConsole;

  // The notebook takes the Status page's size; then the pages go in.
  SWP swp;
  WinQueryWindowPos(hwndStatus, &swp);
  WinSetWindowPos(hwndNb, 0, 0, 0, swp.cx, swp.cy, SWP_SIZE);
  WinSendMsg(hwndNb, BKM_SETPAGEWINDOWHWND, MPFROMLONG(idStatus), MPFROMLONG(hwndStatus));
  WinSendMsg(hwndNb, BKM_SETPAGEWINDOWHWND, MPFROMLONG(idConsole), MPFROMLONG(hwndConsole));

  // Both mailboxes (the frame for the clock, the Console page for the parser)
  // exist before the workers start and publish their queues there.
  RUNSTATE.hwndFrame = WinQueryWindow(hwnd, QW_PARENT);
  NoteDownloadPhase(PHASE_RUNNING);
  StartWorkers();
  // The transfer commands of the session bus come to the Status page.
  SetBusCommandWindow(hwndStatus);

  // AutoClose starts checked when "-acl" or the setting asks for it and
  // "-acl-" does not forbid it.
  if (!RUNSTATE.fOptNoAutoClose &&
      (RUNSTATE.fOptAutoClose || RUNSTATE.runtimeSettings.fAutoClose))
    WinSendDlgItemMsg(hwndStatus, ID_ST_AUTOCLOSE, BM_SETCHECK, MPFROMLONG(1), nullptr);

  // The client takes the notebook's size; both are shown (the frame itself
  // is shown once it is placed).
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
  ShowInPlaceOf(hwndStatus, ID_ST_RESUME, ID_ST_PAUSE);
  // The end is a change of state: a screen reader hears it without the wait
  // that paces the status text while it has the focus.
  PmTellTextNow(WinWindowFromID(hwndStatus, ID_ST_STATUSLINE));
  NoteDownloadPhase(PHASE_ENDED);
  TellDownloadEnded(hwnd);
  return nullptr;
}

MRESULT OnClose(HWND hwnd) {
  // The session bus takes no more commands.
  NoteDownloadPhase(PHASE_CLOSING);
  SetBusCommandWindow(0);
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
  if (!WinRegisterClass(hab, kClassName, MainClientProc, CS_SIZEREDRAW, 0)) return FALSE;
  // The frame starts hidden; the client's WM_CREATE builds the pages and starts the workers.
  ULONG fl = FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_MINBUTTON | FCF_DLGBORDER |
             FCF_ACCELTABLE | FCF_DBE_APPSTAT;
  HWND hwndClient = 0;
  HWND hwndFrame = WinCreateStdWindow(HWND_DESKTOP, 0, &fl, kClassName, kTitle, 0, 0, ID_RESOURCE,
                                      &hwndClient);
  if (!hwndFrame) return FALSE;
  RUNSTATE.hwndFrame = hwndFrame;
  // The program icon; the system menu keeps only Move and Close.
  WinSendMsg(hwndFrame, WM_SETICON, MPFROMLONG(WinLoadPointer(HWND_DESKTOP, 0, ID_RESOURCE)),
             nullptr);
  TrimSystemMenu(hwndFrame);
  // First the notebook's size; then the caption, measured at that size.
  SWP swp;
  WinQueryWindowPos(RUNSTATE.hwndNotebook.load(), &swp);
  LONG cxNb = swp.cx, cyNb = swp.cy;
  WinSetWindowPos(hwndFrame, 0, 0, 0, cxNb, cyNb, SWP_SIZE);
  SWP swpTitle = {}, swpMenu = {};
  WinQueryWindowPos(WinWindowFromID(hwndFrame, FID_TITLEBAR), &swpTitle);
  WinQueryWindowPos(WinWindowFromID(hwndFrame, FID_MENU), &swpMenu);
  LONG cyCaption = swpTitle.cy + swpMenu.cy;
  if (cyCaption > kcyTallCaption) RUNSTATE.fTallCaption = 1;
  // The frame holds the notebook under its caption; it goes where the desktop
  // puts a new task window.
  WinSetWindowPos(hwndFrame, 0, 0, 0, cxNb + kcxFrameAroundNotebook,
                  cyNb + cyCaption + kcyFrameAroundNotebook, SWP_SIZE);
  SWP swpTask;
  WinQueryTaskSizePos(hab, 0, &swpTask);
  // Two toggles give the large view, one the small; the first measures.
  if (RUNSTATE.runtimeSettings.fLargeWindow) SendToStatusPage(CMD_TOGGLEVIEW);
  SendToStatusPage(CMD_TOGGLEVIEW);
  // Placed at the proposed position, keeping its size, and shown.
  WinSetWindowPos(hwndFrame, 0, swpTask.x, swpTask.y, 0, 0, SWP_MOVE | SWP_SHOW | SWP_ACTIVATE);
  // The Console text: white Courier on black.
  HWND hwndText = WinWindowFromID(RUNSTATE.hwndConsole.load(), ID_CONSOLE_TEXT);
  FATTRS fat = {};
  fat.usRecordLength = sizeof fat;
  fat.lMatch = 1;
  snprintf(fat.szFacename, sizeof fat.szFacename, "Courier");
  fat.lMaxBaselineExt = 8;
  WinSendMsg(hwndText, MLM_SETFONT, MPFROMP(&fat), nullptr);
  WinSendMsg(hwndText, MLM_SETBACKCOLOR, MPFROMLONG(CLR_NEUTRAL), nullptr);
  WinSendMsg(hwndText, MLM_SETTEXTCOLOR, MPFROMLONG(CLR_BACKGROUND), nullptr);
  // The Status page's entry fields hold up to 255 bytes.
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
    case WM_TIMER:
      TellDownloadEndedTimer(hwnd, SHORT1FROMMP(mp1));
      return nullptr;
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

namespace {

// The deltas were drawn for the menu bar, notebook status line and dialog
// units of another desktop. Where this desktop's would put the top edge of the
// Status group above what the small view shows, the height delta gives way by
// as much, so that the group shows whole, its title and frame line with it.
// Measured in the large view: in the small view the client gains the menu
// bar's height and loses the delta, and the notebook sits one nudge lower.
LONG FitHeightDelta(HWND hwndFrame, HWND hwndStatus, LONG cyDelta) {
  SWP swpClient, swpMenu, swpNb, swpPage, swpGroup;
  WinQueryWindowPos(WinWindowFromID(hwndFrame, FID_CLIENT), &swpClient);
  WinQueryWindowPos(WinWindowFromID(hwndFrame, FID_MENU), &swpMenu);
  WinQueryWindowPos(RUNSTATE.hwndNotebook.load(), &swpNb);
  WinQueryWindowPos(hwndStatus, &swpPage);
  WinQueryWindowPos(WinWindowFromID(hwndStatus, ID_ST_GROUP), &swpGroup);
  LONG yVisibleTop = swpClient.cy + swpMenu.cy - cyDelta;
  LONG yGroupTop = swpNb.y - kNotebookNudge + swpPage.y + swpGroup.y + swpGroup.cy;
  return yGroupTop > yVisibleTop ? cyDelta - (yGroupTop - yVisibleTop) : cyDelta;
}

}  // namespace

void ToggleView() {
  HWND hwndFrame = RUNSTATE.hwndFrame.load();
  HWND hwndStatus = RUNSTATE.hwndStatus.load();
  HWND hwndSmall = WinWindowFromID(hwndStatus, ID_ST_SMALL);
  // Not drawn while it changes, so that no half-laid-out frame shows. It
  // stays on the screen: hidden and shown again, it would come back without
  // the desktop's keyboard focus.
  WinEnableWindowUpdate(hwndFrame, FALSE);
  // The deltas are measured once, at the first toggle.
  if (RUNSTATE.cxViewDelta == 0) {
    SWP swpButton;
    WinQueryWindowPos(WinWindowFromID(hwndStatus, ID_ST_CANCELQUIT), &swpButton);
    LONG yButton = swpButton.y;
    if (RUNSTATE.fTallCaption) {
      RUNSTATE.cxViewDelta = kcxViewDeltaTall;
      RUNSTATE.cyViewDelta = yButton + kcyViewDeltaAboveButtonTall;
    } else {
      RUNSTATE.cxViewDelta = kcxViewDelta;
      RUNSTATE.cyViewDelta = yButton + kcyViewDeltaAboveButton;
    }
    RUNSTATE.cyViewDelta = FitHeightDelta(hwndFrame, hwndStatus, RUNSTATE.cyViewDelta);
  }
  // The menu bar is looked up once: in the small view it is not the frame's.
  if (!RUNSTATE.hwndMenu) RUNSTATE.hwndMenu = WinWindowFromID(hwndFrame, FID_MENU);
  SWP swp;
  WinQueryWindowPos(hwndFrame, &swp);
  LONG cx = swp.cx, cy = swp.cy;
  if (RUNSTATE.fLargeView) {
    // Small: the menu bar goes to the object window; the accelerators stay.
    RUNSTATE.fLargeView = 0;
    NudgeFrame(kcxFrameNudgeToSmall, kcyFrameNudge);
    cx -= RUNSTATE.cxViewDelta;
    cy -= RUNSTATE.cyViewDelta;
    if (!LONGFROMMR(WinSendMsg(hwndSmall, BM_QUERYCHECK, nullptr, nullptr)))
      WinSendMsg(hwndSmall, BM_SETCHECK, MPFROMLONG(1), nullptr);
    WinSetParent(RUNSTATE.hwndMenu, HWND_OBJECT, FALSE);
  } else {
    // Large: the menu bar comes back.
    RUNSTATE.fLargeView = 1;
    cx += RUNSTATE.cxViewDelta;
    cy += RUNSTATE.cyViewDelta;
    NudgeFrame(kcxFrameNudgeToLarge, kcyFrameNudge);
    if (LONGFROMMR(WinSendMsg(hwndSmall, BM_QUERYCHECK, nullptr, nullptr)))
      WinSendMsg(hwndSmall, BM_SETCHECK, MPFROMLONG(0), nullptr);
    WinSetParent(RUNSTATE.hwndMenu, hwndFrame, TRUE);
  }
  // The lower-left corner stays where the nudge put it.
  WinSetWindowPos(hwndFrame, 0, 0, 0, cx, cy, SWP_SIZE);
  // The frame lays out its title bar, menu and client again; the notebook
  // moves inside it; the frame comes back with the keyboard on the notebook.
  WinSendMsg(hwndFrame, WM_UPDATEFRAME, MPFROMLONG(FCF_MENU | FCF_ACCELTABLE), nullptr);
  NudgeNotebook(kNotebookNudge, kNotebookNudge);
  WinEnableWindowUpdate(hwndFrame, TRUE);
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
