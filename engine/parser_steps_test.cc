// parser_steps_test.cc: the phrase steps of a retrieval
// (engine/parser_steps.cc): retrieval lines, file lines, two phrases on one
// line, long lines, length lines and final rate lines, and the names on disk.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/runstate.h"
#include "engine/parser.h"
#include "tests/support/parserrun.h"

namespace {

using namespace qmtest;

// The URL a retrieval line shows, or "" when it is not taken.
std::string UrlOf(const std::string& line) {
  Parse(line + "\n");
  for (const std::string& s : g_rec.calls)
    if (s.rfind("url:", 0) == 0) return s.substr(4);
  return "";
}

TEST(ParserRules, RetrievalLines) {
  struct Case {
    const char* pszLine;
    const char* pszUrl;
  } cases[] = {
      {"--2026-12-22 02:41:54--  http://a.example/x", "http://a.example/x"},
      {"--2026-12-22 02:41:54--  https://a.example/x", "https://a.example/x"},
      {"--2026-12-22 02:41:54--  ftp://a.example/x", "ftp://a.example/x"},
      {"--2026-12-22 02:41:54--  ftps://a.example/x", "ftps://a.example/x"},
      {"--12:00:00--  http://a.example/x\r", "http://a.example/x"},  // the CR is trimmed
      // Web addresses before ftp ones, wherever they stand.
      {"--12:00:00--  ftp://b.example/?u=http://a.example/", "http://a.example/"},
      {"--12:00:00--  http://a.example/?u=ftp://b.example/", "http://a.example/?u=ftp://b.example/"},
      // Of two web addresses the first.
      {"--12:00:00--  https://a.example/?next=http://b.example/",
       "https://a.example/?next=http://b.example/"},
      {"--12:00:00--  http://a.example/?next=https://b.example/",
       "http://a.example/?next=https://b.example/"},
      {"--12:00:00--  mailto:someone", ""},  // "--" without an address
      {"Location: http://a.example/x [following]", ""},  // an address without "--"
  };
  for (const Case& c : cases) EXPECT_EQ(UrlOf(c.pszLine), c.pszUrl) << c.pszLine;
}

TEST(ParserRules, FileLines) {
  struct Case {
    const char* pszLine;
    const char* pszFile;  // null: no file step
  } cases[] = {
      {"           => `file.zip'\r", "file.zip"},
      {"           => 'file.zip'", "file.zip"},
      {"           => \xE2\x80\x98"
       "file.zip\xE2\x80\x99",
       "file.zip"},
      {"Saving to: \xE2\x80\x98it's.zip\xE2\x80\x99", "it's.zip"},  // only U+2019 closes U+2018
      {"           => `file.zip\r", "file.zip\r"},  // no closing quote: to the line's end
      // Today's escapes are undone; the old style has none.
      {"Saving to: 'it\\'s 5.txt'", "it's 5.txt"},
      {"Saving to: 'a b \\303\\244'", "a b \xC3\xA4"},
      {"Saving to: \xE2\x80\x98"
       "a\\\\b\xE2\x80\x99",
       "a\\b"},
      {"           => `d:\\dl\\new.zip'", "d:\\dl\\new.zip"},
      {"==> RETR file.zip ... done.", nullptr},  // "=> " without a quote
      {"Saving to: file.zip", nullptr},
  };
  for (const Case& c : cases) {
    Parse(std::string(c.pszLine) + "\n");
    Calls files;
    for (const std::string& s : g_rec.calls)
      if (s.rfind("file:", 0) == 0) files.push_back(s.substr(5));
    EXPECT_EQ(files, c.pszFile ? Calls{c.pszFile} : Calls{}) << c.pszLine;
  }
}

// The lines of a file the downloader finds there already name it; the name
// of a file complete already is its URL's where the downloader names none.
TEST(ParserRules, FilesThereAlready) {
  const std::string kRetrieval = "--2027-01-01 20:12:58--  ";
  const std::string kComplete = "\n    The file is already fully retrieved; nothing to do.";
  struct Case {
    std::string text;
    const char* pszFile;  // null: none
  } cases[] = {
      {"File \xE2\x80\x98" "a b.zip\xE2\x80\x99 already there; not retrieving.", "a b.zip"},
      {"File 'it\\'s.zip' already there; not retrieving.", "it's.zip"},
      {"File \xE2\x80\x98" "a.zip\xE2\x80\x99 not modified on server. Omitting download.", "a.zip"},
      {"Server file no newer than local file \xE2\x80\x98" "a.zip\xE2\x80\x99 -- not retrieving.",
       "a.zip"},
      {"File \xE2\x80\x98" "a.zip\xE2\x80\x99 is here", nullptr},
      {kRetrieval + "http://h/dir/a%20b.iso" + kComplete, "a b.iso"},
      {kRetrieval + "http://h/dir/" + kComplete, "index.html"},
      {kRetrieval + "http://h" + kComplete, "index.html"},
      {kRetrieval + "http://h/get?id=7&x=%C3%A4" + kComplete, "get?id=7&x=\xC3\xA4"},
      {kRetrieval + "http://h/f.bin#part" + kComplete, "f.bin"},
      {kRetrieval + "http://h/a%2Fb" + kComplete, nullptr},  // wget escapes it its own way
  };
  for (const Case& c : cases) {
    Parse(c.text + "\n");
    EXPECT_EQ(Only(g_rec.calls, "file:"), c.pszFile ? Calls{c.pszFile} : Calls{}) << c.text;
  }
}

TEST(ParserRules, TwoPhrasesOnOneLineBothFire) {
  Parse("connected. HTTP request sent, awaiting response... 200 OK\r\n", 1);
  EXPECT_EQ(Without(g_rec.calls, "error:"),
            (Calls{"title:-1", "status:connected. HTTP request sent, awaiting response... 200 OK",
                   "event:CONNECTED:OK ", "status:request sent, awaiting response... 200 OK",
                   "event:REQUEST:OK"}));
}

TEST(ParserRules, LongLinesAreSplitWithoutLosingAByte) {
  // 300 characters: a line of 254, then one of 46; "No such file" across the
  // cut is not found, in the second part it is.
  std::string across = std::string(250, 'a') + "No such file" + std::string(38, 'b');
  std::string inside = std::string(280, 'a') + "No such file" + std::string(8, 'b');
  std::string t = across + "\n" + inside + "\n";
  Parse(t, 0);
  ASSERT_EQ(g_rec.calls.size(), 1u);
  EXPECT_EQ(g_rec.calls[0], "error:Error->'" + inside.substr(254) + "' Download failed!");
  EXPECT_EQ(g_rec.console, t);
  EXPECT_EQ(g_rec.out, across.substr(0, 254) + "\n" + across.substr(254) + "\n" +
                           inside.substr(0, 254) + "\n" + inside.substr(254) + "\n");

  // A line of exactly 254 characters stays one line.
  std::string exact(254, 'x');
  Parse(exact + "\n" + exact + "\n");
  EXPECT_EQ(g_rec.out, exact + "\n" + exact + "\n");
}

TEST(ParserRules, LengthLines) {
  struct Case {
    const char* pszLine;
    const char* pszText;
    int64_t cbTotal;
  } cases[] = {
      {"Length: 1,234,567 [application/zip]\r", " 1,234,567", 1234567},
      {"Length: 1048576 (1.0M) [application/octet-stream]", " 1048576", 1048576},
      {"Length: 4,294,967,296 (4.0G)", " 4,294,967,296", 4294967296LL},
      {"Length: 1234\r", " 1234", 1234},  // no blank after the number: to the line's end
      {"Length:1234", "1234", 1234},
      {"Length:", "", 0},
      {"Length: 99999999999999999999999999 (huge)", " 99999999999999999999999999", INT64_MAX},
  };
  for (const Case& c : cases) {
    Parse(std::string(c.pszLine) + "\n", 0);
    ASSERT_GE(g_rec.calls.size(), 1u) << c.pszLine;
    EXPECT_EQ(g_rec.calls[0], std::string("length:") + c.pszText);
    EXPECT_EQ(g_run.cbTotal.load(), c.cbTotal) << c.pszLine;
  }
}

TEST(ParserRules, FinalRateLines) {
  struct Case {
    const char* pszRest;     // after the time's "12:"
    const char* pszRates;    // null: no average shown
    const char* pszAverage;  // what INFO_FINISHED carries
  } cases[] = {
      {"00 (48.12 KB/s) - `a.zip' saved [10/10]\r", "rates:-1,48120", "47.0Kb"},
      {"00 (9.5 KB/s) - 'a.zip' saved [10/10]", "rates:-1,9500", "9.3Kb"},
      {"00 (171 MB/s) - 'a.zip' saved [10/10]", "rates:-1,171000000", "163.08Mb"},
      {"00 (512 B/s) - 'a.zip' saved [10/10]", "rates:-1,512", "512b"},
      {"00 (1.2 GB/s) - 'a.zip' saved [10/10]", "rates:-1,1200000000", "1.118Gb"},
      {"00 (12 TB/s) - 'a.zip' saved [10/10]", nullptr, ""},  // no unit it knows
      {"00 (fast/s) - 'a.zip' saved [10/10]", nullptr, ""},   // no "B/s"
      {"00 quick /s) - 'a.zip' saved [10/10]", nullptr, ""},  // no "("
      {"00 (KB/s) - 'a.zip' saved", nullptr, ""},             // no number
  };
  for (const Case& c : cases) {
    Result r = Parse(std::string("Length: 10\n.12:") + c.pszRest + "\n");
    EXPECT_FALSE(r.fEndedByExit) << c.pszRest;
    // The count is what the line says was saved, where it says so; else the dot's.
    std::string done = strstr(c.pszRest, "saved [") ? "10" : "1024";
    Calls expected = {"length: 10", "url:", "transferred:" + done + ",1", "percent:1,1"};
    if (c.pszRates) expected.push_back(c.pszRates);
    expected.push_back(std::string("event:FINISHED:") + c.pszAverage);
    EXPECT_EQ(g_rec.calls, expected) << c.pszRest;
    EXPECT_EQ(Outcome(), "done=" + done + " total=10 finished=1 over=1 failed=0 inprogress=0")
        << c.pszRest;
  }
}

TEST(ParserRecorded, AFileWithoutADotCountsTheBytesSaved) {
  Result r = Parse(Transcript("http-small.txt"), RecordedExit("http-small"));
  EXPECT_FALSE(r.fEndedByExit);
  EXPECT_EQ(Only(g_rec.calls, "transferred:"), (Calls{"500,1"}));
  EXPECT_EQ(Outcome(), "done=500 total=500 finished=1 over=1 failed=0 inprogress=0");
}

TEST(ParserRecorded, NamesAreTheNamesOnDisk) {
  // In a C locale the downloader quotes with apostrophes and escapes
  // (\' and octal bytes); in UTF-8 with typographic quotes.
  for (const char* pszName : {"http-clocale", "http-utf8names"}) {
    std::string name = pszName;
    Parse(Transcript(name + ".txt"), RecordedExit(name), true);
    EXPECT_EQ(Only(g_rec.calls, "file:"), (Calls{"it's 5.txt", "a b \xC3\xA4"})) << name;
    EXPECT_EQ(Only(g_rec.calls, "error:"), Calls{}) << name;
  }
}

}  // namespace
