#include "engine/parser.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/ids.h"
#include "core/runstate.h"
#include "engine/display.h"
#include "report/events.h"
#include "report/eventtable.h"
#include "tests/support/fakepage.h"
#include "tests/support/testutil.h"
#include "tests/support/transferstate.h"

namespace {

// ---- The parser on a byte stream, through recording outlets -----------------------

using Calls = std::vector<std::string>;

struct Recording {
  Calls calls;          // every outlet call but the console's, in order
  std::string console;  // what reached the Console page (and the log)
  std::string out;      // what went to standard output
};
Recording g_rec;

// Set: the clock takes its second tick just as a length line is read.
bool g_fTickAtLength = false;
// At least 0: the run is a restart after Pause or Reconnect, with this count
// from before.
int64_t g_cbRestartedAt = -1;
// The count when the last file line was read (for today's HTTP inside the
// progress phase, before its first dot).
int64_t g_cbDoneAtFile = -1;

// The recorders keep what the real operations keep in RUNSTATE (the parser
// reads szUrl, szFile and szAverageRate back); with no Status page and no
// status pipe the real operations touch nothing else.
const PARSEROUTLETS kRecorder = {
    [](const char* psz) { qmtest::RecordCall(&g_rec.calls, "status:%s", psz); },
    // A failure is recorded before its report, which waits for the main
    // window (a close at that moment stops the parser inside the wait).
    [](const char* psz) {
      qmtest::RecordCall(&g_rec.calls, RUNSTATE.fFailed.load() ? "error:%s" : "unrecorded error:%s",
                         psz);
    },
    [](const char* psz) {
      qmtest::RecordCall(&g_rec.calls, "url:%s", psz);
      ShowUrl(psz);
    },
    [](const char* psz) {
      qmtest::RecordCall(&g_rec.calls, "file:%s", psz);
      ShowFile(psz);
      g_cbDoneAtFile = RUNSTATE.cbDone.load();
    },
    [](const char* psz) {
      qmtest::RecordCall(&g_rec.calls, "length:%s", psz);
      ShowLength(psz);
      if (g_fTickAtLength) RUNSTATE.cbDoneLastTick = RUNSTATE.cbDone.load();
    },
    [](int64_t cb, int f) {
      qmtest::RecordCall(&g_rec.calls, "transferred:%lld,%d", (long long)cb, f);
    },
    [](int64_t total, int64_t done) {
      qmtest::RecordCall(&g_rec.calls, "percent:%lld,%lld", (long long)total, (long long)done);
    },
    [](double current, double average) {
      qmtest::RecordCall(&g_rec.calls, "rates:%.10g,%.10g", current, average);
      ShowRates(current, average);
    },
    [](const char* pch, size_t cb, int fLineEnd) {
      g_rec.out.append(pch, cb).append("\n");
      g_rec.console.append(pch, cb);
      if (fLineEnd) g_rec.console += '\n';
    },
    [](const char* pch, size_t cb) { g_rec.console.append(pch, cb); },
    [](ULONG qmsg, const char* psz) {
      qmtest::RecordCall(&g_rec.calls, "event:%s:%s", EventNameOfCode(EventCodeFromQueueMsg(qmsg)),
                         psz);
    },
    [](int mode, const char*, int) { qmtest::RecordCall(&g_rec.calls, "title:%d", mode); },
};

// The pretend downloader: a writer thread puts the bytes into a real pipe,
// then "ends" with its exit status once everything is written.
std::atomic<bool> g_fWritten{false};
std::atomic<int> g_status{0};
BOOL WriterEnded(int* pStatus) {
  if (!g_fWritten.load()) return FALSE;
  *pStatus = g_status.load();
  return TRUE;
}

struct Result {
  int rc;
  bool fEndedByExit;  // the run ended because the downloader ended
};

HMQ g_hmqTest = 0;
HAB TestAnchor() { return qmtest::EnsureAppQueue(&g_hmqTest); }

void ResetRunState(bool fList) {
  RUNSTATE.hwndStatus = 0;
  RUNSTATE.hwndFrame = 0;
  RUNSTATE.hmqStatusPipe = 0;
  qmtest::ResetTransferState();
  RUNSTATE.fOptInputFile = fList ? 1 : 0;
  RUNSTATE.szDownloadDir.Set("/dl");
  RUNSTATE.apszUserArgs = nullptr;
  RUNSTATE.fDialogUrl = 0;
  g_cbDoneAtFile = -1;
  if (g_cbRestartedAt >= 0) {
    RUNSTATE.fRestartFromZero = 0;
    RUNSTATE.cbDone = g_cbRestartedAt;
    RUNSTATE.cbDoneLastTick = g_cbRestartedAt;
  }
}

// Runs the parser on bytes until it stops. The downloader ends with status
// after its last byte. apszArgs: the command line's arguments for wget.
Result Parse(const std::string& bytes, int status = 0, bool fList = false,
             char** apszArgs = nullptr) {
  HAB hab = TestAnchor();
  ResetRunState(fList);
  RUNSTATE.apszUserArgs = apszArgs;
  g_rec = Recording();
  HFILE hfRead = -1, hfWrite = -1;
  DosCreatePipe(&hfRead, &hfWrite, 65536);
  g_fWritten = false;
  g_status = status;
  std::thread writer([&] {
    ULONG cb;
    DosWrite(hfWrite, bytes.data(), (ULONG)bytes.size(), &cb);
    DosClose(hfWrite);
    g_fWritten = true;
  });
  PIPEREADER* pr = new PIPEREADER;
  InitPipeReader(pr, hfRead, WriterEnded);
  Result r;
  r.rc = RunParser(hab, &kRecorder, pr);
  r.fEndedByExit = r.rc == PARSER_DOWNLOADERENDED;
  // A parser that stopped early leaves bytes in the pipe: read them away so
  // that the writer ends.
  char ab[4096];
  ULONG cb = 0;
  while (DosRead(hfRead, ab, sizeof ab, &cb) == NO_ERROR && cb > 0) {
  }
  writer.join();
  DosClose(hfRead);
  delete pr;
  return r;
}

std::string Transcript(const std::string& name) {
  return qmtest::ReadFile(std::string(QUILLMARK_SOURCE_DIR) + "/tests/transcripts/" + name);
}

int RecordedExit(const std::string& name) {
  return atoi(Transcript(name + ".exit").c_str());
}

// The calls but the stream of transferred/percent/rate refreshes that a
// test does not look at.
Calls Without(const Calls& calls, const std::string& prefix) {
  Calls v;
  for (const std::string& s : calls)
    if (s.rfind(prefix, 0) != 0) v.push_back(s);
  return v;
}

// The outcome flags and counters after a run, in one line for a readable
// failure: cbDone cbTotal fFinished fSessionOver fFailed fInProgress.
std::string Outcome() {
  char sz[160];
  snprintf(sz, sizeof sz, "done=%lld total=%lld finished=%d over=%d failed=%d inprogress=%d",
           (long long)RUNSTATE.cbDone.load(), (long long)RUNSTATE.cbTotal.load(),
           RUNSTATE.fFinished.load(), RUNSTATE.fSessionOver.load(), RUNSTATE.fFailed.load(),
           RUNSTATE.fInProgress.load());
  return sz;
}

// ---- Recorded runs of today's wget ----------------------------------------------------

TEST(ParserRecorded, Http200) {
  std::string t = Transcript("http-200.txt");
  Result r = Parse(t, RecordedExit("http-200"));
  EXPECT_EQ(r.rc, PARSER_SESSIONOVER);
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

TEST(ParserRecorded, Errors) {
  struct Case {
    const char* pszName;
    const char* pszError;
    bool fSessionOver;
    bool fByExit;
  } cases[] = {
      {"http-404", "Error->'ERROR 404: Not Found.' Download failed!", true, false},
      // Nothing follows the refusal: the downloader's end makes it the verdict.
      {"http-refused",
       "Error->'Connecting to 127.0.0.1:18099... failed: Connection refused.' Download failed!",
       false, true},
      {"http-unknownhost",
       "Error->'wget: unable to resolve host address \xE2\x80\x98nosuchhost.invalid\xE2\x80\x99' "
       "Download failed!",
       false, false},
      // After "==> RETR" the progress phase reads the message as text: the
      // downloader's exit status tells.
      {"ftp-nosuchfile", "Error->'wget exited with status 8' Download failed!", false, true},
  };
  for (const Case& c : cases) {
    std::string name = c.pszName;
    Result r = Parse(Transcript(name + ".txt"), RecordedExit(name));
    Calls errors;
    for (const std::string& s : g_rec.calls)
      if (s.rfind("error:", 0) == 0) errors.push_back(s.substr(6));
    EXPECT_EQ(errors, (Calls{c.pszError})) << name;
    EXPECT_EQ(RUNSTATE.fFailed.load(), 1) << name;
    EXPECT_EQ(RUNSTATE.fSessionOver.load(), c.fSessionOver ? 1 : 0) << name;
    EXPECT_EQ(RUNSTATE.fFinished.load(), 0) << name;
    EXPECT_EQ(r.fEndedByExit, c.fByExit) << name;
  }
}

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
                      "transferred:149504,1", "event:URL:http://127.0.0.1:18080/b.bin",
                      "file:b.bin", "transferred:59392,1",
                      "event:URL:http://127.0.0.1:18080/c.bin", "file:c.bin",
                      "transferred:2048,1"}));
  EXPECT_EQ(Outcome(), "done=2048 total=3000 finished=1 over=1 failed=0 inprogress=0");
  // The summary after "FINISHED" is mirrored like everything else.
  EXPECT_EQ(g_rec.console, t);
}

TEST(ParserRecorded, ListWithAMissingFile) {
  Result r = Parse(Transcript("list-404.txt"), RecordedExit("list-404"), true);
  EXPECT_FALSE(r.fEndedByExit);
  Calls v = Without(Without(Without(g_rec.calls, "status:"), "event:"), "title:");
  // The error keeps the URL step disarmed: the third file's URL line is not
  // taken and its length line shows the failed URL again; the steps the
  // failed retrieval left clear fire for it.
  EXPECT_EQ(v, (Calls{"url:http://127.0.0.1:18080/a.bin", "length: 150000",
                      "url:http://127.0.0.1:18080/a.bin", "file:a.bin", "transferred:149504,1",
                      "percent:1,1", "rates:-1,307000000",
                      "url:http://127.0.0.1:18080/missing.bin",
                      "error:Error->'ERROR 404: Not Found.' Download failed!", "length: 3000",
                      "url:http://127.0.0.1:18080/missing.bin", "file:c.bin",
                      "transferred:2048,1", "percent:1,1", "rates:-1,691000000"}));
  EXPECT_EQ(Outcome(), "done=2048 total=3000 finished=1 over=1 failed=1 inprogress=0");
}

// The calls of one kind (their prefix taken off).
Calls Only(const Calls& calls, const std::string& prefix) {
  Calls v;
  for (const std::string& s : calls)
    if (s.rfind(prefix, 0) == 0) v.push_back(s.substr(prefix.size()));
  return v;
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
    int64_t cbDone = RUNSTATE.cbDone.load();
    EXPECT_EQ(finals[0], std::to_string(cbDone) + ",1") << name;
    EXPECT_LT(std::llabs(cbDone - c.cbFile), 1024) << name << " counted " << cbDone;
    EXPECT_EQ(RUNSTATE.cbTotal.load(), c.cbFile) << name;
    // What was on disk before the start is no part of the average.
    EXPECT_EQ(RUNSTATE.cbOnDiskAtStart.load(), c.cbAtStart) << name;
  }
}

TEST(ParserRecorded, AFileWithoutADotCountsTheBytesSaved) {
  Result r = Parse(Transcript("http-small.txt"), RecordedExit("http-small"));
  EXPECT_FALSE(r.fEndedByExit);
  EXPECT_EQ(Only(g_rec.calls, "transferred:"), (Calls{"500,1"}));
  EXPECT_EQ(Outcome(), "done=500 total=500 finished=1 over=1 failed=0 inprogress=0");
}

TEST(ParserRecorded, AListWhoseLastEntryFailsKeepsItsError) {
  std::string t = Transcript("list-last404.txt");
  Result r = Parse(t, RecordedExit("list-last404"), true);
  // The 404 stays the one error; the closing summary "Downloaded: 1 files,
  // ... (194 MB/s)" is no final rate line.
  EXPECT_EQ(Only(g_rec.calls, "error:"),
            (Calls{"Error->'ERROR 404: Not Found.' Download failed!"}));
  Calls after(std::find(g_rec.calls.begin(), g_rec.calls.end(),
                        "error:Error->'ERROR 404: Not Found.' Download failed!"),
              g_rec.calls.end());
  EXPECT_EQ(Only(after, "transferred:"), Calls{});
  EXPECT_TRUE(r.fEndedByExit);
  // The failed retrieval's line reset the count.
  EXPECT_EQ(Outcome(), "done=0 total=150000 finished=1 over=1 failed=1 inprogress=0");
  EXPECT_EQ(g_rec.console, t);
}

TEST(ParserRecorded, SeveralAddressesAreFollowedLikeAList) {
  std::string t = Transcript("http-twourls.txt");
  std::string a = "http://127.0.0.1:18080/a.bin", c = "http://127.0.0.1:18080/c.bin";
  char* apszTwo[] = {a.data(), c.data(), nullptr};
  Result r = Parse(t, RecordedExit("http-twourls"), false, apszTwo);
  EXPECT_FALSE(r.fEndedByExit);  // "FINISHED" after the second file ended it
  EXPECT_EQ(Only(g_rec.calls, "file:"), (Calls{"a.bin", "c.bin"}));
  EXPECT_EQ(Only(g_rec.calls, "transferred:"), (Calls{"149504,1", "2048,1"}));
  EXPECT_EQ(Outcome(), "done=2048 total=3000 finished=1 over=1 failed=0 inprogress=0");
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
    EXPECT_EQ(RUNSTATE.fFailed.load(), c.errors.empty() ? 0 : 1) << name;
    EXPECT_EQ(RUNSTATE.fSessionOver.load(), 1) << name;
  }
}

TEST(ParserRules, WhatTheCommandLineAsksFor) {
  struct Case {
    std::vector<std::string> args;
    int fList, fDocumentToStdout;
  } cases[] = {
      {{"http://h/f"}, 0, 0},
      {{"http://h/a", "http://h/b"}, 1, 0},
      {{"-r", "http://h/site/"}, 1, 0},
      {{"-rl1", "-np", "http://h/site/"}, 1, 0},
      {{"--recursive", "http://h/site/"}, 1, 0},
      {{"-m", "http://h/site/"}, 1, 0},
      {{"--mirror", "http://h/site/"}, 1, 0},
      {{"-i", "list.txt"}, 1, 0},
      // Letters inside a value, or after "-n", are no options.
      {{"-nr", "-U", "-r", "-Ar,m", "http://h/f"}, 0, 0},
      // The value of an option is no address of its own.
      {{"-B", "http://h/base/", "http://h/f"}, 0, 0},
      {{"--referer=http://h/", "http://h/f"}, 0, 0},
      {{"-O", "-", "http://h/f"}, 0, 1},
      {{"-O-", "http://h/f"}, 0, 1},
      {{"-qO-", "http://h/f"}, 0, 1},
      {{"-O", "-x", "http://h/f"}, 0, 0},
      {{"-e", "-O", "-", "http://h/f"}, 0, 0},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    std::vector<char*> apsz;
    for (std::string& a : args) apsz.push_back(a.data());
    apsz.push_back(nullptr);
    ResetRunState(false);
    RUNSTATE.apszUserArgs = apsz.data();
    DOWNLOADERREQUEST r = ReadDownloaderRequest();
    RUNSTATE.apszUserArgs = nullptr;
    std::string what = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.fList, c.fList) << what;
    EXPECT_EQ(r.fDocumentToStdout, c.fDocumentToStdout) << what;
  }
}

// Recorded runs whose server (or user) chose texts that hold the phrases:
// each is a whole download with wget alone, and so it is here.
TEST(ParserRecorded, TextsTheServerChoseAreNoPhrases) {
  struct Case {
    const char* pszName;
    const char* pszFile;    // the name on disk
    const char* pszLength;  // null: none (FTP prints it inside the progress phase)
  } cases[] = {
      {"http-mime", "mime.bin", " 300000"},
      {"http-reason", "reason.bin", " 300000"},
      {"http-redirect", "redirect.bin", " 200000"},
      {"http-disposition", "a\xE2\x80\x99 refused.bin", " 100000"},
      {"http-headers", "headers.bin", " 100000"},
      {"http-longurl", "long.bin", " 50000"},
      {"http-wavelength", "wavelength:100.bin", " 150000"},
      {"ftp-errordir", "f.bin", nullptr},
      // Refusals wget recovered from: the next address, a retry.
      {"http-dualstack", "a.bin", " 150000"},
      {"http-retryrefused", "mime.bin", " 300000"},
  };
  for (const Case& c : cases) {
    std::string name = c.pszName;
    Result r = Parse(Transcript(name + ".txt"), RecordedExit(name));
    EXPECT_FALSE(r.fEndedByExit) << name;  // its final rate line ended it
    EXPECT_EQ(Only(g_rec.calls, "error:"), Calls{}) << name;
    EXPECT_EQ(Only(g_rec.calls, "event:FILE:"), Calls{c.pszFile}) << name;
    EXPECT_EQ(Only(g_rec.calls, "length:"), c.pszLength ? Calls{c.pszLength} : Calls{}) << name;
    EXPECT_EQ(Only(g_rec.calls, "event:CONNECTED:"), Calls{"OK "}) << name;
    EXPECT_EQ(Only(g_rec.calls, "event:REQUEST:"), Calls{"OK"}) << name;
    EXPECT_EQ(Only(g_rec.calls, "event:FINISHED:").size(), 1u) << name;
    EXPECT_EQ(RUNSTATE.fFailed.load(), 0) << name;
    // Whole to the KiB: the dots of the whole file were counted.
    if (c.pszLength) {
      EXPECT_LT(RUNSTATE.cbTotal.load() - RUNSTATE.cbDone.load(), 1024) << name;
    }
  }
  // An address that holds "connected", on a host that refuses: no
  // connection, the refusal.
  Parse(Transcript("http-refusedconnected.txt"), RecordedExit("http-refusedconnected"));
  EXPECT_EQ(Only(g_rec.calls, "event:CONNECTED:"), Calls{});
  EXPECT_EQ(Only(g_rec.calls, "error:"),
            (Calls{"Error->'Connecting to 127.0.0.1:18099... failed: Connection refused.' "
                   "Download failed!"}));
}

// Runs of more than one file with a failure inside, each followed like a list
// to the downloader's end: the failure is shown (in wget's words or by its
// exit status), and no FINISHED is sent.
TEST(ParserRecorded, AFailureInsideARunOfManyFilesIsAFailure) {
  std::string r = "-r", l1 = "-l1", np = "-np", site = "http://127.0.0.1:18080/site/",
              a = "http://127.0.0.1:18080/a.bin", auth = "http://127.0.0.1:18082/auth.bin",
              c = "http://127.0.0.1:18080/c.bin", cut = "http://127.0.0.1:18082/cut.bin";
  char* apszRecursive[] = {r.data(), l1.data(), np.data(), site.data(), nullptr};
  char* apszAuth[] = {a.data(), auth.data(), c.data(), nullptr};
  char* apszCut[] = {a.data(), cut.data(), c.data(), nullptr};
  struct Case {
    const char* pszName;
    bool fInputFile;
    char** apszArgs;
    Calls errors;
    Calls files;
  } cases[] = {
      // robots.txt is missing too, but wget says to ignore that.
      {"recursive-missing",
       false,
       apszRecursive,
       {"Error->'ERROR 404: Not Found.' Download failed!"},
       {"127.0.0.1:18080/site/index.html", "127.0.0.1:18080/site/good.bin"}},
      {"list-401",
       false,
       apszAuth,
       {"Error->'wget exited with status 6' Download failed!"},
       {"a.bin", "c.bin"}},
      {"list-ftpmissing",
       true,
       nullptr,
       {"Error->'wget exited with status 8' Download failed!"},
       {"a.bin", "missing.bin"}},
      {"list-givingup",
       false,
       apszCut,
       {"Error->'wget exited with status 4' Download failed!"},
       {"a.bin", "cut.bin"}},
  };
  for (const Case& k : cases) {
    std::string name = k.pszName;
    Parse(Transcript(name + ".txt"), RecordedExit(name), k.fInputFile, k.apszArgs);
    EXPECT_EQ(Only(g_rec.calls, "error:"), k.errors) << name;
    EXPECT_EQ(Only(g_rec.calls, "event:FILE:"), k.files) << name;
    EXPECT_EQ(Only(g_rec.calls, "event:FINISHED:"), Calls{}) << name;
    EXPECT_EQ(RUNSTATE.fFailed.load(), 1) << name;
    EXPECT_EQ(RUNSTATE.fSessionOver.load(), 1) << name;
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

TEST(ParserRecorded, NothingToDoEndsByTheExitStatus) {
  Result r = Parse(Transcript("http-complete.txt"), RecordedExit("http-complete"));
  EXPECT_TRUE(r.fEndedByExit);
  Calls v = Without(Without(g_rec.calls, "event:"), "percent:");
  ASSERT_GE(v.size(), 2u);
  EXPECT_EQ(v[v.size() - 2], "status:request sent, awaiting response... 416 Range Not Satisfiable");
  // Nothing was transferred, and the file is whole: it ends finished.
  EXPECT_EQ(Only(g_rec.calls, "transferred:"), (Calls{"0,1"}));
  EXPECT_EQ(Only(g_rec.calls, "event:FINISHED:").size(), 1u);
  EXPECT_EQ(Outcome(), "done=0 total=0 finished=1 over=1 failed=0 inprogress=0");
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
                   "url:http://www.example.com/pub/file.zip", "transferred:1233920,1",
                   "percent:1,1", "rates:-1,48120", "event:FINISHED:47.0Kb"}));
  EXPECT_EQ(Outcome(), "done=1233920 total=1234567 finished=1 over=1 failed=0 inprogress=0");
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

// ---- Single rules -------------------------------------------------------------------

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

TEST(ParserRules, ErrorPhrases) {
  struct Case {
    const char* pszLine;
    const char* pszError;
    int fSessionOver;
  } cases[] = {
      {"www.example.com: Host not found.\r", "Error->'www.example.com: Host not found.' Download failed!", 0},
      {"wget: unable to resolve host address 'x.invalid'",
       "Error->'wget: unable to resolve host address 'x.invalid'' Download failed!", 0},
      {"No such file `missing.zip'.\r", "Error->'No such file `missing.zip'.' Download failed!", 0},
      {"Connecting to a:80... failed: Connection refused.",
       "Error->'Connecting to a:80... failed: Connection refused.' Download failed!", 0},
      {"12:00:01 ERROR 404: Not Found.\r", "Error->'ERROR 404: Not Found.' Download failed!", 1},
  };
  for (const Case& c : cases) {
    // Each error ends the run; what follows is mirrored, not looked at.
    std::string t = std::string(c.pszLine) + "\nconnected\n";
    Result r = Parse(t, 1);
    EXPECT_FALSE(r.fEndedByExit) << c.pszLine;
    EXPECT_EQ(g_rec.calls, (Calls{std::string("error:") + c.pszError})) << c.pszLine;
    EXPECT_EQ(RUNSTATE.fFailed.load(), 1);
    EXPECT_EQ(RUNSTATE.fSessionOver.load(), c.fSessionOver) << c.pszLine;
    EXPECT_EQ(g_rec.console, t) << c.pszLine;
  }
}

// The calls that start, change, end or fail a stage: what a phrase makes the
// parser do (the status line, the title and the end's figures left out).
Calls Stages(const Calls& calls) {
  Calls v;
  for (const std::string& s : calls)
    for (const char* pszKind :
         {"url:", "file:", "length:", "error:", "event:CONNECTED", "event:REQUEST"})
      if (s.rfind(pszKind, 0) == 0) v.push_back(s);
  return v;
}

TEST(ParserRules, TextsTheServerOrTheUserChoseAreNoPhrases) {
  // Each text holds phrases the parser looks for inside what the downloader
  // echoes: only the stages the downloader's own words start fire.
  struct Case {
    const char* pszText;
    Calls stages;
  } cases[] = {
      {"--2026-12-22 06:23:46--  http://h/refused-connected-ERROR/wavelength:100.bin",
       {"url:http://h/refused-connected-ERROR/wavelength:100.bin"}},
      {"--2026-12-22 06:23:46--  https://h.example/ERROR/Host not found",
       {"url:https://h.example/ERROR/Host not found"}},
      {"Location: /ERROR-refused/connected/Length: 5 request sent [following]", {}},
      {"Location: http://h.example/No such file [following]", {}},
      {"Length: 300000 (293K) [application/x-ERROR-log; refused, connected]",
       {"length: 300000", "url:"}},
      {"HTTP request sent, awaiting response... 200 OK, nothing refused, connected, Length: 5",
       {"event:REQUEST:OK"}},
      {"2026-12-22 06:23:46 ERROR 404: Not Found, refused, connected.",
       {"error:Error->'ERROR 404: Not Found, refused, connected.' Download failed!"}},
      {"Saving to: \xE2\x80\x98"
       "a\\\xE2\x80\x99 refused.bin\xE2\x80\x99",
       {"file:a\xE2\x80\x99 refused.bin"}},
      {"Saving to: 'ERROR \\'refused\\'.txt'", {"file:ERROR 'refused'.txt"}},
      {"Saving to: \xE2\x80\x98"
       "ERROR 404: connected\xE2\x80\x99",
       {"file:ERROR 404: connected"}},
      {"==> PASV ... done.    ==> RETR ERROR 404: x ... done.", {"event:REQUEST:OK"}},
      {"2026-12-22 06:23:46 URL:http://h/f [5/5] -> \"ERROR 404: x\" [1]", {}},
      {"Server file no newer than local file \xE2\x80\x98refused\xE2\x80\x99 -- not retrieving.",
       {}},
      {"Resolving refused.example (refused.example)... 127.0.0.1", {}},
      {"Connecting to refused.example (refused.example)|127.0.0.1|:80... connected.",
       {"event:CONNECTED:OK "}},
      {"Reusing existing connection to refused.example:80.", {}},
      {"2026-12-22 06:23:47 (171 MB/s) - \xE2\x80\x98"
       "ERROR.bin\xE2\x80\x99 saved [5/5]",
       {}},
      {"==> TYPE I ... done.  ==> CWD (1) /ERROR-refused/connected ... done.", {}},
      {"==> PASV ... done.    ==> RETR ERROR-refused connected ... done.", {"event:REQUEST:OK"}},
      {"Logging in as ERROR-refused ... Logged in!", {}},
      {"Removing h/refused.html since it should be rejected.", {}},
      {"2026-12-22 06:23:46 URL:http://h/f [5/5] -> \"ERROR refused connected\" [1]", {}},
      // -S: the headers of a response, FTP commands and replies (one of many lines).
      {"HTTP request sent, awaiting response... \n  HTTP/1.1 200 OK, refused\n"
       "  X-Note: ERROR refused connected request sent\n  Content-Length: 5\n"
       "Length: 5 [text/plain]",
       {"event:REQUEST:OK", "length: 5", "url:"}},
      {"  HTTP/1.1 200 OK\n  X-Note: ERROR refused connected\n"
       "2026-12-22 06:23:46 URL:http://h/f [5/5] -> \"f\" [1]",
       {}},
      {"220-Welcome, ERROR\nrefused connected\n220 ready\n--> CWD /ERROR-refused\n\n"
       "250 \"/ERROR-refused\" Host not found, refused.",
       {}},
  };
  for (const Case& c : cases) {
    Parse(std::string(c.pszText) + "\n", 0);
    EXPECT_EQ(Stages(g_rec.calls), c.stages) << c.pszText;
    EXPECT_EQ(RUNSTATE.fFailed.load(),
              c.stages.empty() || c.stages[0].rfind("error:", 0) != 0 ? 0 : 1)
        << c.pszText;
  }
  // What the downloader says about such a host still counts, with the
  // whole line.
  Parse(
      "Connecting to refused.example (refused.example)|127.0.0.1|:80... failed: Connection "
      "refused.\n",
      4);
  EXPECT_EQ(
      Only(g_rec.calls, "error:"),
      (Calls{"Error->'Connecting to refused.example (refused.example)|127.0.0.1|:80... failed: "
             "Connection refused.' Download failed!"}));
}

TEST(ParserRules, AnEchoCutAcrossTwoLinesStaysAnEcho) {
  // A line holds 254 characters: what comes after goes on in a line of its
  // own. pad(n) fills a line's start up to n characters.
  auto pad = [](const std::string& head, size_t n) {
    return head + std::string(n - head.size(), 'x');
  };
  const std::string url = pad("--2026-12-22 06:23:46--  http://h/", 250);
  const std::string name = pad("Saving to: \xE2\x80\x98", 250);
  const std::string host = pad("Connecting to h", 252);
  struct Case {
    const char* pszWhat;
    std::string text;
    Calls stages;
  } cases[] = {
      {"an address",
       url + "ERROR-refused-connected-Length:1/f.bin",
       {"url:" + url.substr(25) + "ERRO"}},
      {"a quoted name",
       name + "ERR refused connected\xE2\x80\x99",
       {"file:" + name.substr(14) + "ERR "}},
      {"a quoted name, an escape at the cut",
       name + "ERR\\\xE2\x80\x99 refused\xE2\x80\x99",
       {"file:" + name.substr(14) + "ERR\\"}},
      {"a redirect", pad("Location: /", 250) + "ERROR refused [following]", {}},
      {"a media type", pad("Length: 5 [", 250) + "ERROR refused connected]", {"length: 5", "url:"}},
      {"a reason phrase",
       pad("HTTP request sent, awaiting response... 200 ", 250) + "ERROR refused",
       {"event:REQUEST:OK"}},
      {"a host", host + "refused... connected.", {"event:CONNECTED:OK "}},
      // The host's end cut between its dots: what follows is the downloader's.
      {"a host's end", host + "... connected.", {"event:CONNECTED:OK "}},
  };
  for (const Case& c : cases) {
    Parse(c.text + "\n", 0);
    EXPECT_EQ(Stages(g_rec.calls), c.stages) << c.pszWhat;
    EXPECT_EQ(RUNSTATE.fFailed.load(), 0) << c.pszWhat;
  }
}

TEST(ParserRules, ARefusalIsTheEndOnlyWhenTheDownloaderGoesNoFurther) {
  const std::string refused =
      "--2026-12-22 06:23:46--  http://localhost:8080/f\n"
      "Connecting to localhost (localhost)|::1|:8080... failed: Connection refused.\n";
  const std::string error =
      "error:Error->'Connecting to localhost (localhost)|::1|:8080... failed: Connection "
      "refused.' Download failed!";
  struct Case {
    const char* pszWhat;
    std::string next;
    int status;
    Calls errors;
  } cases[] = {
      {"another address",
       "Connecting to localhost (localhost)|127.0.0.1|:8080... connected.\n",
       0,
       {}},
      {"a retry",
       "Retrying.\n\n--2026-12-22 06:23:47--  (try: 2)  http://localhost:8080/f\n",
       0,
       {}},
      {"the retries given up", "Giving up.\n\n", 4, {error}},
      {"the next file of a list", "--2026-12-22 06:23:47--  http://h/g\n", 4, {error}},
      {"the downloader's end", "", 4, {error}},
  };
  for (const Case& c : cases) {
    Parse(refused + c.next, c.status);
    EXPECT_EQ(Only(g_rec.calls, "error:"), Only(c.errors, "error:")) << c.pszWhat;
    EXPECT_EQ(RUNSTATE.fFailed.load(), c.errors.empty() ? 0 : 1) << c.pszWhat;
    EXPECT_EQ(RUNSTATE.fFinished.load(), c.errors.empty() ? 1 : 0) << c.pszWhat;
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
    EXPECT_EQ(RUNSTATE.cbTotal.load(), c.cbTotal) << c.pszLine;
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
    Calls expected = {"length: 10", "url:", "transferred:1024,1", "percent:1,1"};
    if (c.pszRates) expected.push_back(c.pszRates);
    expected.push_back(std::string("event:FINISHED:") + c.pszAverage);
    EXPECT_EQ(g_rec.calls, expected) << c.pszRest;
    EXPECT_EQ(Outcome(), "done=1024 total=10 finished=1 over=1 failed=0 inprogress=0") << c.pszRest;
  }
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
    EXPECT_EQ(RUNSTATE.cbDone.load(), c.cbDone) << c.pszWhat;
    EXPECT_EQ(RUNSTATE.fInProgress.load(), 0) << c.pszWhat;
    EXPECT_TRUE(r.fEndedByExit);
    EXPECT_EQ(g_rec.console, "Length: 1,000,000\n" + c.phase) << c.pszWhat;
  }
}

TEST(ParserRules, WriteFailuresInTheProgressPhase) {
  struct Case {
    const char* pszLine;
    const char* pszError;
  } cases[] = {
      {"Cannot write to `a.zip' (No space left on device).\r",
       "Cannot write to `a.zip' (No space left on device). Download failed!"},
      {"Disk full while writing a.zip", "Disk full while writing a.zip Download failed!"},
      // Bare: no other letter the phase looks for before it reads a line's phrases.
      {"Disk full", "Disk full Download failed!"},
      {"Xannot write to \xE2\x80\x98" "a.zip\xE2\x80\x99 (Success).",
       "Cannot write to \xE2\x80\x98" "a.zip\xE2\x80\x99 (Success). Download failed!"},
  };
  for (bool fList : {false, true}) {
    for (const Case& c : cases) {
      std::string t = std::string("Length: 10,240\n    0K .....\n") + c.pszLine + "\n.....\n";
      Result r = Parse(t, 3, fList);
      Calls errors;
      for (const std::string& s : g_rec.calls)
        if (s.rfind("error:", 0) == 0) errors.push_back(s.substr(6));
      EXPECT_EQ(errors, (Calls{c.pszError})) << c.pszLine;
      EXPECT_EQ(RUNSTATE.fFailed.load(), 1);  // the exit code tells the failure
      // Outside list mode the run ends there; in list mode it goes on until
      // the downloader ends (its error was reported already).
      EXPECT_EQ(r.fEndedByExit, fList) << c.pszLine;
      EXPECT_EQ(RUNSTATE.fSessionOver.load(), 1);
      EXPECT_EQ(RUNSTATE.cbDone.load(), 5120) << c.pszLine;
    }
  }
}

TEST(ParserRules, ListModeErrorGoesOnAndFiniNeedsAFinalRate) {
  std::string t =
      "FINISHED --12:00:00--\n"  // before any final rate: ignored
      "--12:00:00--  http://a.example/a\n"
      "12:00:00 ERROR 404: Not Found.\n"
      "Connecting to a.example:80... failed: Connection refused.\n"  // errors disarmed
      "--12:00:01--  http://a.example/b\n"  // the URL step too
      "Length: 2,048\n"
      "..\n"
      "12:00:02 (1.00 KB/s) - `b' saved [2048/2048]\n"
      "--12:00:03--  http://a.example/c\n"  // armed again
      "Length: 1,024\n"
      ".\n"
      "12:00:04 (1.00 KB/s) - `c' saved [1024/1024]\n"
      "FINISHED --12:00:04--\n"
      "Downloaded: 2 files\n";
  Result r = Parse(t, 8, true);
  EXPECT_FALSE(r.fEndedByExit);
  EXPECT_EQ(Without(Without(Without(g_rec.calls, "status:"), "event:"), "percent:"),
            (Calls{"url:http://a.example/a", "error:Error->'ERROR 404: Not Found.' Download failed!",
                   "length: 2,048", "url:http://a.example/a", "transferred:2048,1",
                   "rates:-1,1000", "url:http://a.example/c", "length: 1,024",
                   "url:http://a.example/c", "transferred:1024,1", "rates:-1,1000"}));
  EXPECT_EQ(Outcome(), "done=1024 total=1024 finished=1 over=1 failed=1 inprogress=0");
  EXPECT_EQ(g_rec.console, t);
}

TEST(ParserRules, SavingToInsideTheProgressPhase) {
  // Today's HTTP order: the length line arms the phase, the file line comes
  // after it; its first letter is read as a progress byte.
  Parse("Length: 2048 (2.0K)\nSaving to: \xE2\x80\x98" "a b.zip\xE2\x80\x99\n\n     0K ..\n", 0);
  ASSERT_GE(g_rec.calls.size(), 4u);
  EXPECT_EQ(Calls(g_rec.calls.begin(), g_rec.calls.begin() + 4),
            (Calls{"length: 2048", "url:", "file:a b.zip", "event:FILE:a b.zip"}));
  EXPECT_EQ(RUNSTATE.cbDone.load(), 2048);
  char sz[300];
  RUNSTATE.szFile.Get(sz, sizeof sz);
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
      EXPECT_EQ(RUNSTATE.cbDone.load(), c.cbDone) << c.pszWhat << " " << fTick;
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
    EXPECT_EQ(RUNSTATE.cbDone.load(), c.cbDone) << c.pszWhat;
    // The clock's first second after the restart: cbDone - cbDoneLastTick.
    EXPECT_EQ(RUNSTATE.cbDone.load() - RUNSTATE.cbDoneLastTick.load(), c.cbThisStart) << c.pszWhat;
  }
  g_cbRestartedAt = -1;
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
    EXPECT_EQ(RUNSTATE.fFinished.load(), c.fFinished) << c.pszWhat;
    EXPECT_EQ(RUNSTATE.fSessionOver.load(), c.fSessionOver) << c.pszWhat;
    EXPECT_EQ(RUNSTATE.fFailed.load(), c.fFailed) << c.pszWhat;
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
    EXPECT_EQ(RUNSTATE.fInProgress.load(), 0);
  }
}

TEST(ParserRules, QuitAtTheTopOfAPassLosesNoByte) {
  HAB hab = TestAnchor();
  ResetRunState(false);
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
  EXPECT_EQ(RunParser(hab, &kRecorder, pr), PARSER_QUIT);
  EXPECT_TRUE(g_rec.calls.empty());
  while (WinPeekMsg(hab, &qmsg, 0, 0, 0, PM_REMOVE)) {
  }
  // The next parser on the same reader goes on with the next byte.
  DosClose(hfWrite);
  g_fWritten = true;
  g_status = 0;
  pr->pfnChildEnded = WriterEnded;
  EXPECT_EQ(RunParser(hab, &kRecorder, pr), PARSER_DOWNLOADERENDED);
  EXPECT_EQ(g_rec.console, t.substr(1));
  DosClose(hfRead);
  delete pr;
}

}  // namespace

namespace {

// ---- The thread with the program's own outlets, on a fake Status page -----------------

// Runs ParserThread on bytes; this thread owns the windows and serves the
// parser's sends until done() holds.
template <class F>
void RunThread(const std::string& bytes, F done) {
  HAB hab = TestAnchor();
  HFILE hfRead = -1, hfWrite = -1;
  DosCreatePipe(&hfRead, &hfWrite, 65536);
  ULONG cb;
  DosWrite(hfWrite, bytes.data(), (ULONG)bytes.size(), &cb);
  RUNSTATE.hfPipeRead = hfRead;
  RUNSTATE.pidWget = -1;  // a failed start: never ends by itself
  TID tid = 0;
  ASSERT_EQ(DosCreateThread(&tid, ParserThread, 0, 32768), (APIRET)NO_ERROR);
  EXPECT_TRUE(qmtest::ServeUntil(done, 30));
  DosKillThread(tid);
  // Texts the parser handed over without waiting show once this thread has
  // served them.
  QMSG qmsg;
  WinPeekMsg(hab, &qmsg, 0, 0, 0, PM_NOREMOVE);
  DosClose(hfWrite);
  DosClose(hfRead);
}

// The windows the parser's display operations write, as plain windows of
// this thread, with the run state of a new download; the auto-close box is
// ticked.
struct FakePage : qmtest::FakeStatusPage {
  void Reset() {
    ResetRunState(false);
    RUNSTATE.hwndFrame = hwndFrame;
    RUNSTATE.hwndStatus = hwndPage;
    RUNSTATE.hwndConsole = hwndConsole;
    check[ID_ST_AUTOCLOSE] = 1;
  }
};

TEST(ParserThread, DrivesTheStatusPage) {
  FakePage page;
  std::atomic<int>& cEnded = FakePage::cEnded;
  HWND hwndConsole = page.hwndConsole;

  page.Reset();
  RunThread(Transcript("http-200.txt"), [] { return RUNSTATE.fComplete.load() != 0; });
  EXPECT_NE(WinQueryWindowULong(hwndConsole, QWL_USER), 0u);  // its queue, published
  EXPECT_EQ(page.Text(ID_ST_URL), "http://127.0.0.1:18080/file1m.bin");
  EXPECT_EQ(page.Text(ID_ST_FILE), "/dl/file1m.bin");
  EXPECT_EQ(page.Text(ID_ST_STATUSLINE), "1.00Mb transferred, finished.");
  EXPECT_EQ(page.Text(ID_ST_RATES), "Average: 274.66Mb");
  EXPECT_EQ(page.Text(ID_ST_PERCENT), "(100%)");
  EXPECT_EQ(RUNSTATE.cbTotal.load(), 1048576);
  EXPECT_EQ(cEnded.load(), 0);  // the clock tells the main window, not the parser

  page.Reset();
  RunThread(Transcript("http-404.txt"), [] { return FakePage::cEnded.load() != 0; });
  EXPECT_EQ(RUNSTATE.fFailed.load(), 1);
  EXPECT_EQ(page.Text(ID_ST_STATUSLINE), "Error->'ERROR 404: Not Found.' Download failed!");
  EXPECT_EQ(cEnded.load(), 1);
}

// Serves the parser's sends until pred() holds (at most 30 s).
template <class F>
bool ServeUntil(F pred) {
  TestAnchor();
  return qmtest::ServeUntil(pred, 30);
}

// The log of a run: what the downloader printed reaches it as the Console
// gets it.
struct LogFile {
  LogFile() {
    FILE* f = fopen(path.c_str(), "w");
    setvbuf(f, nullptr, _IONBF, 0);
    RUNSTATE.pfileLog = f;
  }
  ~LogFile() { fclose(RUNSTATE.pfileLog.exchange(nullptr)); }
  std::string Text() const { return qmtest::ReadFile(path); }
  qmtest::TempDir dir;
  std::string path = dir / "quillmrk.log";
};

// The parser threads of a run on one pipe, stopped the way Pause stops them.
struct ParserRun {
  ParserRun() {
    DosCreatePipe(&hfRead, &hfWrite, 65536);
    RUNSTATE.hfPipeRead = hfRead;
    RUNSTATE.pidWget = -1;  // never ends by itself
  }
  ~ParserRun() {
    Stop();
    DosClose(hfWrite);
    DosClose(hfRead);
  }
  void Write(const std::string& bytes) {
    ULONG cb;
    DosWrite(hfWrite, bytes.data(), (ULONG)bytes.size(), &cb);
  }
  void Start() { ASSERT_EQ(DosCreateThread(&tid, ParserThread, 0, 32768), (APIRET)NO_ERROR); }
  void Stop() {
    if (tid) StopParser(tid);
    tid = 0;
  }
  // The parser has taken everything out of the pipe.
  bool Drained() { return !DosWaitForInput(hfRead, 0); }
  HFILE hfRead = -1, hfWrite = -1;
  TID tid = 0;
};

TEST(ParserThread, ALineBegunAtAStopIsKeptAndTheNextParserStartsFresh) {
  FakePage page;
  page.Reset();
  LogFile log;
  ParserRun run;
  // The downloader is stopped while it waits for an answer.
  const std::string begun = "HTTP request sent, awaiting response... ";
  run.Write(begun);
  run.Start();
  ASSERT_TRUE(ServeUntil([&] { return run.Drained(); }));
  run.Stop();
  EXPECT_EQ(log.Text(), begun);
  // The next downloader's first line is a line of its own: only the URL step
  // fires on it (the file line after it tells that it has been looked at).
  const std::string next =
      "--2026-12-22 02:41:54--  http://example.org/x\nSaving to: \xE2\x80\x98x\xE2\x80\x99\n";
  run.Write(next);
  run.Start();
  ASSERT_TRUE(ServeUntil([&] { return page.Text(ID_ST_FILE) == "/dl/x"; }));
  EXPECT_EQ(page.Text(ID_ST_URL), "http://example.org/x");
  EXPECT_EQ(page.Text(ID_ST_STATUSLINE), "Connecting to 'http://example.org/x'...");
  run.Stop();
  EXPECT_EQ(log.Text(), begun + next);
}

TEST(ParserThread, EveryByteReachesTheLogOnceAcrossRandomStops) {
  FakePage page;
  page.Reset();
  LogFile log;
  ParserRun run;
  std::string t =
      Transcript("http-retry.txt") + Transcript("list-3.txt") + Transcript("ftp-200.txt");
  std::mt19937 rng(4242);
  size_t ib = 0;
  int cStops = 0;
  while (ib < t.size()) {
    // A piece that ends anywhere, inside a line or a row of dots too.
    size_t cb = std::min(t.size() - ib, (size_t)(1 + rng() % 400));
    run.Write(t.substr(ib, cb));
    ib += cb;
    if (!run.tid) run.Start();
    ASSERT_TRUE(ServeUntil([&] { return run.Drained(); }));
    if (rng() % 2) {
      run.Stop();
      cStops++;
    }
  }
  run.Stop();
  EXPECT_GT(cStops, 10);
  EXPECT_EQ(log.Text(), t);
}

TEST(ParserThread, StandardOutputThatNobodyReadsNeverHoldsIt) {
  FakePage page;
  page.Reset();
  LogFile log;
  ParserRun run;
  std::string line = "Resolving example.org (example.org)... 93.184.216.34\n", t;
  while (t.size() < 400000) t += line;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  fflush(stdout);
  int fdSaved = dup(1);
  dup2(fds[1], 1);
  std::thread writer([&] { run.Write(t); });
  run.Start();
  bool fAllLogged = ServeUntil([&] { return log.Text().size() == t.size(); });
  run.Stop();  // as Pause and a close stop it: it returns
  dup2(fdSaved, 1);
  close(fdSaved);
  close(fds[1]);
  // What standard output took came in order (the rest of a line it took in
  // part waits for it).
  std::string out;
  char ab[65536];
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  for (ssize_t n; (n = read(fds[0], ab, sizeof ab)) > 0;) out.append(ab, (size_t)n);
  close(fds[0]);
  writer.join();
  EXPECT_TRUE(fAllLogged);
  EXPECT_EQ(log.Text(), t);
  EXPECT_GT(out.size(), 0u);
  EXPECT_EQ(t.compare(0, out.size(), out), 0);
}

}  // namespace
