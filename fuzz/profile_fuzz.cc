// The profile reader on any file: whatever the bytes, reading gives an image
// whose names can all be written, and writing that image and reading it back
// gives the same image (so a profile survives being stored again); a key set
// in it reads back with its value; nothing is out of bounds (ASan, UBSan).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/files/pm_profile.h"

namespace {

// An application left without keys holds nothing and is not written.
pm::ProfileImage WithKeys(const pm::ProfileImage& image) {
  pm::ProfileImage v;
  for (const pm::ProfileApp& app : image)
    if (!app.keys.empty()) v.push_back(app);
  return v;
}

bool Same(const pm::ProfileImage& x, const pm::ProfileImage& y) {
  pm::ProfileImage a = WithKeys(x), b = WithKeys(y);
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    if (a[i].name != b[i].name || a[i].keys.size() != b[i].keys.size()) return false;
    for (size_t k = 0; k < a[i].keys.size(); k++) {
      const pm::ProfileKey& x = a[i].keys[k];
      const pm::ProfileKey& y = b[i].keys[k];
      if (x.name != y.name || x.bytes != y.bytes) return false;
    }
  }
  return true;
}

[[noreturn]] void Fail(const char* pszWhat, const std::string& text) {
  fprintf(stderr, "profile_fuzz: %s\n%s\n", pszWhat, text.substr(0, 2000).c_str());
  abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pm::ProfileImage image = pm::ParseProfileText(reinterpret_cast<const char*>(data), size);
  for (const pm::ProfileApp& app : image) {
    if (!pm::IsProfileName(app.name)) Fail("an application name that cannot be written", app.name);
    for (const pm::ProfileKey& key : app.keys)
      if (!pm::IsProfileName(key.name)) Fail("a key name that cannot be written", key.name);
  }
  std::string text = pm::FormatProfileText(image);
  pm::ProfileImage again = pm::ParseProfileText(text.data(), text.size());
  if (!Same(image, again)) Fail("written and read back, the image differs", text);
  if (pm::FormatProfileText(again) != text) Fail("written twice, the text differs", text);

  // A value made of the input's bytes, stored under a fixed key of the image.
  std::string value(reinterpret_cast<const char*>(data), size < 600 ? size : 600);
  pm::SetProfileKey(image, "Quillmark", "execSettings", value, false);
  text = pm::FormatProfileText(image);
  again = pm::ParseProfileText(text.data(), text.size());
  const pm::ProfileKey* key = pm::FindProfileKey(again, "Quillmark", "execSettings");
  if (!key || key->bytes != value) Fail("a stored value does not read back", text);
  return 0;
}
