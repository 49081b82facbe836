// echoes_test.cc: what the downloader echoes of the server's and the user's
// texts (engine/echoes.h) is no phrase: recorded runs whose server chose
// texts that hold the parser's words, single lines of every kind of echo,
// and echoes a long line's cut splits, all through the parser.
#include "engine/echoes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/runstate.h"
#include "tests/support/parserrun.h"

namespace {

using namespace qmtest;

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
    EXPECT_EQ(g_run.fFailed.load(), 0) << name;
    // Whole to the KiB: the dots of the whole file were counted.
    if (c.pszLength) {
      EXPECT_LT(g_run.cbTotal.load() - g_run.cbDone.load(), 1024) << name;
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
       {"file:refused"}},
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
  // Each case is followed by a line of its own (an empty one, as between two
  // retrievals): a refusal held from an echo would end the run there.
  for (const Case& c : cases) {
    Parse(std::string(c.pszText) + "\n\n", 0);
    EXPECT_EQ(Stages(g_rec.calls), c.stages) << c.pszText;
    EXPECT_EQ(g_run.fFailed.load(),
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
    Parse(c.text + "\n\n", 0);  // a following line, as above
    EXPECT_EQ(Stages(g_rec.calls), c.stages) << c.pszWhat;
    EXPECT_EQ(g_run.fFailed.load(), 0) << c.pszWhat;
  }
}

}  // namespace
