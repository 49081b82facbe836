#include "core/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/runstate.h"

void OpenLog() {
  // "e": the downloader does not inherit the log.
  FILE* f = fopen("quillmrk.log", "we");
  if (f) setvbuf(f, nullptr, _IOLBF, 8192);
  RUNSTATE.pfileLog.store(f);
}

void CloseLog() {
  FILE* f = RUNSTATE.pfileLog.exchange(nullptr);
  if (f) fclose(f);
}

void LogPrintf(const char* pszFormat, ...) {
  FILE* f = RUNSTATE.pfileLog.load();
  if (!f) return;
  va_list ap;
  va_start(ap, pszFormat);
  vfprintf(f, pszFormat, ap);
  va_end(ap);
}

void LogWrite(const char* pch, size_t cb) {
  FILE* f = RUNSTATE.pfileLog.load();
  if (f && cb) fwrite(pch, 1, cb, f);
}

void LogChar(char ch) {
  FILE* f = RUNSTATE.pfileLog.load();
  if (f) fputc((unsigned char)ch, f);
}

std::string MaskUrlPasswords(const char* pszText) {
  std::string s(pszText ? pszText : "");
  size_t from = 0;
  for (;;) {
    size_t scheme = s.find("://", from);
    if (scheme == std::string::npos) break;
    size_t auth = scheme + 3;
    size_t end = s.find_first_of("/?#", auth);
    if (end == std::string::npos) end = s.size();
    size_t at = s.rfind('@', end == 0 ? 0 : end - 1);
    if (at != std::string::npos && at >= auth && at < end) {
      size_t colon = s.find(':', auth);
      if (colon != std::string::npos && colon < at) {
        s.replace(colon + 1, at - colon - 1, "*password*");
        end = colon + 1 + strlen("*password*") + 1;
      }
    }
    from = end > auth ? end : auth;
  }
  return s;
}
