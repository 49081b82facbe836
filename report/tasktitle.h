// tasktitle.h: the main window's entry in the desktop's task bar, which shows
// the progress: "[42%]-setup.zip" while a transfer runs, "setup.zip
// >>Finished<<" at its end, and the program title otherwise. Callable from any
// thread; calls are serialised.
#pragma once

#define TASKTITLE_SAVE 1
#define TASKTITLE_SET 0
#define TASKTITLE_RESTORE (-1)

// mode 1 saves the entry's title, 0 sets file name and percentage (100: the
// finished form; without a name, the saved title's), -1 puts the saved title
// back. Other modes do nothing; an empty name leaves any other percentage
// unshown.
void SetTaskTitle(int mode, const char* pszFile, int percent);
