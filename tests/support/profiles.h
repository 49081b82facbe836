// profiles.h: the settings records and the private profile's text as the
// program stores them, built byte by byte for tests that check or preset
// them. Tests only.
#pragma once

#include <cstdint>
#include <string>

namespace qmtest {

// Lowercase hex of the bytes.
std::string Hex(const std::string& bytes);
// A 32-bit little-endian field.
std::string Le32(uint32_t v);
// RUNTIMESETTINGS: fAutoStart, secAutoStart, fAutoClose, fLargeWindow, fSavePath.
std::string RuntimeRecord(uint32_t fAutoStart, uint32_t secAutoStart, uint32_t fAutoClose,
                          uint32_t fLargeWindow, uint32_t fSavePath);
// EXECSETTINGS: the flag, the path's bytes padded with zeros to 524, the flag.
std::string ExecRecord(uint32_t fUseWgetPath, const std::string& path, uint32_t fPassiveFtp);
// "quillmrk.ini" holding both records.
std::string PrivateProfileText(const std::string& runtime, const std::string& exec);

}  // namespace qmtest
