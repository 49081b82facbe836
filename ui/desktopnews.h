// desktopnews.h: what the desktop is told when a download ends, besides the
// window: the task-bar entry's progress is hidden; while the main window is
// not the active window, or when it closes itself at the end, a notification
// says finished or failed (with Open file and Reveal location while the
// program goes on running), and an error
// asks for attention on the task-bar entry. Main thread only: the main
// window's handling of UM_DOWNLOADENDED and of its timer.
#pragma once

#include "platform/pm.h"

// UM_DOWNLOADENDED reached the main window (hwndClient): the session is over,
// or an error is shown. Each session's end is told once, when it is over; after
// an error inside a list that is once the downloader has ended, which the
// window's timer waits for.
void TellDownloadEnded(HWND hwndClient);
// WM_TIMER of the main window, with the timer's id.
void TellDownloadEndedTimer(HWND hwndClient, ULONG idTimer);
