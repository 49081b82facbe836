#include "core/runstate.h"

RUNSTATE_T RUNSTATE;

const char* const apszCredits[] = {
    "Anja B. - Ideas",
    "Luc M. - offered French Translation",
    "Piet J. - wGet Author",
    "Olga N. - Ideas & Bugs",
    "Sven L. - offered Swedish Translation",
    "Tomas R. - wGet Author",
    "Ian C. - original wGet Author",
    "Kenji M. - wGet Author OS/2 Version",
    "Rosa F. - Ideas & Bugs",
    "Dmitri V. - wGet Author OS/2 Version",
    "",
    nullptr,
};

int ComputeExitCode() {
  // A downloader that could not be started (the last start failed) downloaded
  // nothing: never a success.
  if (RUNSTATE.fFailed.load() || RUNSTATE.pidWget.load() == -1) return 127;
  if (RUNSTATE.fStoppedBySignal.load()) return 255;
  if (RUNSTATE.fCancelled.load() && !RUNSTATE.fFinished.load()) return 255;
  return 0;
}
