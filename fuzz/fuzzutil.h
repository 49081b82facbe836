// fuzzutil.h: what the fuzz targets share. Fuzz targets only.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

// The whole file, or empty when it cannot be read.
inline std::string ReadWholeFile(const std::string& path) {
  std::string s;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return s;
  char ab[65536];
  size_t cb;
  while ((cb = fread(ab, 1, sizeof ab, f)) > 0) s.append(ab, cb);
  fclose(f);
  return s;
}

// Says where want and got part, with some text around each (bytes that are
// no printable ASCII as \xNN), and aborts.
[[noreturn]] inline void FailApart(const char* pszWhat, const std::string& want,
                                   const std::string& got) {
  auto put = [](const std::string& s) {
    for (unsigned char c : s) fprintf(stderr, c >= 32 && c < 127 ? "%c" : "\\x%02x", c);
  };
  size_t at = 0;
  while (at < want.size() && at < got.size() && want[at] == got[at]) at++;
  size_t from = at > 80 ? at - 80 : 0;
  fprintf(stderr, "%s\n  %zu and %zu bytes, apart from byte %zu on:\n  want: ", pszWhat,
          want.size(), got.size(), at);
  put(want.substr(from, 200));
  fprintf(stderr, "\n  got:  ");
  put(got.substr(from, 200));
  fprintf(stderr, "\n");
  abort();
}
