#include "core/log.h"

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/runstate.h"

void OpenLog() {
  // Only a regular file of the user's own becomes the log (no FIFO that
  // would hold the start, no planted link to another file); the downloader
  // does not inherit it.
  FILE* f = PmOpenFile("quillmrk.log", "w");
  if (f) setvbuf(f, nullptr, _IOLBF, 8192);
  if (!f) {
    // The program runs without a log; standard error says why.
    int err = errno;
    char szDir[CCHMAXPATH] = "";
    DosQueryCurrentDir(szDir, sizeof szDir);
    std::string why = std::string(szDir) + "/quillmrk.log " +
                      (err == EINVAL ? "is no regular file (a link, a pipe, a device)"
                                     : std::string("cannot be written: ") + strerror(err));
    PmWarning("no log: %s", why.c_str());
  }
  RUNSTATE.pfileLog.store(f);
  // A fatal signal says itself there.
  PmSetCrashLog(f);
}

void CloseLog() {
  PmSetCrashLog(nullptr);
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

void SayRefusal(const char* pszWhat, const char* pszWhy) {
  PmWarning("%s: %s", pszWhat, pszWhy);
  LogPrintf("%s: %s\n", pszWhat, pszWhy);
}

namespace {

// A downloader setting that names a password ("password=...", "-e
// http_password=...", "--proxy-password=..."): everything after its "="
// is the secret. The name is matched case-blind, and wget's settings may
// be written with blanks around the "=".
void MaskPasswordSetting(std::string& s) {
  static const char* const kNames[] = {"password", "passwd"};
  std::string lower(s);
  for (char& c : lower) c = (char)tolower((unsigned char)c);
  for (const char* pszName : kNames) {
    size_t at = lower.find(pszName);
    while (at != std::string::npos) {
      size_t eq = at + strlen(pszName);
      while (eq < lower.size() && lower[eq] == ' ') eq++;
      if (eq < lower.size() && lower[eq] == '=') {
        size_t value = eq + 1;
        while (value < s.size() && s[value] == ' ') value++;
        if (value < s.size()) s.replace(value, std::string::npos, "*password*");
        return;
      }
      at = lower.find(pszName, at + 1);
    }
  }
}

}  // namespace

std::string MaskPasswords(const char* pszText) {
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
  MaskPasswordSetting(s);
  return s;
}
