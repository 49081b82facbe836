// mainwin.h: the main window: a frame with title, menu bar and accelerators
// whose client holds the notebook with the Status and Console pages; the large
// and the small view; the routing of menu and accelerator commands; the end of
// a download (UM_DOWNLOADENDED) and closing. Main thread only.
#pragma once

#include "platform/pm.h"

// Creates, sizes, places and shows the main window and prepares its pages; its
// creation starts the worker threads. FALSE only when the window class cannot
// be registered.
BOOL CreateMainWindow();
MRESULT MainClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// Switches between the large view (menu bar shown) and the small one.
void ToggleView();
// Move the frame, or the notebook, by (dx, dy) in alternating directions.
void NudgeFrame(LONG dx, LONG dy);
void NudgeNotebook(LONG dx, LONG dy);
// Cuts a frame's or dialog's system menu down to Move and Close.
void TrimSystemMenu(HWND hwnd);
