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

BOOL PmIsUtf8(const char* pch, size_t cb) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(pch);
  size_t i = 0;
  while (i < cb) {
    unsigned char c = p[i];
    if (c < 0x80) {
      i++;
      continue;
    }
    size_t cTrail;
    unsigned long cp;
    if (c >= 0xc2 && c <= 0xdf) {
      cTrail = 1;
      cp = c & 0x1f;
    } else if (c >= 0xe0 && c <= 0xef) {
      cTrail = 2;
      cp = c & 0x0f;
    } else if (c >= 0xf0 && c <= 0xf4) {
      cTrail = 3;
      cp = c & 0x07;
    } else {
      return FALSE;
    }
    if (cb - i <= cTrail) return FALSE;
    for (size_t k = 1; k <= cTrail; k++) {
      if ((p[i + k] & 0xc0) != 0x80) return FALSE;
      cp = (cp << 6) | (p[i + k] & 0x3f);
    }
    // The shortest form only, no surrogate halves, nothing past U+10FFFF.
    static const unsigned long kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[cTrail] || (cp >= 0xd800 && cp <= 0xdfff) || cp > 0x10ffff) return FALSE;
    i += cTrail + 1;
  }
  return TRUE;
}
