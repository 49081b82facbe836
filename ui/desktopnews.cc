#include "ui/desktopnews.h"

#include <string>

#include "core/ids.h"
#include "core/runstate.h"

namespace {

// How often the window looks whether a session that showed an error is over.
const ULONG kWatchMs = 250;

// The session whose end is awaited or was told: its downloader, and the error
// shown during it, as the Status page showed it. Main thread only.
struct SessionEnd {
  PID pid = 0;
  bool fTold = false;
  bool fError = false;
  std::string error;
  bool fWatching = false;
};
SessionEnd g_end;
// RUNSTATE.fFailed when the last end was told: a failure recorded since
// belongs to this session.
int32_t g_fFailedWhenTold = 0;

HWND Status() { return RUNSTATE.hwndStatus.load(); }

std::string StatusLineText() {
  char sz[256];
  WinQueryDlgItemText(Status(), ID_ST_STATUSLINE, sizeof sz, sz);
  return sz;
}

bool OutOfSight() { return WinQueryActiveWindow(HWND_DESKTOP) != RUNSTATE.hwndFrame.load(); }

// Over once the parser says so or the session's downloader has ended: an
// error inside a list leaves it at work on the next file.
bool SessionOver() {
  if (RUNSTATE.fSessionOver.load()) return true;
  return g_end.pid <= 0 || DosQueryChildEnded(g_end.pid, nullptr);
}

void StopWatching(HWND hwndClient) {
  if (!g_end.fWatching) return;
  WinStopTimer(RUNSTATE.hab.load(), hwndClient, ID_TIMER_ENDWATCH);
  g_end.fWatching = false;
}

void Tell(HWND hwndClient) {
  StopWatching(hwndClient);
  g_end.fTold = true;
  int32_t fFailedNow = RUNSTATE.fFailed.load();
  bool fFailed = g_end.fError || (fFailedNow && !g_fFailedWhenTold);
  g_fFailedWhenTold = fFailedNow;
  PmSetTaskProgress(-1);
  // A window that closes itself now leaves nobody to answer an action, and
  // one that was in front vanishes: either way the user is told.
  bool fClosing =
      LONGFROMMR(WinSendDlgItemMsg(Status(), ID_ST_AUTOCLOSE, BM_QUERYCHECK, nullptr, nullptr));
  if (!fClosing && !OutOfSight()) return;
  char szName[256];
  RUNSTATE.szFile.Get(szName, sizeof szName);
  if (!szName[0]) RUNSTATE.szUrl.Get(szName, sizeof szName);
  std::string body = szName;
  if (fFailed) body += "\n" + (g_end.error.empty() ? StatusLineText() : g_end.error);
  // What the Status page's buttons do.
  static const PMNOTIFYACTION kActions[] = {
      {"Open file", WM_COMMAND, MPFROMSHORT(ID_ST_OPENFILE), MPFROM2SHORT(CMDSRC_OTHER, FALSE)},
      {"Reveal location", WM_COMMAND, MPFROMSHORT(ID_ST_REVEAL), MPFROM2SHORT(CMDSRC_OTHER, FALSE)},
  };
  PmNotify(fFailed ? "Download failed" : "Download finished", body.c_str(), Status(),
           fClosing ? nullptr : kActions, fClosing ? 0 : 2);
}

}  // namespace

void TellDownloadEnded(HWND hwndClient) {
  PID pid = RUNSTATE.pidWget.load();
  if (pid != g_end.pid) {
    StopWatching(hwndClient);
    g_end = SessionEnd{};
    g_end.pid = pid;
  }
  // The clock reports only a session that is over; an error reports itself
  // when it is shown.
  if (!RUNSTATE.fSessionOver.load()) {
    g_end.fError = true;
    g_end.error = StatusLineText();
    if (OutOfSight()) PmSetTaskUrgent(TRUE);
  }
  if (g_end.fTold) return;
  if (SessionOver()) {
    Tell(hwndClient);
  } else if (!g_end.fWatching) {
    WinStartTimer(RUNSTATE.hab.load(), hwndClient, ID_TIMER_ENDWATCH, kWatchMs);
    g_end.fWatching = true;
  }
}

void TellDownloadEndedTimer(HWND hwndClient, ULONG idTimer) {
  if (idTimer != ID_TIMER_ENDWATCH) return;
  PID pid = RUNSTATE.pidWget.load();
  // A new start, or the user stopped this one: no end to tell.
  if (pid != g_end.pid || RUNSTATE.pidStopped.load() == pid) {
    StopWatching(hwndClient);
    return;
  }
  if (SessionOver()) Tell(hwndClient);
}
