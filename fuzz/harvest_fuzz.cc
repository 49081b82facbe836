// The clipboard harvest on any text: whatever the bytes, every address it
// offers is not empty, fits its field, begins with one of the patterns of its
// pass, holds no delimiter, stands in the text as it is offered and is
// followed there by a delimiter or the text's end; every pass moves forward
// and ends; the list keeps its bound; nothing is out of bounds (ASan, UBSan).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ui/urlharvest.h"

namespace {

[[noreturn]] void Fail(const char* pszWhat, const std::string& url) {
  fprintf(stderr, "harvest_fuzz: %s: \"%s\"\n", pszWhat, url.c_str());
  abort();
}

bool StartsWith(const char* psz, const char* pszPattern) {
  return strncmp(psz, pszPattern, strlen(pszPattern)) == 0;
}

typedef const char* (*PFNFIND)(URLSCAN*, const char*, char*);

// One pass over the text as the dialog makes it, checked step by step.
void CheckPass(const std::string& text, PFNFIND pfn, const std::vector<const char*>& patterns) {
  const char* pszText = text.c_str();
  const char* pszEnd = pszText + text.size();
  URLSCAN scan;
  char szUrl[CCH_HARVESTURL + 1];
  const char* pszPos = pszText;
  const char* pszLast = nullptr;
  while ((pszPos = pfn(&scan, pszPos, szUrl)) != nullptr) {
    if (pszPos < pszText || pszPos >= pszEnd) Fail("a position outside the text", szUrl);
    if (pszLast && pszPos <= pszLast) Fail("a pass that does not move forward", szUrl);
    pszLast = pszPos;
    size_t cch = strnlen(szUrl, sizeof szUrl);
    if (cch == 0 || cch > CCH_HARVESTURL) Fail("an empty or overlong address", szUrl);
    bool fPattern = false;
    for (const char* p : patterns) fPattern = fPattern || StartsWith(szUrl, p);
    if (!fPattern) Fail("an address without its pattern", szUrl);
    if (FindDelimiter(szUrl) != cch) Fail("an address with a delimiter in it", szUrl);
    // The address ends at the position returned, as it stands in the text.
    const char* pszStart = pszPos + 1 - cch;
    if (pszStart < pszText || memcmp(pszStart, szUrl, cch) != 0)
      Fail("an address that is not in the text where it ends", szUrl);
    if (pszPos + 1 < pszEnd && FindDelimiter(pszPos + 1) != 0)
      Fail("an address cut before a delimiter", szUrl);
    // The dialog searches on from the address's last character.
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The clipboard text ends at its first zero byte, as a C text does.
  std::string text(reinterpret_cast<const char*>(data),
                   strnlen(reinterpret_cast<const char*>(data), size));
  CheckPass(text, FindWebUrl, {"http://", "HTTP://", "www.", "WWW."});
  CheckPass(text, FindFtpUrl, {"ftp://", "FTP://", "ftp.", "FTP."});
  CheckPass(text, FindHttpsUrl, {"https://", "HTTPS://"});
  std::vector<std::string> urls = HarvestUrls(text.c_str(), 8);
  if (urls.size() > 8) Fail("more addresses than the list takes", "");
  for (const std::string& url : urls)
    if (url.empty() || url.size() > CCH_HARVESTURL || text.find(url) == std::string::npos)
      Fail("a listed address that is not in the text", url);
  return 0;
}
