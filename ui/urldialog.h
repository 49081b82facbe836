// urldialog.h: the URL dialog (template 300), shown by start-up when the
// command line names no URL: it offers the web and ftp addresses of the
// desktop clipboard, takes a typed one or a file with a list of URLs, and can
// start by itself after a countdown. Its results are RUNSTATE's szDialogUrl,
// fDialogUrl, fDlgSavePath, fDlgNoSavePath and fOptInputFile. Main thread,
// before the main window exists.
#pragma once

#include "platform/pm.h"

MRESULT UrlDialogProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// A new copy of the clipboard's plain text (UTF-8), or null when it holds
// none; the caller frees it with free().
char* ReadClipboardText();
