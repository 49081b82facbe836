// The log file and the masking of URL passwords.

#include "core/log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "core/runstate.h"
#include "tests/support/testutil.h"

namespace {

// Runs the test body with a temporary directory as the current directory,
// and the log closed at its end.
struct InTempDir : qmtest::InTempDir {
  ~InTempDir() { CloseLog(); }
};

TEST(Log, CreatedEmptyInTheCurrentDirectoryAndWrittenInOrder) {
  InTempDir in;
  qmtest::WriteFile(in.dir() / "quillmrk.log", "left from an earlier run\n");
  OpenLog();
  ASSERT_NE(RUNSTATE.pfileLog.load(), nullptr);
  LogPrintf("in -p %s\n", "mon");
  LogWrite("abc\0def", 7);
  LogWrite("", 0);
  LogChar('.');
  LogChar('\r');
  CloseLog();
  EXPECT_EQ(qmtest::ReadFile(in.dir() / "quillmrk.log"), std::string("in -p mon\nabc\0def.\r", 19));
}

TEST(Log, WithoutALogNothingIsWrittenAnywhere) {
  InTempDir in;
  // A directory in the way: the log cannot be created.
  ASSERT_EQ(mkdir((in.dir() / "quillmrk.log").c_str(), 0755), 0);
  OpenLog();
  EXPECT_EQ(RUNSTATE.pfileLog.load(), nullptr);
  LogPrintf("x %d\n", 1);
  LogWrite("y", 1);
  LogChar('z');
  CloseLog();
  CloseLog();
  EXPECT_TRUE(qmtest::ReadFile(in.dir() / "quillmrk.log").empty());
}

TEST(Log, LinesOfTwoThreadsStayWhole) {
  InTempDir in;
  OpenLog();
  auto writer = [](char who) {
    for (int i = 0; i < 2000; i++) {
      if (who == 'a')
        LogPrintf("thread a line %d of the log, long enough to be split\n", i);
      else
        LogChar('.');
    }
  };
  std::thread a(writer, 'a'), b(writer, 'b');
  a.join();
  b.join();
  CloseLog();
  std::string log = qmtest::ReadFile(in.dir() / "quillmrk.log");
  std::string noDots;
  for (char c : log)
    if (c != '.') noDots += c;
  EXPECT_EQ(log.size() - noDots.size(), 2000u);
  std::istringstream lines(noDots);
  std::string line;
  std::set<std::string> seen;
  while (std::getline(lines, line)) seen.insert(line);
  EXPECT_EQ(seen.size(), 2000u);
  EXPECT_EQ(seen.count("thread a line 1999 of the log, long enough to be split"), 1u);
}

TEST(MaskPasswords, Table) {
  struct Row {
    const char* in;
    const char* out;
  };
  const Row kRows[] = {
      {"", ""},
      {"-r", "-r"},
      {"http://host/path", "http://host/path"},
      {"http://user@host/path", "http://user@host/path"},
      {"http://user:secret@host/path", "http://user:*password*@host/path"},
      {"ftp://u:p@host", "ftp://u:*password*@host"},
      {"https://u:p@host:8443/a?b=c", "https://u:*password*@host:8443/a?b=c"},
      // A colon or an at sign inside the password is part of it.
      {"http://u:a:b@c@host/", "http://u:*password*@host/"},
      // An at sign after the host belongs to the path or the query.
      {"http://host/p?mail=a:b@c", "http://host/p?mail=a:b@c"},
      {"http://host/#x:y@z", "http://host/#x:y@z"},
      {"http://a:1@h/ and ftp://b:2@k/", "http://a:*password*@h/ and ftp://b:*password*@k/"},
      {"--header=Auth: a:b@c", "--header=Auth: a:b@c"},
      // Password settings handed to the downloader, in each way wget takes them.
      {"password=Hunter2", "password=*password*"},
      {"-epassword=Hunter2", "-epassword=*password*"},
      {"--execute=http_password = Hunter2", "--execute=http_password = *password*"},
      {"--ftp-password=a=b", "--ftp-password=*password*"},
      {"--proxy-passwd=x", "--proxy-passwd=*password*"},
      {"PASSWORD=x", "PASSWORD=*password*"},
      {"password=", "password="},
      {"--ask-password", "--ask-password"},
      {"http://host/a?password=x", "http://host/a?password=*password*"},
  };
  for (const Row& r : kRows) EXPECT_EQ(MaskPasswords(r.in), r.out) << r.in;
  EXPECT_EQ(MaskPasswords(nullptr), "");
}

}  // namespace
