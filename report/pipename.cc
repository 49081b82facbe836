/*
 * Cuts the NAME first and checks what is left, so a "/" past the cut does no harm; failures leave
 * "".
 */
#include "report/pipename.h"

#include <cstdio>
#include <cstring>

#include "core/runstate.h"

static_assert(sizeof RUNSTATE.szPipeName == CCHMAXPIPENAME + 1,
              "the run state holds a pipe name of CCHMAXPIPENAME bytes");

BOOL QueryStatusPipeName(PCSZ pszName, char* pszPipe, ULONG cbPipe) {
  if (cbPipe) pszPipe[0] = '\0';
  if (!pszName) return FALSE;
  char szName[CCHMAXPIPENAME + 1];
  PmCopyText(szName, sizeof szName, pszName);
  if (!PmIsPipeNamePart(szName)) return FALSE;
  int cchPipe = snprintf(pszPipe, cbPipe, "\\PIPE\\%s_INFO", szName);
  // snprintf's count omits the NUL: "job" gives 14 and needs cbPipe 15.
  if (cchPipe < 0 || (ULONG)cchPipe >= cbPipe) {
    if (cbPipe) pszPipe[0] = '\0';
    return FALSE;
  }
  return TRUE;
}
