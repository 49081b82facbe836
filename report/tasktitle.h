// tasktitle.h: the main window's entry in the desktop's task bar, which shows
// the progress: "[42%]-setup.zip" while a transfer runs, "setup.zip
// >>Finished<<" at its end, and the program title otherwise. Callable from any
// thread; calls are serialised.
#pragma once

// What a call does to the entry's title.
enum class TaskTitle : int {
  Restore = -1,  // the saved title back
  Set = 0,       // file name and percentage
  Save = 1,      // the entry's title saved
};

// Save saves the entry's title, Set sets file name and percentage (100: the
// finished form; without a name, the saved title's), Restore puts the saved
// title back. Any other value does nothing; an empty name leaves any other
// percentage unshown.
void SetTaskTitle(TaskTitle mode, const char* pszFile, int percent);
