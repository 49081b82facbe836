// The record of an unfinished download on any file: a text that reads as a
// record is written back to a text that reads as the same record, and that
// text is what it writes again; a record whose every field is made of the
// input's bytes reads back byte for byte; nothing is out of bounds (ASan,
// UBSan).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/unfinished.h"

namespace {

bool Same(const UNFINISHED& a, const UNFINISHED& b) {
  return a.dir == b.dir && a.secStarted == b.secStarted && a.pid == b.pid && a.file == b.file &&
         a.autoClose == b.autoClose && a.pipe == b.pipe && a.args == b.args;
}

[[noreturn]] void Fail(const char* pszWhat, const std::string& text) {
  fprintf(stderr, "unfinished_fuzz: %s\n%s\n", pszWhat, text.substr(0, 2000).c_str());
  abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* pch = reinterpret_cast<const char*>(data);
  UNFINISHED rec, again;
  std::string why;
  if (ParseUnfinished(pch, size, &rec, &why)) {
    std::string text = FormatUnfinished(rec);
    if (!ParseUnfinished(text.data(), text.size(), &again, &why) || !Same(rec, again))
      Fail("written and read back, the record differs", text);
    if (FormatUnfinished(again) != text) Fail("written twice, the text differs", text);
  } else if (why.empty()) {
    Fail("a text that is no record says no reason", std::string(pch, size));
  }

  // The input's bytes as every text of a record.
  std::string bytes(pch, size < 600 ? size : 600);
  UNFINISHED made;
  made.dir = "/" + bytes;
  made.secStarted = 1;
  made.pid = 2;
  made.file = bytes;
  made.pipe = bytes;
  made.args = {bytes, "", bytes + bytes};
  std::string text = FormatUnfinished(made);
  if (!ParseUnfinished(text.data(), text.size(), &again, &why) || !Same(made, again))
    Fail("a record of the input's bytes does not read back", text);
  return 0;
}
