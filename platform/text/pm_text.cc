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

size_t PmUtf8SequenceLength(const unsigned char* p, size_t n) {
  unsigned char c = p[0];
  size_t len;
  unsigned char lo = 0x80, hi = 0xbf;  // bounds of the second byte
  if (c < 0x80) return 1;
  if (c >= 0xc2 && c <= 0xdf) {
    len = 2;
  } else if (c >= 0xe0 && c <= 0xef) {
    len = 3;
    if (c == 0xe0) lo = 0xa0;  // no overlong forms
    if (c == 0xed) hi = 0x9f;  // no surrogates
  } else if (c >= 0xf0 && c <= 0xf4) {
    len = 4;
    if (c == 0xf0) lo = 0x90;
    if (c == 0xf4) hi = 0x8f;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (n < len || p[1] < lo || p[1] > hi) return 0;
  for (size_t i = 2; i < len; i++)
    if (p[i] < 0x80 || p[i] > 0xbf) return 0;
  return len;
}

BOOL PmIsUtf8(const char* pch, size_t cb) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(pch);
  for (size_t i = 0; i < cb;) {
    size_t len = PmUtf8SequenceLength(p + i, cb - i);
    if (!len) return FALSE;
    i += len;
  }
  return TRUE;
}
