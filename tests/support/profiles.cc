/*
 * Builds settings records as byte strings, each number four little-endian bytes, and wraps two of
 * them as hex into the text of an ini file.
 */
#include "tests/support/profiles.h"

namespace qmtest {

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

std::string Le32(uint32_t v) {
  std::string s(4, '\0');
  // The lowest byte goes first: 10 becomes 0a 00 00 00.
  for (int i = 0; i < 4; i++) s[i] = (char)(v >> (8 * i));
  return s;
}

std::string RuntimeRecord(uint32_t fAutoStart, uint32_t secAutoStart, uint32_t fAutoClose,
                          uint32_t fLargeWindow, uint32_t fSavePath) {
  return Le32(fAutoStart) + Le32(secAutoStart) + Le32(fAutoClose) + Le32(fLargeWindow) +
         Le32(fSavePath);
}

std::string ExecRecord(uint32_t fUseWgetPath, const std::string& path, uint32_t fPassiveFtp) {
  std::string p = path;
  // Also cuts a longer path, so the record stays 4 + 524 + 4 = 532 bytes.
  p.resize(524, '\0');
  return Le32(fUseWgetPath) + p + Le32(fPassiveFtp);
}

std::string PrivateProfileText(const std::string& runtime, const std::string& exec) {
  return "[Quillmark]\nruntimeSettings=hex:" + Hex(runtime) + "\nexecSettings=hex:" + Hex(exec) +
         "\n";
}

}  // namespace qmtest
