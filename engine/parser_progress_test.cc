// parser_progress_test.cc: the progress phase (engine/parser_progress.cc):
// the dots counted, a continued or retried transfer counted from what is on
// disk, a file line inside the phase, sizes past 4 GiB, and a restart's first
// second.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/runstate.h"
#include "engine/parser.h"
#include "tests/support/parserrun.h"

namespace {

using namespace qmtest;

TEST(ParserRecorded, RetryAfterADroppedConnection) {
  Result r = Parse(Transcript("http-retry.txt"), RecordedExit("http-retry"));
  EXPECT_FALSE(r.fEndedByExit);
  // The rate line of the cut-off transfer is not the end: shown finished
  // once, at the retry's final rate line, with the whole file counted.
  EXPECT_EQ(Without(Without(g_rec.calls, "event:"), "status:"),
            (Calls{"url:http://127.0.0.1:18081/drop.bin", "title:-1", "length: 1048576",
                   "url:http://127.0.0.1:18081/drop.bin", "file:drop.bin", "length: 1048576",
                   "url:http://127.0.0.1:18081/drop.bin", "transferred:1048576,1", "percent:1,1",
                   "rates:-1,167000000"}));
  EXPECT_EQ(Outcome(), "done=1048576 total=1048576 finished=1 over=1 failed=0 inprogress=0");
}

TEST(ParserRecorded, BytesOnDiskAlreadyAreCountedOnceToTheKiB) {
  struct Case {
    const char* pszName;
    int64_t cbFile;
    int64_t cbAtStart;  // the count when the progress phase starts
  } cases[] = {
      // Cut off at byte 400,000, inside a row; the retry's row begins with
      // commas for what is on disk.
      {"http-droprow", 1000000, 0},
      // "-c" with half of the file on disk: "1500000 (1.4M) remaining".
      {"http-continue", 3000000, 1500000},
  };
  for (const Case& c : cases) {
    std::string name = c.pszName;
    Result r = Parse(Transcript(name + ".txt"), RecordedExit(name));
    EXPECT_FALSE(r.fEndedByExit) << name;
    EXPECT_EQ(g_cbDoneAtFile, c.cbAtStart) << name;
    Calls finals = Only(g_rec.calls, "transferred:");
    ASSERT_EQ(finals.size(), 1u) << name;
    int64_t cbDone = g_run.cbDone.load();
    EXPECT_EQ(finals[0], std::to_string(cbDone) + ",1") << name;
    EXPECT_LT(std::llabs(cbDone - c.cbFile), 1024) << name << " counted " << cbDone;
    EXPECT_EQ(g_run.cbTotal.load(), c.cbFile) << name;
    // What was on disk before the start is no part of the average.
    EXPECT_EQ(g_run.cbOnDiskAtStart.load(), c.cbAtStart) << name;
  }
}

// FTP's length line comes inside the progress phase: what it says remains
// tells where the count starts. Cut before its final rate line, the run
// shows what the dots counted on top of what was on disk; whole, what wget
// says it saved.
TEST(ParserRecorded, FtpContinueCountsFromWhatIsOnDisk) {
  std::string t = Transcript("ftp-continue.txt");
  size_t end = t.rfind("\n\n20");
  ASSERT_NE(end, std::string::npos);
  Result r = Parse(t.substr(0, end + 2), 0);
  EXPECT_TRUE(r.fEndedByExit);
  // 400000 on disk, then the dots: 634 KiB (the commas were on disk).
  EXPECT_EQ(Only(g_rec.calls, "transferred:"), (Calls{"1049216,1"}));
  EXPECT_EQ(g_run.cbOnDiskAtStart.load(), 400000);
  Parse(t, RecordedExit("ftp-continue"));
  EXPECT_EQ(Only(g_rec.calls, "transferred:"), (Calls{"1048576,1"}));
  EXPECT_EQ(Only(g_rec.calls, "event:FILE:"), (Calls{"file1m.bin"}));
  EXPECT_EQ(g_run.cbOnDiskAtStart.load(), 400000);
}

TEST(ParserRules, ALengthLargerThanAnyFileIsHeldThere) {
  // FTP's length line inside the phase, with a total no file has: the count
  // on disk is held at 2^62, and the dots on top of it never overflow.
  Parse("==> RETR f ... done.\nLength: 99999999999999999999 (9E), 5 (5) remaining\n..\n", 0);
  EXPECT_EQ(g_run.cbOnDiskAtStart.load(), ((int64_t)1 << 62) - 5);
  EXPECT_EQ(g_run.cbDone.load(), ((int64_t)1 << 62) - 5 + 2048);
}

TEST(ParserRules, MoreRemainingThanTheLengthIsNothingOnDisk) {
  // A length line whose remainder is larger than the whole: nothing was on
  // disk, never a negative count.
  Parse("Length: 2048 (2.0K), 4096 (4.0K) remaining\n..\n", 0);
  EXPECT_EQ(g_run.cbOnDiskAtStart.load(), 0);
  EXPECT_EQ(g_run.cbDone.load(), 2048);
}

TEST(ParserRules, ProgressPhaseCounting) {
  struct Case {
    const char* pszWhat;
    std::string phase;  // what follows the length line
    int64_t cbDone;
  } cases[] = {
      {"fifty dots", "    0K .......... .......... .......... .......... ..........\n", 51200},
      {"old style line", "    0K -> .......... .......... [ 50%]\r\n", 20480},
      {"a rate's point is no dot", "     0K .......... ..  4% 90.0M 0s\n", 12288},
      {"a point after a digit, then a row", "    0K 5.......... ..\n", 11264},
      {"dots and blanks in any mix", "    0K . .. ...  ....   .....      ........\n", 23552},
      {"a message line is text", "    0K .....\nWarning: something... odd.\n ..\n", 7168},
      {"a colon ends the phase", "    0K ..... 12:.....\n", 5120},
      // A continued row: commas for the KiB on disk, which the count holds
      // already.
      {"commas are not counted",
       "        [ skipping 50K ]\n    50K ,,,,,,,,,, ,,,,...... ..........\n", 16384},
  };
  for (const Case& c : cases) {
    Result r = Parse("Length: 1,000,000\n" + c.phase, 0);
    EXPECT_EQ(g_run.cbDone.load(), c.cbDone) << c.pszWhat;
    EXPECT_EQ(g_run.fInProgress.load(), 0) << c.pszWhat;
    EXPECT_TRUE(r.fEndedByExit);
    EXPECT_EQ(g_rec.console, "Length: 1,000,000\n" + c.phase) << c.pszWhat;
  }
}

TEST(ParserRules, SavingToInsideTheProgressPhase) {
  // Today's HTTP order: the length line arms the phase, the file line comes
  // after it; its first letter is read as a progress byte.
  Parse("Length: 2048 (2.0K)\nSaving to: \xE2\x80\x98" "a b.zip\xE2\x80\x99\n\n     0K ..\n", 0);
  ASSERT_GE(g_rec.calls.size(), 4u);
  EXPECT_EQ(Calls(g_rec.calls.begin(), g_rec.calls.begin() + 4),
            (Calls{"length: 2048", "url:", "file:a b.zip", "event:FILE:a b.zip"}));
  EXPECT_EQ(g_run.cbDone.load(), 2048);
  char sz[300];
  g_run.szFile.Get(sz, sizeof sz);
  EXPECT_STREQ(sz, "a b.zip");
}

TEST(ParserRules, FourGigabytes) {
  // 2^22 dots: past every 32-bit count.
  std::string t = "--12:00:00--  http://a.example/big\nLength: 4294967296 (4.0G)\n";
  std::string line = "     0K";
  for (int g = 0; g < 5; g++) line += " ..........";
  line += "  1% 155M 27s\n";
  for (int i = 0; i < (1 << 22) / 50; i++) t += line;
  t += std::string((1 << 22) % 50, '.') + "\n\n12:00:28 (155 MB/s) - 'big' saved [4294967296/4294967296]\n";
  Parse(t);
  EXPECT_EQ(Outcome(), "done=4294967296 total=4294967296 finished=1 over=1 failed=0 inprogress=0");
  EXPECT_EQ(g_rec.console.size(), t.size());
}

TEST(ParserRules, RetriesGoOnOrStartOver) {
  const std::string first =
      "--12:00:00--  http://a.example/a\n"
      "Length: 4096\n..\n12:00:01 (1.00 KB/s) - Connection closed at byte 2048. Retrying.\n\n"
      "--12:00:02--  (try: 2)  http://a.example/a\n";
  struct Case {
    const char* pszWhat;
    std::string retry;
    int64_t cbDone;
  } cases[] = {
      {"the rest asked for", "Length: 4096 (4.0K), 2048 (2.0K) remaining\n..\n", 4096},
      {"the server sends it all again", "Length: 4096 (4.0K)\n....\n", 4096},
  };
  for (bool fTick : {false, true}) {  // whether or not the clock ticked meanwhile
    g_fTickAtLength = fTick;
    for (const Case& c : cases) {
      Result r = Parse(first + c.retry + "12:00:03 (1.00 KB/s) - 'a' saved [4096/4096]\n");
      EXPECT_FALSE(r.fEndedByExit) << c.pszWhat;
      Calls finals;
      for (const std::string& call : g_rec.calls)
        if (call.rfind("transferred:", 0) == 0 || call.rfind("event:URL", 0) == 0)
          finals.push_back(call);
      // One URL, one end.
      EXPECT_EQ(finals, (Calls{"event:URL:http://a.example/a",
                               "transferred:" + std::to_string(c.cbDone) + ",1"}))
          << c.pszWhat;
      EXPECT_EQ(g_run.cbDone.load(), c.cbDone) << c.pszWhat << " " << fTick;
    }
  }
  g_fTickAtLength = false;
}

TEST(ParserRules, ARestartsFirstSecondCountsOnlyWhatItReceives) {
  // Paused (or reconnected) at 2048 bytes; the new start's retrieval line
  // clears the last tick's count.
  const std::string start = "--12:00:00--  http://a.example/a\n";
  struct Case {
    const char* pszWhat;
    std::string rest;
    int64_t cbDone, cbThisStart;
  } cases[] = {
      {"the rest asked for", "Length: 4096 (4.0K), 2048 (2.0K) remaining\n..\n", 4096, 2048},
      {"the server sends it all again", "Length: 4096 (4.0K)\n...\n", 3072, 3072},
  };
  g_cbRestartedAt = 2048;
  for (const Case& c : cases) {
    Parse(start + c.rest, 1);
    EXPECT_EQ(g_run.cbDone.load(), c.cbDone) << c.pszWhat;
    // The clock's first second after the restart: cbDone - cbDoneLastTick.
    EXPECT_EQ(g_run.cbDone.load() - g_run.cbDoneLastTick.load(), c.cbThisStart) << c.pszWhat;
  }
  g_cbRestartedAt = -1;
}

}  // namespace
