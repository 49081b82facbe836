#include "engine/clock.h"

#include <cstdio>

#include "core/ids.h"
#include "core/runstate.h"
#include "core/worker.h"
#include "engine/display.h"
#include "engine/formats.h"
#include "report/downloadbus.h"
#include "report/events.h"

namespace {

// Nothing comes back: the clock does not wait for the main thread.
void SetPageStatus(const char* pszText) {
  WinSendMsgTextNoWait(RUNSTATE.hwndNotebook.load(), BKM_SETSTATUSLINETEXT,
                       MPFROMLONG(RUNSTATE.idStatusPage.load()), pszText);
}

void Sleep(ULONG msec) { DosSleep(msec); }

void DownloadEnded() { WinSendMsg(RUNSTATE.hwndFrame.load(), UM_DOWNLOADENDED, MPVOID, MPVOID); }

int SecondsOfDay(const DATETIME& dt) { return dt.hours * 3600 + dt.minutes * 60 + dt.seconds; }

// A count of seconds that fits the time formatters.
int32_t ClampSeconds(int64_t sec) { return sec > INT32_MAX ? INT32_MAX : (int32_t)sec; }

}  // namespace

// Filled by position; no two members share a signature, so an entry in the wrong place does not
// compile.
const CLOCKOUTLETS kClockOutlets = {
    ShowRates, ShowTransferred, ShowPercent, ShowRemaining, ShowFinishTime,
    SetPageStatus, PostStatusEvent, Sleep, DownloadEnded,
};

BOOL ClockTick(const CLOCKOUTLETS* pco) {
  int32_t cTicks = RUNSTATE.cTicks.load();
  bool fSecond = cTicks % 4 == 0;
  DATETIME dtElapsed = {};

  if (fSecond) {
    // Counted up before use, so from a start of 0 or more the divisor of the average below is at
    // least 1.
    int32_t secElapsed = RUNSTATE.secElapsed.load() + 1;
    RUNSTATE.secElapsed.store(secElapsed);
    TIMETRIPLE tt;
    SplitSeconds(secElapsed, &tt);
    dtElapsed.hours = tt.hours;
    dtElapsed.minutes = tt.minutes;
    dtElapsed.seconds = tt.seconds;
    char szElapsed[CB_DURATION];
    FormatDuration(&tt, szElapsed, sizeof szElapsed, FALSE);
    const DATETIME& dtStart = RUNSTATE.dtStart;
    char szStatus[96];
    snprintf(szStatus, sizeof szStatus, "Start: %i:%.2i:%.2i, Time since: %s", dtStart.hours,
             dtStart.minutes, dtStart.seconds, szElapsed);
    pco->pfnSetPageStatus(szStatus);
    pco->pfnPostEvent(QM_INFO_ELAPSED, szElapsed);
  }

  if (RUNSTATE.fInProgress.load() && !RUNSTATE.fComplete.load()) {
    int64_t cbDone = RUNSTATE.cbDone.load();
    int64_t cbTotal = RUNSTATE.cbTotal.load();
    if (fSecond) {
      int32_t secElapsed = RUNSTATE.secElapsed.load();
      // What was on disk before a continued first start was not received.
      double average = (double)(cbDone - RUNSTATE.cbOnDiskAtStart.load()) / (double)secElapsed;
      double current = (double)(cbDone - RUNSTATE.cbDoneLastTick.load());
      pco->pfnShowRates(current, average);
      // Stored on second ticks only; storing on the ticks between would leave the next current
      // rate with a quarter second's bytes.
      RUNSTATE.cbDoneLastTick.store(cbDone);
      // -1: no remaining time to tell. Without a length the finish-time field
      // is blanked anyway; with nothing received yet (average 0) or more
      // received than announced the quotient means nothing.
      int secRemaining = -1;
      if (cbTotal != 0 && average > 0.0 && cbDone <= cbTotal) {
        double remaining = (double)(cbTotal - cbDone) / average;
        // Capped before the cast, since a double beyond the range of int has no defined
        // conversion. 11,990 bytes left at 100 a second give 119.9, cut to 119.
        secRemaining = remaining >= 2147483647.0 ? INT32_MAX : (int)remaining;
        pco->pfnShowRemaining(secRemaining);
      }
      pco->pfnShowFinishTime(RUNSTATE.dtStart, dtElapsed, secRemaining);
    }
    pco->pfnShowTransferred(cbDone, FALSE);
    if (cbTotal != 0) pco->pfnShowPercent(cbTotal, cbDone);
  }

  BOOL fQuit = FALSE;
  // Tested after the updates, so the final tick still shows the latest counts.
  if (RUNSTATE.fSessionOver.load()) {
    pco->pfnSleep(200);
    pco->pfnDownloadEnded();
    fQuit = TRUE;
  }

  RUNSTATE.cTicks.store(cTicks + 1);
  return fQuit;
}

void ShowRemaining(int secRemaining) {
  TIMETRIPLE tt;
  SplitSeconds(secRemaining, &tt);
  char szRemaining[CB_DURATION];
  FormatDuration(&tt, szRemaining, sizeof szRemaining, FALSE);
  NoteDownloadRemaining(secRemaining);
  PostStatusEvent(QM_INFO_REMAINING, szRemaining);
}

void ShowFinishTime(DATETIME dtStart, DATETIME dtElapsed, int secRemaining) {
  HWND hwndField = WinWindowFromID(RUNSTATE.hwndStatus.load(), ID_ST_FINISHTIME);
  if (RUNSTATE.cbTotal.load() == 0 || secRemaining < 0) {
    WinSetWindowText(hwndField, " ");
    return;
  }
  // Seconds since midnight of the start; a finish after midnight counts on
  // past 24 hours.
  int64_t secFinish = (int64_t)SecondsOfDay(dtStart) + SecondsOfDay(dtElapsed) + secRemaining;
  TIMETRIPLE tt;
  // Summed in 64 bits because secRemaining can be INT32_MAX. 9:05:03 is 32,703 s; with 10 elapsed
  // and 50 remaining that makes 32,763, or 9:06:03.
  SplitSeconds(ClampSeconds(secFinish), &tt);
  char szFinish[CB_DURATION];
  FormatDuration(&tt, szFinish, sizeof szFinish, TRUE);
  SplitSeconds(secRemaining, &tt);
  char szRemaining[CB_DURATION];
  FormatDuration(&tt, szRemaining, sizeof szRemaining, FALSE);
  char szText[2 * CB_DURATION + 8];
  if (secRemaining != 0)
    snprintf(szText, sizeof szText, "%s, in %s", szFinish, szRemaining);
  else
    snprintf(szText, sizeof szText, "%s", szFinish);
  WinSetWindowText(hwndField, szText);
}

void ClockThread(ULONG) {
  HAB hab;
  HMQ hmq;
  if (!BeginWorker(&hab, &hmq)) return;
  // Only ticks that carry the identifier the system gave count.
  ULONG idTimer = WinStartTimer(hab, 0, ID_TIMER_CLOCK, 250);
  WinSetWindowULong(RUNSTATE.hwndFrame.load(), QWL_USER, hmq);
  // A tick's changes wake the main thread once, when the clock waits again.
  WinDeferWakes(TRUE);
  QMSG qmsg;
  while (WinGetMsg(hab, &qmsg, 0, 0, 0)) {
    if (qmsg.msg != WM_TIMER || idTimer == 0 || SHORT1FROMMP(qmsg.mp1) != (USHORT)idTimer)
      continue;
    if (ClockTick(&kClockOutlets)) WinPostQueueMsg(hmq, WM_QUIT, MPVOID, MPVOID);
  }
  if (idTimer) WinStopTimer(hab, 0, idTimer);
  EndWorker(hab, hmq);
}
