#include "core/runstate.h"

#include <cstdio>
#include <cstring>

#include "core/lifecycle.h"

RUNSTATE_T RUNSTATE;

int ComputeExitCode() {
  if (RUNSTATE.fFailed.load()) return 127;
  if (RUNSTATE.fCancelled.load() && !RUNSTATE.fFinished.load()) return 255;
  return 0;
}

void QueryCurrentDir(char* pszOut, size_t cbOut) {
  if (!cbOut) return;
  // A directory longer than the buffer gives an empty text, never a cut path.
  if (DosQueryCurrentDir(pszOut, (ULONG)cbOut) != NO_ERROR) pszOut[0] = '\0';
}

int FileExists(const char* pszPath) {
  FILE* f = fopen(pszPath, "re");
  if (!f) return 0;
  fclose(f);
  return 1;
}
