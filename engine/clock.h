// clock.h: the clock thread, the pulse of the status display. A 250 ms timer
// on the thread's own queue; four ticks make a second. Every second tick
// advances the elapsed time and writes it to the Status page's notebook status
// line; during the progress phase the ticks refresh the transferred amount and
// the percentage and, once a second, the rates, the remaining time and the
// finish time. When the download has ended it tells the main window and ends.
//
// Started by StartWorkers; stopped by a WM_QUIT posted to the queue it
// publishes in window word 0 of RUNSTATE.hwndFrame (StopWorkers, ReportError,
// the main window's close handling; the clock itself at the end).
#pragma once

#include <cstdint>

#include "platform/pm.h"

// Everything a tick does outside RUNSTATE. The thread uses the display
// operations and the windows of RUNSTATE; tests put recorders in.
struct CLOCKOUTLETS {
  void (*pfnShowRates)(double current, double average);
  void (*pfnShowTransferred)(int64_t cbDone, int fFinished);
  void (*pfnShowPercent)(int64_t total, int64_t done);
  void (*pfnShowRemaining)(int secRemaining);
  void (*pfnShowFinishTime)(DATETIME dtStart, DATETIME dtElapsed, int secRemaining);
  // The notebook status text of the Status page.
  void (*pfnSetPageStatus)(const char* pszText);
  void (*pfnPostEvent)(ULONG qmsg, const char* pszText);
  void (*pfnSleep)(ULONG msec);
  // Sends UM_DOWNLOADENDED to the main window and waits until it is handled.
  void (*pfnDownloadEnded)();
};

// The outlets of the running program.
extern const CLOCKOUTLETS kClockOutlets;

// One tick of the clock's own timer, on RUNSTATE (cTicks, secElapsed,
// cbDoneLastTick change here). TRUE when the download has ended and the
// thread is to quit.
BOOL ClockTick(const CLOCKOUTLETS* pco);

// Posts INFO_REMAINING with the remaining time ("59 sec", "1:59 min").
void ShowRemaining(int secRemaining);
// Sets the finish-time field (272): "%s, in %s" (finish time of day as
// "h:mm:ss hrs", remaining time), the finish time alone when secRemaining is
// 0, a single blank while no length is known (cbTotal 0) or secRemaining is
// negative (the remaining time is unknown). Only the hours, minutes and
// seconds of both dates are read.
void ShowFinishTime(DATETIME dtStart, DATETIME dtElapsed, int secRemaining);

// The thread entry; param unused.
void ClockThread(ULONG param);
