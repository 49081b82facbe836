#include "core/runstate.h"

RUNSTATE_T RUNSTATE;

int ComputeExitCode() {
  // A downloader that could not be started (the last start failed) downloaded
  // nothing: never a success.
  if (RUNSTATE.fFailed.load() || RUNSTATE.pidWget.load() == -1) return 127;
  if (RUNSTATE.fCancelled.load() && !RUNSTATE.fFinished.load()) return 255;
  return 0;
}
