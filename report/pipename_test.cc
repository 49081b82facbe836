// The status pipe's name for a NAME: the one rule of the program and of
// quillmark-watch.

#include "report/pipename.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(QueryStatusPipeName, CutsALongNameAsTheProgramHoldsItAndRefusesNamesOutsideTheDirectory) {
  const std::string k63(63, 'n');
  struct Row {
    std::string name;
    const char* want;  // nullptr: no pipe
  };
  const std::string want63 = "\\PIPE\\" + k63 + "_INFO";
  // 62 bytes and a "ü" across the 63rd: the name keeps 62.
  const std::string want62 = "\\PIPE\\" + k63.substr(1) + "_INFO";
  const Row rows[] = {
      {"job", "\\PIPE\\job_INFO"},
      {k63, want63.c_str()},
      {std::string(1000, 'n'), want63.c_str()},
      // The cut drops what follows the 63rd byte, a "/" included.
      {k63 + "/../../escape", want63.c_str()},
      {k63.substr(1) + "\xc3\xbc", want62.c_str()},
      {"", nullptr},
      {".", nullptr},
      {"..", nullptr},
      {"a/b", nullptr},
      {"/tmp/abs", nullptr},
      {std::string(62, 'n') + "/", nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE("name \"" + r.name + "\"");
    char szPipe[CCHSTATUSPIPE] = "untouched";
    BOOL f = QueryStatusPipeName(r.name.c_str(), szPipe, sizeof szPipe);
    EXPECT_EQ(f, r.want ? TRUE : FALSE);
    EXPECT_EQ(std::string(szPipe), r.want ? r.want : "");
  }
}

TEST(QueryStatusPipeName, ABufferTooSmallGivesNoName) {
  char szPipe[12] = "untouched";
  EXPECT_FALSE(QueryStatusPipeName("job", szPipe, sizeof szPipe));  // needs 15 with the NUL
  EXPECT_STREQ(szPipe, "");
  char szOneShort[14] = "untouched";  // room for the name, not for its NUL
  EXPECT_FALSE(QueryStatusPipeName("job", szOneShort, sizeof szOneShort));
  EXPECT_STREQ(szOneShort, "");
  char szExact[15];
  EXPECT_TRUE(QueryStatusPipeName("job", szExact, sizeof szExact));
  EXPECT_STREQ(szExact, "\\PIPE\\job_INFO");
}

}  // namespace
