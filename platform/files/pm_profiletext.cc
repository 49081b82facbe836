// pm_profiletext.cc: the text form of a profile (files/pm_profile.h): read
// from any bytes and written back, keys found, set and removed. Plain
// functions: no file access, any input.

#include <string.h>

#include <string>
#include <unordered_map>

#include "platform/files/pm_profile.h"

namespace pm {

namespace {

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Expects a character IsHexDigit has accepted: anything that is neither 0-9 nor a-f falls through
// to the upper-case formula.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// Each pair of digits gives one byte, high digit first: "0aFF" becomes the bytes 0x0a and 0xff. No
// digits at all is a valid, empty value. On failure pBytes may hold the bytes decoded so far, so a
// caller must discard it.
bool DecodeHex(const char* pch, size_t cch, std::string* pBytes) {
  if (cch % 2) return false;
  pBytes->clear();
  pBytes->reserve(cch / 2);
  for (size_t i = 0; i < cch; i += 2) {
    if (!IsHexDigit(pch[i]) || !IsHexDigit(pch[i + 1])) return false;
    pBytes->push_back((char)(HexValue(pch[i]) * 16 + HexValue(pch[i + 1])));
  }
  return true;
}

const char kHexPrefix[] = "hex:";
const size_t kHexPrefixLen = 4;

bool StartsWithHexPrefix(const char* pch, size_t cch) {
  return cch >= kHexPrefixLen && memcmp(pch, kHexPrefix, kHexPrefixLen) == 0;
}

// A text value goes on a plain line when its bytes are a text with one
// terminator and the line reads back as the same bytes.
bool FitsPlainLine(const std::string& bytes) {
  // Empty data has no terminator and so goes out as "hex:"; the empty test must come first because
  // back() needs at least one byte.
  if (bytes.empty() || bytes.back() != '\0') return false;
  size_t cch = bytes.size() - 1;
  // Written plainly, such a text would be taken for hex digits by ParseLine.
  if (StartsWithHexPrefix(bytes.data(), cch)) return false;
  for (size_t i = 0; i < cch; i++) {
    char c = bytes[i];
    if (c == '\0' || c == '\n' || c == '\r') return false;
  }
  return true;
}

// The parse's view of the image: where each application and key lies.
struct Index {
  std::unordered_map<std::string, size_t> apps;
  // Runs parallel to the image: keys[i] maps a key name to its position in image[i].keys. Lookups
  // by hash spare a scan of all earlier keys for each line.
  std::vector<std::unordered_map<std::string, size_t>> keys;  // per application
};

// pCurrent carries the open section from line to line, as a position in the image, or -1 while
// keys have nowhere to go.
void ParseLine(const char* pch, size_t cch, ProfileImage& image, Index& index, long* pCurrent) {
  if (cch && pch[cch - 1] == '\r') cch--;
  if (cch == 0) return;
  if (pch[0] == '[') {
    *pCurrent = -1;
    // The shortest heading is "[A]", three bytes. A heading refused here or below leaves no
    // section open, so its keys are dropped instead of landing in the previous application.
    if (cch < 3 || pch[cch - 1] != ']') return;
    std::string name(pch + 1, cch - 2);
    if (!IsProfileName(name)) return;
    // A heading seen before reopens its application, so keys from both sections end up in one
    // entry.
    auto it = index.apps.find(name);
    if (it == index.apps.end()) {
      // The size is taken before the push_back, so it is the position the new application is about
      // to get.
      it = index.apps.emplace(name, image.size()).first;
      image.push_back(ProfileApp{name, {}});
      index.keys.emplace_back();
    }
    *pCurrent = (long)it->second;
    return;
  }
  if (*pCurrent < 0) return;
  // The first '=' splits the line: "k=a=b" is key k with value "a=b".
  const char* eq = static_cast<const char*>(memchr(pch, '=', cch));
  if (!eq) return;
  std::string key(pch, (size_t)(eq - pch));
  if (!IsProfileName(key)) return;
  const char* pv = eq + 1;
  size_t cv = cch - (size_t)(pv - pch);
  ProfileKey k;
  k.name = key;
  if (StartsWithHexPrefix(pv, cv)) {
    // Leaving before the image is touched keeps a value that an earlier line gave this key.
    if (!DecodeHex(pv + kHexPrefixLen, cv - kHexPrefixLen, &k.bytes)) return;
  } else {
    if (memchr(pv, '\0', cv)) return;
    k.bytes.assign(pv, cv);
    k.bytes.push_back('\0');
    k.fText = true;
  }
  ProfileApp& app = image[(size_t)*pCurrent];
  auto& keys = index.keys[(size_t)*pCurrent];
  auto it = keys.find(key);
  if (it != keys.end()) {
    // The later value takes the earlier one's place, so the key keeps its position in the file
    // order.
    app.keys[it->second] = std::move(k);
  } else {
    keys.emplace(key, app.keys.size());
    app.keys.push_back(std::move(k));
  }
}

}  // namespace

bool IsProfileName(const std::string& name) {
  if (name.empty() || name.size() > 255) return false;
  for (char c : name)
    if (c == '\0' || c == '\n' || c == '\r' || c == '=' || c == '[' || c == ']') return false;
  return true;
}

ProfileImage ParseProfileText(const char* pch, size_t cb) {
  ProfileImage image;
  Index index;
  long current = -1;
  if (!pch) return image;
  // The cut may fall inside a line; what is left of that line is still parsed as the last one.
  cb = std::min(cb, kProfileMaxFile);
  size_t pos = 0;
  while (pos < cb) {
    const char* nl = static_cast<const char*>(memchr(pch + pos, '\n', cb - pos));
    size_t end = nl ? (size_t)(nl - pch) : cb;
    // An overlong line is no line of a profile; neither is what follows it
    // up to its end.
    if (end - pos <= kProfileMaxLine) ParseLine(pch + pos, end - pos, image, index, &current);
    pos = end + 1;
  }
  return image;
}

std::string FormatProfileText(const ProfileImage& image) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const ProfileApp& app : image) {
    if (app.keys.empty()) continue;
    // The blank line between sections is skipped by ParseLine, so it does not alter what is read
    // back.
    if (!out.empty()) out += '\n';
    out += '[';
    out += app.name;
    out += "]\n";
    for (const ProfileKey& k : app.keys) {
      out += k.name;
      out += '=';
      if (k.fText && FitsPlainLine(k.bytes)) {
        out.append(k.bytes, 0, k.bytes.size() - 1);
      } else {
        out += kHexPrefix;
        // The bytes must be unsigned: where char is signed, 0xab would shift to a negative index
        // into kDigits.
        for (unsigned char c : k.bytes) {
          out += kDigits[c >> 4];
          out += kDigits[c & 15];
        }
      }
      out += '\n';
    }
  }
  return out;
}

// The pointer leads into the image and holds only until the image is changed or destroyed.
const ProfileKey* FindProfileKey(const ProfileImage& image, const std::string& app,
                                 const std::string& key) {
  for (const ProfileApp& a : image) {
    if (a.name != app) continue;
    for (const ProfileKey& k : a.keys)
      if (k.name == key) return &k;
  }
  return nullptr;
}

void SetProfileKey(ProfileImage& image, const std::string& app, const std::string& key,
                   const std::string& bytes, bool fText) {
  ProfileApp* pa = nullptr;
  for (ProfileApp& a : image)
    if (a.name == app) pa = &a;
  if (!pa) {
    image.push_back(ProfileApp{app, {}});
    // Taken after the push_back, which may move all the applications to new storage.
    pa = &image.back();
  }
  for (ProfileKey& k : pa->keys) {
    if (k.name == key) {
      k.bytes = bytes;
      k.fText = fText;
      return;
    }
  }
  pa->keys.push_back(ProfileKey{key, bytes, fText});
}

void RemoveProfileKey(ProfileImage& image, const std::string& app, const std::string& key) {
  for (size_t i = 0; i < image.size(); i++) {
    auto& keys = image[i].keys;
    if (image[i].name != app) continue;
    for (size_t j = 0; j < keys.size(); j++) {
      if (keys[j].name == key) {
        keys.erase(keys.begin() + (long)j);
        break;
      }
    }
    // Erasing shifts the later applications down, which is harmless as the loop ends here.
    if (keys.empty()) image.erase(image.begin() + (long)i);
    return;
  }
}

}  // namespace pm
