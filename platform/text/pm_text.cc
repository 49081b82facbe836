// pm_text.cc: where a text may be cut: only where a character of UTF-8 ends.
// Kept apart from the rest of the layer (pm.h alone, no Qt), so that small
// tools outside the program can build it in.

#include <string.h>

#include "platform/pm.h"

size_t PmTextFit(PCSZ pszText, size_t cbMax) {
  size_t cch = strnlen(pszText, cbMax);
  if (cch < cbMax || pszText[cch] == '\0') return cch;
  // The text goes on: back over the continuation bytes at the cut to the
  // byte that begins their character.
  size_t i = cch, cBack = 0;
  while (i > 0 && cBack < 3 && ((unsigned char)pszText[i] & 0xc0) == 0x80) {
    i--;
    cBack++;
  }
  unsigned char lead = (unsigned char)pszText[i];
  return cBack > 0 && lead >= 0xc0 && lead < 0xf8 ? i : cch;
}

size_t PmCopyText(char* pszOut, size_t cbOut, PCSZ pszText) {
  if (!cbOut) return 0;
  size_t cch = pszText ? PmTextFit(pszText, cbOut - 1) : 0;
  if (cch) memmove(pszOut, pszText, cch);
  pszOut[cch] = '\0';
  return cch;
}
