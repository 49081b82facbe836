// parser_test.cc: the output parser on whole runs (engine/parser.h):
// recorded runs of today's wget and of the old style, what the command line
// asks for, the downloader's end and its exit status, bad bytes, and a quit
// at the top of a pass.
#include "engine/parser.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <random>
#include <string>
#include <vector>

#include "core/runstate.h"
#include "tests/support/parserrun.h"

namespace {

using namespace qmtest;

TEST(ParserRecorded, Http200) {
  std::string t = Transcript("http-200.txt");
  Result r = Parse(t, RecordedExit("http-200"));
  EXPECT_EQ(r.rc, ParserEnd::SessionOver);
  EXPECT_FALSE(r.fEndedByExit);  // the final rate line ended it
  const char* url = "http://127.0.0.1:18080/file1m.bin";
  EXPECT_EQ(g_rec.calls,
            (Calls{std::string("url:") + url, std::string("event:URL:") + url,
                   std::string("status:Connecting to '") + url + "'...", "title:-1",
                   "status:connected.", "event:CONNECTED:OK ",
                   "status:request sent, awaiting response... 200 OK", "event:REQUEST:OK",
                   "length: 1048576", std::string("url:") + url, "file:file1m.bin",
                   "event:FILE:file1m.bin", "transferred:1048576,1", "percent:1,1",
                   "rates:-1,288000000", "event:FINISHED:274.66Mb"}));
  EXPECT_EQ(Outcome(), "done=1048576 total=1048576 finished=1 over=1 failed=0 inprogress=0");
  // Every byte reached the console in order, the blank line after the final
  // rate line too.
  EXPECT_EQ(g_rec.console, t);
  // Standard output got the lines outside the progress phase.
  EXPECT_EQ(g_rec.out.rfind("--2026-12-22 03:15:29--  http://", 0), 0u);
  EXPECT_EQ(g_rec.out.find(".........."), std::string::npos);
}

TEST(ParserRecorded, HttpWithoutLength) {
  Result r = Parse(Transcript("http-nolength.txt"), RecordedExit("http-nolength"));
  EXPECT_FALSE(r.fEndedByExit);
  EXPECT_EQ(Without(g_rec.calls, "event:"),
            (Calls{"url:http://127.0.0.1:18081/chunked.bin",
                   "status:Connecting to 'http://127.0.0.1:18081/chunked.bin'...", "title:-1",
                   "status:connected.", "status:request sent, awaiting response... 200 OK",
                   "length: unspecified", "url:http://127.0.0.1:18081/chunked.bin",
                   "file:chunked.bin", "transferred:311296,1", "percent:1,1",
                   "rates:-1,154000000"}));
  // 304 dots; the point of the last line's "7.45T" is no dot.
  EXPECT_EQ(Outcome(), "done=311296 total=0 finished=1 over=1 failed=0 inprogress=0");
}

TEST(ParserRecorded, Ftp) {
  Result r = Parse(Transcript("ftp-200.txt"), RecordedExit("ftp-200"));
  EXPECT_FALSE(r.fEndedByExit);
  EXPECT_EQ(g_rec.calls,
            (Calls{"url:ftp://127.0.0.1:18021/file1m.bin",
                   "event:URL:ftp://127.0.0.1:18021/file1m.bin",
                   "status:Connecting to 'ftp://127.0.0.1:18021/file1m.bin'...", "file:file1m.bin",
                   "event:FILE:file1m.bin", "title:-1", "status:connected.",
                   "event:CONNECTED:OK ", "status:CWD not needed.",
                   "status:RETR file1m.bin ... done.", "event:REQUEST:OK",
                   "transferred:1048576,1", "percent:1,1", "rates:-1,193000000",
                   "event:FINISHED:184.06Mb"}));
  // The length line comes after the retrieve command, inside the progress
  // phase: no total.
  EXPECT_EQ(Outcome(), "done=1048576 total=0 finished=1 over=1 failed=0 inprogress=0");
}

TEST(ParserRecorded, ListOfThreeFiles) {
  std::string t = Transcript("list-3.txt");
  Result r = Parse(t, RecordedExit("list-3"), true);
  EXPECT_FALSE(r.fEndedByExit);  // "FINISHED" after a final rate line ended it
  Calls v;
  for (const std::string& s : g_rec.calls)
    if (s.rfind("file:", 0) == 0 || s.rfind("transferred:", 0) == 0 ||
        s.rfind("event:FINISHED", 0) == 0 || s.rfind("event:URL", 0) == 0)
      v.push_back(s);
  EXPECT_EQ(v, (Calls{"event:URL:http://127.0.0.1:18080/a.bin", "file:a.bin",
                      "transferred:150000,1", "event:URL:http://127.0.0.1:18080/b.bin",
                      "file:b.bin", "transferred:60000,1",
                      "event:URL:http://127.0.0.1:18080/c.bin", "file:c.bin",
                      "transferred:3000,1"}));
  // Each file's count is what wget says it saved.
  EXPECT_EQ(Outcome(), "done=3000 total=3000 finished=1 over=1 failed=0 inprogress=0");
  // The summary after "FINISHED" is mirrored like everything else.
  EXPECT_EQ(g_rec.console, t);
}

TEST(ParserRecorded, SeveralAddressesAreFollowedLikeAList) {
  std::string t = Transcript("http-twourls.txt");
  std::string a = "http://127.0.0.1:18080/a.bin", c = "http://127.0.0.1:18080/c.bin";
  char* apszTwo[] = {a.data(), c.data(), nullptr};
  Result r = Parse(t, RecordedExit("http-twourls"), false, apszTwo);
  EXPECT_FALSE(r.fEndedByExit);  // "FINISHED" after the second file ended it
  EXPECT_EQ(Only(g_rec.calls, "file:"), (Calls{"a.bin", "c.bin"}));
  EXPECT_EQ(Only(g_rec.calls, "transferred:"), (Calls{"150000,1", "3000,1"}));
  EXPECT_EQ(Outcome(), "done=3000 total=3000 finished=1 over=1 failed=0 inprogress=0");
  EXPECT_EQ(g_rec.console, t);

  // One address among other arguments: the first final rate line ends it.
  std::string o = "-O", f = "out.bin", ref = "--referer=http://127.0.0.1:18080/";
  char* apszOne[] = {o.data(), f.data(), ref.data(), a.data(), nullptr};
  Parse(t, RecordedExit("http-twourls"), false, apszOne);
  EXPECT_EQ(Only(g_rec.calls, "file:"), (Calls{"a.bin"}));
  EXPECT_EQ(Only(g_rec.calls, "event:FINISHED:").size(), 1u);
}

// The downloader's exit status has the last word, also after a phrase ended
// the run: a failure no error told is shown by its status, once.
TEST(ParserRecorded, ANonZeroExitAfterTheEndIsAFailure) {
  struct Case {
    const char* pszName;
    bool fList;
    int status;
    Calls errors;
  } cases[] = {
      // A list whose failure the downloader told in words of its own.
      {"list-3", true, 6, {"Error->'wget exited with status 6' Download failed!"}},
      // One address, but the downloader went on after it ("-e recursive=on").
      {"http-200", false, 8, {"Error->'wget exited with status 8' Download failed!"}},
      // The failure was shown already: nothing more.
      {"list-404", true, 8, {"Error->'ERROR 404: Not Found.' Download failed!"}},
      {"list-3", true, 0, {}},
  };
  for (const Case& c : cases) {
    std::string name = c.pszName;
    Result r = Parse(Transcript(name + ".txt"), c.status, c.fList);
    EXPECT_FALSE(r.fEndedByExit) << name;
    EXPECT_EQ(Only(g_rec.calls, "error:"), c.errors) << name << " " << c.status;
    EXPECT_EQ(g_run.fFailed.load(), c.errors.empty() ? 0 : 1) << name;
    EXPECT_EQ(g_run.fSessionOver.load(), 1) << name;
  }
}

// Runs that print no progress: wget's exit status 0 is the end, finished.
TEST(ParserRecorded, AQuietRunThatSucceedsIsFinished) {
  for (const char* pszName : {"http-quiet", "http-nv"}) {
    std::string name = pszName;
    Result r = Parse(Transcript(name + ".txt"), RecordedExit(name));
    EXPECT_TRUE(r.fEndedByExit) << name;
    EXPECT_EQ(Without(g_rec.calls, "event:"), (Calls{"transferred:0,1", "percent:1,1"})) << name;
    EXPECT_EQ(Only(g_rec.calls, "event:FINISHED:").size(), 1u) << name;
    EXPECT_EQ(Outcome(), "done=0 total=0 finished=1 over=1 failed=0 inprogress=0") << name;
  }
}

TEST(ParserRecorded, NothingToDoEndsByTheExitStatus) {
  Result r = Parse(Transcript("http-complete.txt"), RecordedExit("http-complete"));
  EXPECT_TRUE(r.fEndedByExit);
  Calls v = Without(Without(Without(g_rec.calls, "event:"), "percent:"), "file:");
  ASSERT_GE(v.size(), 2u);
  EXPECT_EQ(v[v.size() - 2], "status:request sent, awaiting response... 416 Range Not Satisfiable");
  // Nothing was transferred, and the file is whole: it ends finished.
  EXPECT_EQ(Only(g_rec.calls, "transferred:"), (Calls{"0,1"}));
  EXPECT_EQ(Only(g_rec.calls, "event:FINISHED:").size(), 1u);
  EXPECT_EQ(Outcome(), "done=0 total=0 finished=1 over=1 failed=0 inprogress=0");
}

// A list whose first file needs no download: complete already ("-c"), not
// newer than on disk ("-N"), only checked ("--spider"). The second file's
// retrieval line starts it all the same: its own URL is shown and sent with
// its length and file.
TEST(ParserRecorded, AFileThatNeedsNoDownloadLeavesTheNextOneItsUrl) {
  std::string a = "http://127.0.0.1:18080/a.bin", c = "http://127.0.0.1:18080/c.bin";
  std::string n = "-N", spider = "--spider";
  char* apszNewer[] = {n.data(), a.data(), c.data(), nullptr};
  char* apszSpider[] = {spider.data(), a.data(), c.data(), nullptr};
  struct Case {
    const char* pszName;
    bool fInputFile;
    char** apszArgs;
    Calls files;
  } cases[] = {
      {"list-complete", true, nullptr, {"a.bin", "c.bin"}},
      {"list-newer", false, apszNewer, {"a.bin", "c.bin"}},
      {"list-spider", false, apszSpider, {}},
  };
  for (const Case& k : cases) {
    std::string name = k.pszName;
    Parse(Transcript(name + ".txt"), RecordedExit(name), k.fInputFile, k.apszArgs);
    EXPECT_EQ(Only(g_rec.calls, "event:URL:"), (Calls{a, c})) << name;
    EXPECT_EQ(Only(g_rec.calls, "event:FILE:"), k.files) << name;
    // The length line shows the URL again: the second file's own.
    Calls shown = Without(Without(Without(Without(g_rec.calls, "event:"), "status:"), "title:"),
                          "file:");
    auto length = std::find(shown.begin(), shown.end(), "length: 3000");
    ASSERT_TRUE(length != shown.end() && length + 1 != shown.end()) << name;
    EXPECT_EQ(length[1], "url:" + c) << name;
    EXPECT_EQ(Only(g_rec.calls, "error:"), Calls{}) << name;
    EXPECT_EQ(g_run.fFinished.load(), 1) << name;
  }
}

// A file that is there already is the file: named by wget ("-nc"), or by its
// URL when wget names none ("-c" on a complete file) and names its files by
// their URL alone.
TEST(ParserRecorded, AFileThatIsThereAlreadyIsTheFile) {
  Parse(Transcript("http-noclobber.txt"), RecordedExit("http-noclobber"));
  EXPECT_EQ(Only(g_rec.calls, "event:FILE:"), (Calls{"a.bin"}));
  EXPECT_EQ(Outcome(), "done=0 total=0 finished=1 over=1 failed=0 inprogress=0");
  Parse(Transcript("http-complete.txt"), RecordedExit("http-complete"));
  EXPECT_EQ(Only(g_rec.calls, "event:FILE:"), (Calls{"file1m.bin"}));
  std::string o = "-O", f = "out.bin", url = "http://127.0.0.1:18080/file1m.bin";
  char* apszNamed[] = {o.data(), f.data(), url.data(), nullptr};
  Parse(Transcript("http-complete.txt"), RecordedExit("http-complete"), false, apszNamed);
  EXPECT_EQ(Only(g_rec.calls, "event:FILE:"), Calls{});
}

// ---- The old style: CR LF, "=> `name'", "Length: 1,234,567", "(48.12 KB/s)" ------

TEST(ParserOldStyle, Http) {
  std::string t = Transcript("old-http.txt");
  Result r = Parse(t);
  EXPECT_FALSE(r.fEndedByExit);
  EXPECT_EQ(g_rec.calls,
            (Calls{"url:http://www.example.com/pub/file.zip",
                   "event:URL:http://www.example.com/pub/file.zip",
                   "status:Connecting to 'http://www.example.com/pub/file.zip'...",
                   "file:file.zip", "event:FILE:file.zip", "title:-1", "status:connected!",
                   "event:CONNECTED:OK ", "status:request sent, awaiting response... 200 OK",
                   "event:REQUEST:OK", "length: 1,234,567",
                   "url:http://www.example.com/pub/file.zip", "transferred:1234567,1",
                   "percent:1,1", "rates:-1,48120", "event:FINISHED:47.0Kb"}));
  EXPECT_EQ(Outcome(), "done=1234567 total=1234567 finished=1 over=1 failed=0 inprogress=0");
  EXPECT_EQ(g_rec.console, t);  // CR LF kept, byte for byte
  EXPECT_EQ(g_rec.out.substr(0, 51), "--14:02:31--  http://www.example.com/pub/file.zip\r\n");
}

TEST(ParserOldStyle, Ftp) {
  Result r = Parse(Transcript("old-ftp.txt"));
  EXPECT_FALSE(r.fEndedByExit);
  EXPECT_EQ(Without(g_rec.calls, "event:"),
            (Calls{"url:ftp://ftp.example.com/pub/file.tar.gz",
                   "status:Connecting to 'ftp://ftp.example.com/pub/file.tar.gz'...",
                   "file:file.tar.gz", "title:-1", "status:connected!",
                   "status:CWD pub ... done.", "status:RETR file.tar.gz ... done.",
                   "transferred:102400,1", "percent:1,1", "rates:-1,48120"}));
  EXPECT_EQ(Outcome(), "done=102400 total=0 finished=1 over=1 failed=0 inprogress=0");
}

TEST(ParserOldStyle, List) {
  Result r = Parse(Transcript("old-list.txt"), 0, true);
  EXPECT_FALSE(r.fEndedByExit);
  Calls v;
  for (const std::string& s : g_rec.calls)
    if (s.rfind("file:", 0) == 0 || s.rfind("rates:", 0) == 0 || s.rfind("event:FIN", 0) == 0)
      v.push_back(s);
  // No INFO_FINISHED in list mode.
  EXPECT_EQ(v, (Calls{"file:a.zip", "rates:-1,10000", "file:b.zip", "rates:-1,20000"}));
  EXPECT_EQ(Outcome(), "done=20480 total=20480 finished=1 over=1 failed=0 inprogress=0");
}

TEST(ParserRules, TheDownloadersEnd) {
  struct Case {
    const char* pszWhat;
    std::string bytes;
    int status;
    const char* pszLast;  // the last call, "" for none
    int fFinished, fSessionOver, fFailed;
  } cases[] = {
      {"exit 0 after dots, no final line", "Length: 4096\n....\n", 0, "event:FINISHED:", 1, 1, 0},
      // A quiet run, or nothing to do: the file is there, and finished.
      {"exit 0, nothing transferred", "Server file no newer than local file.\n", 0,
       "event:FINISHED:", 1, 1, 0},
      {"exit 0, nothing printed at all", "", 0, "event:FINISHED:", 1, 1, 0},
      {"unknown error message", "wget: something new went wrong\n", 1,
       "error:Error->'wget exited with status 1' Download failed!", 0, 0, 1},
      {"gave up after retries",
       "Length: 4096\n..\n12:00:00 (1.0 KB/s) - Read error at byte 2048 (x). Giving up.\n", 4,
       "error:Error->'wget exited with status 4' Download failed!", 0, 0, 1},
      {"killed in the middle of a line", "Length: 4096\n..", 137,
       "error:Error->'wget exited with status 137' Download failed!", 0, 0, 1},
      {"killed in the middle of a message", "HTTP request sent, awaiting res", 137,
       "error:Error->'wget exited with status 137' Download failed!", 0, 0, 1},
  };
  for (const Case& c : cases) {
    Result r = Parse(c.bytes, c.status);
    EXPECT_TRUE(r.fEndedByExit) << c.pszWhat;
    Calls v = Without(g_rec.calls, "percent:");
    EXPECT_EQ(v.empty() ? std::string() : v.back(), c.pszLast) << c.pszWhat;
    EXPECT_EQ(g_run.fFinished.load(), c.fFinished) << c.pszWhat;
    EXPECT_EQ(g_run.fSessionOver.load(), c.fSessionOver) << c.pszWhat;
    EXPECT_EQ(g_run.fFailed.load(), c.fFailed) << c.pszWhat;
    EXPECT_EQ(g_rec.console, c.bytes) << c.pszWhat;  // the partial line reached the console
  }
}

TEST(ParserRules, BadBytesStayInsideTheBuffers) {
  // NUL bytes cut a line's text (the console still gets them); invalid UTF-8
  // is passed through.
  const char raw[] = "conn\0ected\n\xff\xfe refused \xc3\n";
  std::string t(raw, sizeof raw - 1);
  Parse(t, 1);
  EXPECT_EQ(g_rec.calls, (Calls{"error:Error->'\xff\xfe refused \xc3' Download failed!"}));
  EXPECT_EQ(g_rec.console, t);

  // Random bytes, in and out of the progress phase: whatever is read is
  // mirrored, and the run ends.
  std::mt19937 rng(12345);
  for (int round = 0; round < 20; round++) {
    std::string noise = "Length: 100\n";
    size_t n = 2000 + rng() % 20000;
    for (size_t i = 0; i < n; i++) {
      unsigned v = rng() % 16;
      noise += v < 6 ? '.' : v < 8 ? '\n' : v < 9 ? ':' : (char)(rng() % 256);
    }
    Parse(noise, 1);
    EXPECT_EQ(noise.compare(0, g_rec.console.size(), g_rec.console), 0);
    EXPECT_EQ(g_run.fInProgress.load(), 0);
  }
}

TEST(ParserRules, QuitAtTheTopOfAPassLosesNoByte) {
  HAB hab = TestAnchor();
  NewRun();
  const PARSERINPUT kOneFile = {false, false, true};
  g_rec = Recording();
  HFILE hfRead = -1, hfWrite = -1;
  DosCreatePipe(&hfRead, &hfWrite, 4096);
  std::string t = "--12:00:00--  http://a.example/a\n";
  ULONG cb;
  DosWrite(hfWrite, t.data(), (ULONG)t.size(), &cb);
  PIPEREADER* pr = new PIPEREADER;
  InitPipeReader(pr, hfRead, nullptr);
  // Part of the output is in the reader's block already when the quit comes.
  EXPECT_EQ(ReadPipeByte(pr), '-');
  QMSG qmsg;
  while (WinPeekMsg(hab, &qmsg, 0, 0, 0, PM_REMOVE)) {
  }
  WinPostQueueMsg(g_hmqTest, WM_QUIT, MPVOID, MPVOID);
  EXPECT_EQ(RunParser(hab, &kRecorder, pr, kOneFile), ParserEnd::Quit);
  EXPECT_TRUE(g_rec.calls.empty());
  while (WinPeekMsg(hab, &qmsg, 0, 0, 0, PM_REMOVE)) {
  }
  // The next parser on the same reader goes on with the next byte.
  DosClose(hfWrite);
  g_fWritten = true;
  g_status = 0;
  pr->pfnChildEnded = WriterEnded;
  EXPECT_EQ(RunParser(hab, &kRecorder, pr, kOneFile), ParserEnd::DownloaderEnded);
  EXPECT_EQ(g_rec.console, t.substr(1));
  DosClose(hfRead);
  delete pr;
}

}  // namespace
