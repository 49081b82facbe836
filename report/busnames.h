// busnames.h: where a running program is found on the session bus, one rule
// for the program and for quillmark-watch: the object kBusPath with the
// interface kBusInterface, under the name kBusNamePrefix "i" PID and, for
// "-p NAME", kBusNamePrefix NAME when NAME is a valid element of a bus name.
// Header only (quillmark-watch links nothing of the program); any thread.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstring>

inline constexpr char kBusInterface[] = "org.quillmark.Download1";
inline constexpr char kBusPath[] = "/org/quillmark/Download";
inline constexpr char kBusNamePrefix[] = "org.quillmark.Download.";
inline constexpr char kBusErrorNotNow[] = "org.quillmark.Download1.Error.NotNow";
// A bus name holds at most 255 bytes.
inline constexpr size_t kcchMaxBusName = 255;

// Whether the text is one element of a bus name: ASCII letters, digits, "_"
// and "-", not empty and not beginning with a digit.
inline bool IsBusNameElement(const char* psz) {
  if (!psz || !*psz || (*psz >= '0' && *psz <= '9')) return false;
  for (const char* p = psz; *p; p++) {
    char c = *p;
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
          c == '-'))
      return false;
  }
  return true;
}

// The bus name for "-p NAME" into pszOut (cbOut bytes): false, and "", when
// NAME is no valid element or the name would be too long.
inline bool QueryBusNameOfPipe(const char* pszName, char* pszOut, size_t cbOut) {
  if (cbOut) pszOut[0] = '\0';
  if (!IsBusNameElement(pszName) || strlen(kBusNamePrefix) + strlen(pszName) > kcchMaxBusName ||
      strlen(kBusNamePrefix) + strlen(pszName) >= cbOut)
    return false;
  snprintf(pszOut, cbOut, "%s%s", kBusNamePrefix, pszName);
  return true;
}

// The bus name of the program with process id pid.
inline void QueryBusNameOfProcess(long pid, char* pszOut, size_t cbOut) {
  snprintf(pszOut, cbOut, "%si%ld", kBusNamePrefix, pid);
}
