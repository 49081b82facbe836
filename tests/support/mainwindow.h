// mainwindow.h: what the tests that build the real main window share: the
// run state of a fresh start (the large view before the first toggle, no
// deltas measured, a downloader's pipe, the start time) and the end of such
// a window with its workers. Header only, for tests of the ui layer. Main
// thread.
#pragma once

#include "core/runstate.h"

namespace qmtest {

// The run state a new main window starts from, as start-up leaves it.
inline void ResetMainWindowState() {
  RUNSTATE.fLargeView = 1;
  RUNSTATE.fFrameNudged = 0;
  RUNSTATE.fNotebookNudged = 1;
  RUNSTATE.fTallCaption = 0;
  RUNSTATE.cxViewDelta = RUNSTATE.cyViewDelta = 0;
  RUNSTATE.hwndMenu = 0;
  HFILE r, w;
  DosCreatePipe(&r, &w, 10);
  RUNSTATE.hfPipeRead = r;
  RUNSTATE.hfPipeWrite = w;
  DosGetDateTime(&RUNSTATE.dtStart);
}

// Stops the window's workers, destroys it and closes the pipe.
inline void DestroyMainWindow() {
  DosKillThread(RUNSTATE.tidParser.load());
  DosKillThread(RUNSTATE.tidClock.load());
  if (RUNSTATE.hwndFrame.load()) WinDestroyWindow(RUNSTATE.hwndFrame.load());
  RUNSTATE.hwndFrame = RUNSTATE.hwndStatus = RUNSTATE.hwndConsole = RUNSTATE.hwndNotebook = 0;
  if (RUNSTATE.hfPipeRead.load()) DosClose(RUNSTATE.hfPipeRead.load());
  if (RUNSTATE.hfPipeWrite.load()) DosClose(RUNSTATE.hfPipeWrite.load());
  RUNSTATE.hfPipeRead = RUNSTATE.hfPipeWrite = 0;
}

}  // namespace qmtest
