// The record of an unfinished download as text: what it keeps survives the
// round trip byte for byte, and a text that is no record says why.

#include "core/unfinished.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Unfinished, ARecordKeepsEveryByteOfItsArgumentsThroughItsText) {
  UNFINISHED rec;
  rec.dir = "/home/u/Down loads/ü";
  rec.secStarted = 1798834204;
  rec.pid = 4242;
  rec.file = "f\xff.bin";  // no UTF-8
  rec.autoClose = -1;
  rec.pipe = "watch";
  rec.args = {"http://joe:s3cret@h/a%20b", "-O", "line\nbreak\r", "", "=x=", "%41"};
  std::string text = FormatUnfinished(rec);
  // The text is always UTF-8 with one field a line.
  EXPECT_EQ(text.find('\xff'), std::string::npos);
  EXPECT_NE(text.find("\narg=line%0Abreak%0D\n"), std::string::npos) << text;
  UNFINISHED back;
  std::string why;
  ASSERT_TRUE(ParseUnfinished(text.data(), text.size(), &back, &why)) << why;
  EXPECT_EQ(back.dir, rec.dir);
  EXPECT_EQ(back.secStarted, rec.secStarted);
  EXPECT_EQ(back.pid, rec.pid);
  EXPECT_EQ(back.file, rec.file);
  EXPECT_EQ(back.autoClose, rec.autoClose);
  EXPECT_EQ(back.pipe, rec.pipe);
  EXPECT_EQ(back.args, rec.args);
}

TEST(Unfinished, ATextThatIsNoRecordSaysWhy) {
  const std::string head = "quillmark unfinished download 1\n";
  const std::string good = "dir=/d\nstarted=5\npid=7\narg=http://h/f\n";
  struct Case {
    std::string text;
    const char* pszWhy;
  } cases[] = {
      {"", "an empty file"},
      {"[Settings]\nx=1\n", "no record of an unfinished download"},
      {head + good + "file=\xc3\x28\n", "not UTF-8 text"},
      {head + good + "no equals sign\n", "a line that is not key=value"},
      {head + good + "arg=bad%4\n", "a line that is not key=value"},
      {head + good + "arg=bad%zz\n", "a line that is not key=value"},
      {head + good + "arg=" + std::string(70000, 'a') + "\n", "a line longer than 64 KiB"},
      {head + "dir=relative\nstarted=5\npid=7\narg=u\n", "no absolute directory"},
      {head + "dir=/d\nstarted=soon\npid=7\narg=u\n", "no start time"},
      {head + "dir=/d\nstarted=5\npid=0\narg=u\n", "no process id"},
      {head + "dir=/d\nstarted=5\npid=7\n", "no arguments"},
  };
  for (const Case& c : cases) {
    UNFINISHED rec;
    std::string why;
    EXPECT_FALSE(ParseUnfinished(c.text.data(), c.text.size(), &rec, &why)) << c.text;
    EXPECT_EQ(why, c.pszWhy) << c.text;
  }
  // A key of a later version is no fault.
  std::string later = head + good + "mirror=yes\n";
  UNFINISHED rec;
  std::string why;
  EXPECT_TRUE(ParseUnfinished(later.data(), later.size(), &rec, &why)) << why;
}

}  // namespace
