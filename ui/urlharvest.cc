#include "ui/urlharvest.h"

#include <cstring>

namespace {

// The delimiters that are plain ASCII bytes.
bool IsAsciiDelimiter(unsigned char c) {
  switch (c) {
    case '!':
    case '"':
    case '$':
    case '%':
    case '&':
    case '(':
    case ')':
    case '=':
    case '?':
    case '*':
    case '\'':
    case ';':
    case '<':
    case ' ':
    case '>':
    case '\n':
    case '\r':
      return true;
    default:
      return false;
  }
}

// The second byte of the letters that delimit, in UTF-8: § is C2 A7; ß Ü Ä Ö
// ö ä are C3 9F, C3 9C, C3 84, C3 96, C3 B6, C3 A4.
bool IsLetterDelimiter(unsigned char c1, unsigned char c2) {
  if (c1 == 0xC2) return c2 == 0xA7;
  if (c1 == 0xC3)
    return c2 == 0x9F || c2 == 0x9C || c2 == 0x84 || c2 == 0x96 || c2 == 0xB6 || c2 == 0xA4;
  return false;
}

const char* const kWebPatterns[] = {"http://", "HTTP://", "www.", "WWW."};
const char* const kFtpPatterns[] = {"ftp://", "FTP://", "ftp.", "FTP."};
const char* const kHttpsPatterns[] = {"https://", "HTTPS://"};

// The first pattern, in the given order, that occurs anywhere from pszPos on
// decides, even when a later one occurs earlier.
const char* FindUrl(URLSCAN* pscan, const char* const* apszPatterns, size_t cPatterns,
                    const char* pszPos, char* pszUrl) {
  pszUrl[0] = '\0';
  while (pszPos && *pszPos) {
    const char* start = nullptr;
    for (size_t i = 0; i < cPatterns && !start; i++) {
      if (pscan->afGone[i]) continue;
      start = strstr(pszPos, apszPatterns[i]);
      if (!start) pscan->afGone[i] = true;
    }
    if (!start) return nullptr;
    size_t n = FindDelimiter(start);
    const char* last = start + n - 1;
    if (n <= CCH_HARVESTURL) {
      memcpy(pszUrl, start, n);
      pszUrl[n] = '\0';
      return last;
    }
    pszPos = last;  // too long to offer: go on behind it
  }
  return nullptr;
}

}  // namespace

size_t FindDelimiter(const char* pszText) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(pszText);
  size_t i = 0;
  for (; p[i]; i++) {
    if (IsAsciiDelimiter(p[i])) break;
    if (p[i + 1] && IsLetterDelimiter(p[i], p[i + 1])) break;
  }
  return i;
}

const char* FindWebUrl(URLSCAN* pscan, const char* pszPos, char* pszUrl) {
  return FindUrl(pscan, kWebPatterns, 4, pszPos, pszUrl);
}

const char* FindFtpUrl(URLSCAN* pscan, const char* pszPos, char* pszUrl) {
  return FindUrl(pscan, kFtpPatterns, 4, pszPos, pszUrl);
}

const char* FindHttpsUrl(URLSCAN* pscan, const char* pszPos, char* pszUrl) {
  return FindUrl(pscan, kHttpsPatterns, 2, pszPos, pszUrl);
}

std::vector<std::string> HarvestUrls(const char* pszText, size_t cMax) {
  std::vector<std::string> urls;
  if (!pszText) return urls;
  typedef const char* (*PFNFIND)(URLSCAN*, const char*, char*);
  for (PFNFIND pfnFind : {FindWebUrl, FindFtpUrl, FindHttpsUrl}) {
    URLSCAN scan;
    char szUrl[CCH_HARVESTURL + 1];
    const char* pos = pszText;
    for (;;) {
      pos = pfnFind(&scan, pos, szUrl);
      if (strlen(szUrl) <= 1) break;
      if (urls.size() >= cMax) return urls;
      urls.push_back(szUrl);
      if (!pos) break;
    }
  }
  return urls;
}
