/*
 * Checks the display texts at the edges where their form changes: unit thresholds, zero hours or
 * minutes, and buffers too small for the result. Each table row holds an input and the exact text
 * expected, so a change of rounding or wording shows up here.
 */
#include "engine/formats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

std::string Size(double cb) {
  char sz[CB_SIZE];
  FormatSize(cb, sz, sizeof sz);
  return sz;
}

TEST(FormatSize, UnitsAndThresholds) {
  struct Case {
    double cb;
    const char* pszShown;
  } cases[] = {
      {0, "0b"},
      {999, "999b"},
      {1000, "1.0Kb"},  // decimal thresholds, binary divisors
      {1536, "1.5Kb"},
      {999999, "976.6Kb"},
      {1e6, "0.95Mb"},
      {1048576, "1.00Mb"},
      {1e9, "0.931Gb"},
      {2147483647.0, "2.000Gb"},
      {4294967296.0, "4.000Gb"},
      {-1.0, "-1b"},
      {-1024.0, "-1024b"},
  };
  for (const Case& c : cases) EXPECT_EQ(Size(c.cb), c.pszShown) << c.cb;
  // Only the last character is compared, as the spelling of not-a-number before it is left to the
  // C library.
  EXPECT_EQ(Size(NAN).back(), 'b');  // not a number falls to plain bytes
}

TEST(FormatSize, CutToTheBuffer) {
  // 1e300 bytes is a text of some 300 characters: cut, never written past.
  char sz[12];
  // The fill makes a write past the end visible: with a size of 8 the NUL lands in sz[7], and
  // sz[8] must still be 'x'.
  memset(sz, 'x', sizeof sz);
  FormatSize(1e300, sz, 8);
  EXPECT_EQ(strlen(sz), 7u);
  EXPECT_EQ(sz[8], 'x');
}

// Splits each count, then formats the same triple with and without forced hours. For 1000000: 277
// hours less 256 leaves 21, 16666 % 60 is 46, and 40 seconds remain.
TEST(SplitSeconds, AndFormatDuration) {
  struct Case {
    int32_t sec;
    int h, m, s;
    const char* pszShown;
    const char* pszForced;
  } cases[] = {
      {3725, 1, 2, 5, "1:02:05 hrs", "1:02:05 hrs"},
      {125, 0, 2, 5, "2:05 min", "0:02:05 hrs"},
      {5, 0, 0, 5, "5 sec", "0:00:05 hrs"},
      {0, 0, 0, 0, "0 sec", "0:00:00 hrs"},
      {59, 0, 0, 59, "59 sec", "0:00:59 hrs"},
      {3600, 1, 0, 0, "1:00:00 hrs", "1:00:00 hrs"},
      {1000000, 21, 46, 40, "21:46:40 hrs", "21:46:40 hrs"},  // 277 hours: the byte wraps
  };
  for (const Case& c : cases) {
    TIMETRIPLE tt;
    SplitSeconds(c.sec, &tt);
    EXPECT_EQ(tt.hours, c.h) << c.sec;
    EXPECT_EQ(tt.minutes, c.m) << c.sec;
    EXPECT_EQ(tt.seconds, c.s) << c.sec;
    char sz[CB_DURATION];
    EXPECT_STREQ(FormatDuration(&tt, sz, sizeof sz, FALSE), c.pszShown);
    EXPECT_STREQ(FormatDuration(&tt, sz, sizeof sz, TRUE), c.pszForced);
  }
  // The widest text fits the buffer the header promises.
  TIMETRIPLE tt = {255, 59, 59};
  char sz[CB_DURATION];
  EXPECT_STREQ(FormatDuration(&tt, sz, sizeof sz, FALSE), "255:59:59 hrs");
}

TEST(RemoveChar, DropsEveryOccurrenceAndFits) {
  char sz[16];
  EXPECT_STREQ(RemoveChar(sz, sizeof sz, ',', " 1,234,567"), " 1234567");
  EXPECT_STREQ(RemoveChar(sz, sizeof sz, ',', ",,,"), "");
  EXPECT_STREQ(RemoveChar(sz, sizeof sz, ',', ""), "");
  // Five digits and the NUL fill the 6 bytes.
  EXPECT_STREQ(RemoveChar(sz, 6, ',', "1,2,3,4,5,6,7"), "12345");
}

}  // namespace
