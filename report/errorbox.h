// errorbox.h: the program's error box, the one way a failure is told to the
// person at the screen (a downloader that cannot be started, a file the
// desktop cannot open). Caption "Fehler !!!", one OK button, no icon, modal
// to the application. Main thread; returns when the box is closed.
#pragma once

void ShowErrorBox(const char* pszText);
