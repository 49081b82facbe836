/*
 * Turns counts of seconds and bytes into short display texts and drops one character from a text.
 * SplitSeconds fills the triple that FormatDuration prints; the other two stand alone. Nothing is
 * kept between calls.
 */
#include "engine/formats.h"

#include <cstdio>
#include <cstring>

void SplitSeconds(int32_t sec, TIMETRIPLE* ptt) {
  ptt->hours = (UCHAR)(sec / 3600);
  ptt->minutes = (UCHAR)((sec / 60) % 60);
  ptt->seconds = (UCHAR)(sec % 60);
}

char* FormatDuration(const TIMETRIPLE* ptt, char* pszBuf, size_t cbBuf, int fForceHours) {
  if (!cbBuf) return pszBuf;
  int h = ptt->hours, m = ptt->minutes, s = ptt->seconds;
  if (h != 0 || fForceHours)
    snprintf(pszBuf, cbBuf, "%i:%.2i:%.2i hrs", h, m, s);
  else if (m != 0)
    snprintf(pszBuf, cbBuf, "%i:%.2i min", m, s);
  else
    snprintf(pszBuf, cbBuf, "%i sec", s);
  return pszBuf;
}

void FormatSize(double cb, char* pszBuf, size_t cbBuf) {
  if (!cbBuf) return;
  // A huge double in "%.3lf" can run to some 300 digits: snprintf cuts it to 255 characters here,
  // and the copy below cuts again to cbBuf.
  char szScratch[256];
  if (cb >= 1e9)
    snprintf(szScratch, sizeof szScratch, "%.3lfGb", cb / 1073741824.0);
  else if (cb >= 1e6)
    snprintf(szScratch, sizeof szScratch, "%.2lfMb", cb / 1048576.0);
  else if (cb >= 1000.0)
    snprintf(szScratch, sizeof szScratch, "%.1lfKb", cb / 1024.0);
  else
    snprintf(szScratch, sizeof szScratch, "%.0lfb", cb);
  snprintf(pszBuf, cbBuf, "%s", szScratch);
}

char* RemoveChar(char* pszDest, size_t cbDest, char ch, const char* pszSrc) {
  if (!cbDest) return pszDest;
  size_t n = 0;
  // n + 1 keeps a byte for the NUL; dropped characters take no room.
  for (const char* p = pszSrc; *p && n + 1 < cbDest; p++)
    if (*p != ch) pszDest[n++] = *p;
  pszDest[n] = '\0';
  return pszDest;
}
