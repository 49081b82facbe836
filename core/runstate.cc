#include "core/runstate.h"

RUNSTATE_T RUNSTATE;

const char* const apszCredits[] = {
    "Anja Berger - Ideas",
    "Luc Moreau - offered French Translation",
    "Piet Jansen - wGet Author",
    "Olga Novak - Ideas & Bugs",
    "Sven Lindgren - offered Swedish Translation",
    "Tomas Ruiz - wGet Author",
    "Ian Calloway - original wGet Author",
    "Kenji Mori - wGet Author OS/2 Version",
    "Rosa Ferreira - Ideas & Bugs",
    "Dmitri Volkov - wGet Author OS/2 Version",
    "",
    nullptr,
};

int ComputeExitCode() {
  // A downloader that could not be started (the last start failed) downloaded
  // nothing: never a success.
  if (RUNSTATE.fFailed.load() || RUNSTATE.pidWget.load() == -1) return 127;
  if (RUNSTATE.fCancelled.load() && !RUNSTATE.fFinished.load()) return 255;
  return 0;
}
