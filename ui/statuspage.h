// statuspage.h: the procedure of both notebook pages. On the Status page it
// carries the transfer commands (Pause, Resume, Reconnect, ReTransfer,
// Cancel&Quit, Open file, Reveal location) and the view toggle. Main thread.
#pragma once

#include "platform/pm.h"

MRESULT StatusPageProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// Pause and Resume share one place: shows idShow in place of idHide, and when
// idHide had the keyboard focus, idShow takes it, so that the next key press
// does what the button in sight says.
void ShowInPlaceOf(HWND hwndPage, ULONG idShow, ULONG idHide);
