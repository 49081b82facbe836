#include "engine/display.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/ids.h"
#include "core/runstate.h"
#include "tests/support/fakepage.h"
#include "tests/support/testutil.h"

namespace {

using Sent = qmtest::FakeStatusPage::Sent;
// Both refer to static members of the fake page, so their content outlives a test; SetUp empties
// them.
std::vector<Sent>& g_sent = qmtest::FakeStatusPage::sent;
std::map<ULONG, ULONG>& g_check = qmtest::FakeStatusPage::check;

struct Posted {
  ULONG msg;
  std::string text;
};

const ULONG kFrameId = qmtest::FakeStatusPage::kFrameId;

class Display : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { hab_ = qmtest::EnsureAppQueue(&hmq_); }

  void SetUp() override {
    // The clock's mailbox and the status pipe are both this thread's queue,
    // so what the operations post arrives here in order.
    WinSetWindowULong(page_.hwndFrame, QWL_USER, hmq_);
    RUNSTATE.hmqStatusPipe = hmq_;
    RUNSTATE.cbTotal = 0;
    RUNSTATE.szFile.Set("");
    RUNSTATE.szDownloadDir.Set("/dl");
    // Empties the queue of leftovers from earlier tests, so that the first TakePosted of a test
    // returns only its own messages.
    TakePosted();
    g_sent.clear();
    g_check.clear();
  }

  void TearDown() override { RUNSTATE.hmqStatusPipe = 0; }

  // Everything posted to this thread's queue since the last call.
  std::vector<Posted> TakePosted() {
    std::vector<Posted> v;
    QMSG qmsg;
    // The text is copied out of the message at once. A WM_QUIT carries no text, so its parameter
    // is not read as a string and the entry gets an empty one, as does a null parameter.
    while (WinPeekMsg(hab_, &qmsg, 0, 0, 0, PM_REMOVE))
      v.push_back({qmsg.msg, qmsg.mp1 && qmsg.msg != WM_QUIT ? (const char*)qmsg.mp1 : ""});
    return v;
  }

  std::string Text(ULONG id) { return page_.Text(id); }

  static HAB hab_;
  static HMQ hmq_;
  qmtest::FakeStatusPage page_;
};
HAB Display::hab_ = 0;
HMQ Display::hmq_ = 0;

// Lets EXPECT_EQ compare whole vectors of Posted; the operator after it makes a failure print the
// number and the text.
bool operator==(const Posted& a, const Posted& b) { return a.msg == b.msg && a.text == b.text; }
std::ostream& operator<<(std::ostream& os, const Posted& p) {
  return os << "{" << p.msg << ", \"" << p.text << "\"}";
}

TEST_F(Display, UrlAndStatusLineGoToTheirFields) {
  ShowUrl("http://127.0.0.1/a.zip");
  SetStatusLine("Connecting to 'http://127.0.0.1/a.zip'...");
  EXPECT_EQ(Text(ID_ST_URL), "http://127.0.0.1/a.zip");
  EXPECT_EQ(Text(ID_ST_STATUSLINE), "Connecting to 'http://127.0.0.1/a.zip'...");
  char sz[300];
  RUNSTATE.szUrl.Get(sz, sizeof sz);
  EXPECT_STREQ(sz, "http://127.0.0.1/a.zip");
  EXPECT_TRUE(TakePosted().empty());  // neither posts an event
}

TEST_F(Display, ShowFileJoinsDirectoryAndName) {
  struct Case {
    const char* pszDir;
    const char* pszName;
    const char* pszShown;
  } cases[] = {
      {"/dl", "a.zip", "/dl/a.zip"},
      {"/dl/", "a.zip", "/dl/a.zip"},
      {"/", "a.zip", "/a.zip"},
      {"", "a.zip", "/a.zip"},
      {"/dl", "/some/dir/f.bin", "/some/dir/f.bin"},  // an absolute name as it is
      {"/dl", "sub/f.bin", "/dl/sub/f.bin"},
  };
  // An empty directory still gets a separator, since ShowFile leaves it out only after a trailing
  // slash or for an absolute name.
  for (const Case& c : cases) {
    RUNSTATE.szDownloadDir.Set(c.pszDir);
    ShowFile(c.pszName);
    EXPECT_EQ(Text(ID_ST_FILE), c.pszShown) << c.pszDir;
    char sz[300];
    RUNSTATE.szFile.Get(sz, sizeof sz);
    // szFile keeps the name as it was passed, not the joined path.
    EXPECT_STREQ(sz, c.pszName);
  }
  // A long directory and a long name are shown whole.
  std::string dir = "/" + std::string(250, 'd'), name(250, 'n');
  // 251 characters of directory, a slash and 250 of name make 502, which must fit the buffer
  // ShowFile builds the path in.
  RUNSTATE.szDownloadDir.Set(dir.c_str());
  ShowFile(name.c_str());
  EXPECT_EQ(Text(ID_ST_FILE), dir + "/" + name);
}

TEST_F(Display, ShowLengthSetsTheTotalAndPostsTheTextUnchanged) {
  struct Case {
    const char* pszText;
    int64_t cbTotal;
  } cases[] = {
      {" 1,234,567", 1234567},
      {" 1048576", 1048576},
      {" 4,294,967,296", 4294967296LL},  // past 32 bits
      {" 99999999999999999999999", INT64_MAX},
      {" unspecified", 0},
      {"", 0},
  };
  for (const Case& c : cases) {
    // A value no case expects, so the cases that end at 0 prove that ShowLength stored the 0. Text
    // without digits parses to 0, which the other operations treat as an unknown length.
    RUNSTATE.cbTotal = -7;
    ShowLength(c.pszText);
    EXPECT_EQ(RUNSTATE.cbTotal.load(), c.cbTotal) << c.pszText;
    // The commas are removed only in the copy that is parsed; left in, they would stop strtoll
    // after the 1 of 1,234,567.
    EXPECT_EQ(TakePosted(), (std::vector<Posted>{{QM_INFO_LENGTH, c.pszText}}));
  }
  EXPECT_TRUE(g_sent.empty());  // nothing on the page changes
}

TEST_F(Display, ShowTransferred) {
  struct Case {
    int64_t cbTotal, cbDone;
    int fFinished;
    const char* pszLine;
    const char* pszDone;
  } cases[] = {
      {0, 51200, FALSE, "50.0Kb transferred.", "50.0Kb"},
      {1048576, 524288, FALSE, "512.0Kb of 1.00Mb transferred, 512.0Kb left.", "512.0Kb"},
      {1024, 2048, FALSE, "2.0Kb of 1.0Kb transferred, -1024b left.", "2.0Kb"},
      {4294967296LL, 2147483648LL, FALSE, "2.000Gb of 4.000Gb transferred, 2.000Gb left.",
       "2.000Gb"},
      {1048576, 1048576, TRUE, "1.00Mb transferred, finished.", "1.00Mb"},
      {0, 0, TRUE, "0b transferred, finished.", "0b"},
  };
  for (const Case& c : cases) {
    RUNSTATE.cbTotal = c.cbTotal;
    g_sent.clear();
    ShowTransferred(c.cbDone, c.fFinished);
    EXPECT_EQ(Text(ID_ST_STATUSLINE), c.pszLine);
    EXPECT_EQ(TakePosted(), (std::vector<Posted>{{QM_INFO_TRANSFERRED, c.pszDone}}));
    // Finished also shows 100 %: the arm at its last position, and 100 told.
    bool fSlider = false, fTold = false;
    for (const Sent& s : g_sent) {
      if (s.id == ID_ST_SLIDER && s.msg == SLM_SETSLIDERINFO) fSlider = s.mp2 == 99;
      if (s.id == ID_ST_SLIDER && s.msg == SLM_SETTOLDVALUE) fTold = s.mp1 == 100;
    }
    EXPECT_EQ(fSlider, (bool)c.fFinished) << c.pszLine;
    EXPECT_EQ(fTold, (bool)c.fFinished) << c.pszLine;
    if (c.fFinished) {
      EXPECT_EQ(Text(ID_ST_PERCENT), "(100%)");
    }
  }
}

TEST_F(Display, ShowRates) {
  // -1.0 stands for no current rate, so neither the line nor the events mention one. 48120 / 1024
  // is 46.99, shown as 47.0.
  ShowRates(-1.0, 48120.0);
  EXPECT_EQ(Text(ID_ST_RATES), "Average: 47.0Kb");
  EXPECT_EQ(TakePosted(), (std::vector<Posted>{{QM_INFO_AVERAGE, "47.0Kb"}}));

  ShowRates(2048.0, 48120.0);
  EXPECT_EQ(Text(ID_ST_RATES), "Average: 47.0Kb, Now 2.0Kb");
  EXPECT_EQ(TakePosted(),
            (std::vector<Posted>{{QM_INFO_AVERAGE, "47.0Kb"}, {QM_INFO_CURRENT, "2.0Kb"}}));
  char sz[64];
  RUNSTATE.szCurrentRate.Get(sz, sizeof sz);
  EXPECT_STREQ(sz, "2.0Kb");

  // A rate past 31 characters is kept, and posted, cut to 31.
  ShowRates(-1.0, 1e40);
  RUNSTATE.szAverageRate.Get(sz, sizeof sz);
  EXPECT_EQ(strlen(sz), 31u);
  std::vector<Posted> posted = TakePosted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].text, sz);
  EXPECT_EQ(Text(ID_ST_RATES).rfind("Average: ", 0), 0u);
}

// The arm stops at 99; a screen reader is told the percentage shown, 100
// only when the window shows 100.
TEST_F(Display, ShowPercentMovesArmAndLabelAndTellsTheShownPercentage) {
  struct Case {
    int64_t total, done;
    ULONG position;
    const char* pszLabel;
    ULONG told;
  } cases[] = {
      {100, 29, 28, "(28%)", 28},  // 29 / 100 * 100 is a little below 29
      {3, 2, 66, "(66%)", 66},
      {1, 1, 99, "(100%)", 100},  // 100 %: the arm stays at its last increment
      {100, 0, 0, "(0%)", 0},
      {100, 104, 104, "(104%)", 100},
      {4294967296LL, 2147483648LL, 50, "(50%)", 50},
      {5000000000LL, 4999999999LL, 99, "(99%)", 99},
  };
  for (const Case& c : cases) {
    g_sent.clear();
    ShowPercent(c.total, c.done);
    ASSERT_GE(g_sent.size(), 2u);
    const Sent& slider = g_sent[0];
    EXPECT_EQ(slider.id, (ULONG)ID_ST_SLIDER);
    EXPECT_EQ(slider.msg, (ULONG)SLM_SETSLIDERINFO);
    EXPECT_EQ(slider.mp1, LONGFROMMP(MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_INCREMENTVALUE)));
    EXPECT_EQ(slider.mp2, c.position) << c.done << "/" << c.total;
    EXPECT_EQ(g_sent[1].id, (ULONG)ID_ST_SLIDER);
    EXPECT_EQ(g_sent[1].msg, (ULONG)SLM_SETTOLDVALUE);
    EXPECT_EQ(g_sent[1].mp1, c.told) << c.done << "/" << c.total;
    EXPECT_EQ(Text(ID_ST_PERCENT), c.pszLabel);
  }
  EXPECT_TRUE(TakePosted().empty());
}

TEST_F(Display, ReportErrorStopsTheClockAndEndsTheDownload) {
  // The second pass starts with the box unticked, where ReportError must ask for the state but
  // send no BM_SETCHECK.
  for (ULONG fTicked : {1u, 0u}) {
    g_sent.clear();
    g_check[ID_ST_AUTOCLOSE] = fTicked;
    ReportError("Error->'ERROR 404: Not Found.' Download failed!");
    EXPECT_EQ(Text(ID_ST_STATUSLINE), "Error->'ERROR 404: Not Found.' Download failed!");
    EXPECT_EQ(g_check[ID_ST_AUTOCLOSE], 0u);
    std::vector<ULONG> order;
    for (const Sent& s : g_sent) order.push_back(s.msg);
    // WM_SETWINDOWPARAMS is the message text reaching the status line. The box is unticked before
    // UM_DOWNLOADENDED goes out, so the main window finds AutoClose off when it handles the end.
    std::vector<ULONG> expected = {WM_SETWINDOWPARAMS, BM_QUERYCHECK};
    if (fTicked) expected.push_back(BM_SETCHECK);
    expected.push_back(UM_DOWNLOADENDED);
    EXPECT_EQ(order, expected) << "ticked " << fTicked;
    EXPECT_EQ(g_sent.back().id, kFrameId);
    // The clock's quit request first, then the event.
    EXPECT_EQ(TakePosted(),
              (std::vector<Posted>{{WM_QUIT, ""},
                                   {QM_INFO_ERROR, "Error->'ERROR 404: Not Found.' Download failed!"}}));
  }
}

TEST_F(Display, NoEventsWithoutAStatusPipe) {
  // Losing the pipe silences only the events: the total is still stored and the rates line still
  // written, as the last two checks show.
  RUNSTATE.hmqStatusPipe = 0;
  ShowLength(" 1,234");
  ShowTransferred(1024, FALSE);
  ShowRates(1.0, 2.0);
  EXPECT_TRUE(TakePosted().empty());
  EXPECT_EQ(RUNSTATE.cbTotal.load(), 1234);
  EXPECT_EQ(Text(ID_ST_RATES), "Average: 2b, Now 1b");
}

}  // namespace
