// statuspage.h: the procedure of both notebook pages. On the Status page it
// carries the transfer commands (Pause, Resume, Reconnect, ReTransfer,
// Cancel&Quit, Open file, Reveal location) and the view toggle. Main thread.
#pragma once

#include "platform/pm.h"

MRESULT StatusPageProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
