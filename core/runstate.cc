#include "core/runstate.h"

RUNSTATE_T RUNSTATE;

int ComputeExitCode() {
  if (RUNSTATE.fFailed.load()) return 127;
  if (RUNSTATE.fCancelled.load() && !RUNSTATE.fFinished.load()) return 255;
  return 0;
}
