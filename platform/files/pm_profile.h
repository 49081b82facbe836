// pm_profile.h: the text form of a profile, the container behind the Prf*
// calls of pm.h. A profile holds applications, each with keys, each key with a
// value of raw bytes:
//
//   [Application]
//   key=text as written by PrfWriteProfileString
//   key=hex:0a00ff...            (PrfWriteProfileData: lowercase hex bytes)
//
// A text value stands for its bytes followed by a terminating zero; a value
// that cannot be written as a plain line (a line break, a zero byte, a
// leading "hex:") is written in the hex form with its terminator.
//
// Reading never fails: a line that is not a section, not "key=value", longer
// than kProfileMaxLine or not valid hex is left out, and only the first
// kProfileMaxFile bytes of a text are looked at (a profile file larger than
// that is neither read nor written, pm_profile.cc). Binary garbage thus reads
// as a profile without the keys. Work is linear in the size of the input.
//
// Pure functions without any file access: the Prf* calls (pm_profile.cc) and
// tests of the reader may call them from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace pm {

const size_t kProfileMaxLine = 64 * 1024;
const size_t kProfileMaxFile = 4 * 1024 * 1024;

struct ProfileKey {
  std::string name;
  std::string bytes;   // the value; a text value includes its terminating zero
  bool fText = false;  // written by the string call: kept as a plain line when it can be
};
struct ProfileApp {
  std::string name;
  std::vector<ProfileKey> keys;  // in file order
};
typedef std::vector<ProfileApp> ProfileImage;

// Reads the text form. A key given twice keeps its last value.
ProfileImage ParseProfileText(const char* pch, size_t cb);
// Writes the text form; ParseProfileText gives the same image back.
std::string FormatProfileText(const ProfileImage& image);

// The key app/key, or null.
const ProfileKey* FindProfileKey(const ProfileImage& image, const std::string& app,
                                 const std::string& key);
// Sets app/key to the value (adding the application and the key at the end
// when new).
void SetProfileKey(ProfileImage& image, const std::string& app, const std::string& key,
                   const std::string& bytes, bool fText);
// Removes app/key, and the application when it is left without keys.
void RemoveProfileKey(ProfileImage& image, const std::string& app, const std::string& key);
// Whether a name can stand as an application or key in the text form.
bool IsProfileName(const std::string& name);

}  // namespace pm
