// parser_errors_test.cc: the error phrases (engine/parser_errors.cc): the
// errors that end a run, the refusal the downloader may recover from, ERROR
// messages in single runs and in lists, and the write failures of the
// progress phase, on recorded runs and on single lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/runstate.h"
#include "engine/parser.h"
#include "tests/support/parserrun.h"

namespace {

using namespace qmtest;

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
    EXPECT_EQ(g_run.fFailed.load(), 1) << name;
    EXPECT_EQ(g_run.fSessionOver.load(), c.fSessionOver ? 1 : 0) << name;
    EXPECT_EQ(g_run.fFinished.load(), 0) << name;
    EXPECT_EQ(r.fEndedByExit, c.fByExit) << name;
  }
}

TEST(ParserRecorded, ListWithAMissingFile) {
  Result r = Parse(Transcript("list-404.txt"), RecordedExit("list-404"), true);
  EXPECT_FALSE(r.fEndedByExit);
  Calls v = Without(Without(Without(g_rec.calls, "status:"), "event:"), "title:");
  // The third file's retrieval line starts it, whatever ended the one
  // before: its own URL is shown with its length and file.
  EXPECT_EQ(v, (Calls{"url:http://127.0.0.1:18080/a.bin", "length: 150000",
                      "url:http://127.0.0.1:18080/a.bin", "file:a.bin", "transferred:150000,1",
                      "percent:1,1", "rates:-1,307000000",
                      "url:http://127.0.0.1:18080/missing.bin",
                      "error:Error->'ERROR 404: Not Found.' Download failed!",
                      "url:http://127.0.0.1:18080/c.bin", "length: 3000",
                      "url:http://127.0.0.1:18080/c.bin", "file:c.bin", "transferred:3000,1",
                      "percent:1,1", "rates:-1,691000000"}));
  EXPECT_EQ(Outcome(), "done=3000 total=3000 finished=1 over=1 failed=1 inprogress=0");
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
       {"a.bin", "cut.bin", "c.bin"}},
  };
  for (const Case& k : cases) {
    std::string name = k.pszName;
    Parse(Transcript(name + ".txt"), RecordedExit(name), k.fInputFile, k.apszArgs);
    EXPECT_EQ(Only(g_rec.calls, "error:"), k.errors) << name;
    EXPECT_EQ(Only(g_rec.calls, "event:FILE:"), k.files) << name;
    EXPECT_EQ(Only(g_rec.calls, "event:FINISHED:"), Calls{}) << name;
    EXPECT_EQ(g_run.fFailed.load(), 1) << name;
    EXPECT_EQ(g_run.fSessionOver.load(), 1) << name;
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
    EXPECT_EQ(g_run.fFailed.load(), 1);
    EXPECT_EQ(g_run.fSessionOver.load(), c.fSessionOver) << c.pszLine;
    EXPECT_EQ(g_rec.console, t) << c.pszLine;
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
    EXPECT_EQ(g_run.fFailed.load(), c.errors.empty() ? 0 : 1) << c.pszWhat;
    EXPECT_EQ(g_run.fFinished.load(), c.errors.empty() ? 1 : 0) << c.pszWhat;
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
      // Bare: only the 'k' of "Disk" makes the phase look at the rest of its row.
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
      EXPECT_EQ(g_run.fFailed.load(), 1);  // the exit code tells the failure
      // Outside list mode the run ends there; in list mode it goes on until
      // the downloader ends (its error was reported already).
      EXPECT_EQ(r.fEndedByExit, fList) << c.pszLine;
      EXPECT_EQ(g_run.fSessionOver.load(), 1);
      EXPECT_EQ(g_run.cbDone.load(), 5120) << c.pszLine;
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

}  // namespace
