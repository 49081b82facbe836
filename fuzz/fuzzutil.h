// fuzzutil.h: what the fuzz targets share. Fuzz targets only.
#pragma once

#include <cstdio>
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
