// clock.h: the clock thread, the pulse of the status display (250 ms ticks).
// Started by StartWorkers; stopped by a WM_QUIT posted to the queue it
// publishes in window word 0 of RUNSTATE.hwndFrame.
#pragma once

#include "platform/pm.h"

void ClockThread(ULONG param);
