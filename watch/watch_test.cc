// quillmark-watch against the status-pipe thread run in this process.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/cmdline.h"
#include "core/ids.h"
#include "core/runstate.h"
#include "report/events.h"
#include "report/statuspipe.h"
#include "tests/support/statuspipe.h"
#include "tests/support/testutil.h"

namespace {

class WatchTest : public ::testing::Test {
 protected:
  bool StartWatch(qmtest::Child* child, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {QUILLMARK_WATCH_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    return child->Start(argv, scene_.tmp_.path(), {{"XDG_RUNTIME_DIR", scene_.runtime_}});
  }
  // Runs the watch program (started before the pipe exists, so it has to
  // wait for it) through one download's events and the program's end.
  std::string Follow(const std::vector<std::string>& args, const std::string& errorText) {
    qmtest::Child watch;
    EXPECT_TRUE(StartWatch(&watch, args));
    // It sleeps between its looks for the pipe: it is waiting.
    EXPECT_TRUE(qmtest::WaitForSyscall(watch.pid(), {SYS_clock_nanosleep, SYS_nanosleep}, 5));
    StartStatusPipe();
    EXPECT_TRUE(qmtest::WaitFor([] { return RUNSTATE.hmqStatusPipe.load() != 0; }, 5));
    PostStatusEvent(QM_INFO_URL, "http://127.0.0.1/file");
    // Once the first event is out, the thread has taken the client.
    EXPECT_TRUE(
        qmtest::WaitFor([&] { return watch.Output().find("URL") != std::string::npos; }, 5));
    PostStatusEvent(QM_INFO_LENGTH, " 1,234");
    PostStatusEvent(QM_INFO_CONNECTED, "OK ");
    PostStatusEvent(QM_INFO_TRANSFERRED, "1.5Mb");
    PostStatusEvent(QM_INFO_ERROR, errorText.c_str());
    PostStatusEvent(QM_INFO_FILE, "");
    PostStatusEvent(QM_INFO_FINISHED, "47.0Kb");
    PostStatusEvent(QM_INFO_QUITTING, "Tavrek's Quillmark is quitting");
    WinPostQueueMsg(RUNSTATE.hmqStatusPipe.load(), WM_QUIT, MPVOID, MPVOID);
    FinishStatusPipe();
    EXPECT_EQ(watch.Wait(5), 0) << watch.Output();
    return watch.Output();
  }

  qmtest::StatusPipeScene scene_;
};

// Quote, backslash, tab, a control byte, DEL, well-formed UTF-8 of two and
// four bytes, then bytes that are not UTF-8: a stray 0xff, an overlong "/",
// an encoded surrogate, and a sequence cut off by the end of the text.
const char kAwkwardText[] =
    "say \"hi\\\"\t\x01\x7f M\xc3\xbcller \xf0\x9f\x98\x80 \xff \xc0\xaf \xed\xa0\x80 end\xe2\x82";

TEST_F(WatchTest, PrintsOneLinePerEventUntilThePipeCloses) {
  std::string out = Follow({"job"}, kAwkwardText);
  EXPECT_EQ(out,
            "URL http://127.0.0.1/file\n"
            "LENGTH  1,234\n"
            "CONNECTED OK \n"
            "TRANSFERRED 1.5Mb\n"
            "ERROR say \"hi\\\"??? M\xc3\xbcller \xf0\x9f\x98\x80 \xff \xc0\xaf \xed\xa0\x80 "
            "end\xe2\x82\n"
            "FILE \n"
            "FINISHED 47.0Kb\n"
            "QUITTING Tavrek's Quillmark is quitting\n");
}

TEST_F(WatchTest, JsonLinesAreValidJsonWhateverTheBytes) {
  std::string out = Follow({"--json", "job"}, kAwkwardText);
  EXPECT_EQ(out,
            "{\"code\":11,\"event\":\"URL\",\"text\":\"http://127.0.0.1/file\"}\n"
            "{\"code\":13,\"event\":\"LENGTH\",\"text\":\" 1,234\"}\n"
            "{\"code\":17,\"event\":\"CONNECTED\",\"text\":\"OK \"}\n"
            "{\"code\":15,\"event\":\"TRANSFERRED\",\"text\":\"1.5Mb\"}\n"
            "{\"code\":14,\"event\":\"ERROR\",\"text\":\"say \\\"hi\\\\\\\"\\t\\u0001\x7f "
            "M\xc3\xbcller \xf0\x9f\x98\x80 \\u00ff \\u00c0\\u00af \\u00ed\\u00a0\\u0080 "
            "end\\u00e2\\u0082\"}\n"
            "{\"code\":12,\"event\":\"FILE\",\"text\":\"\"}\n"
            "{\"code\":20,\"event\":\"FINISHED\",\"text\":\"47.0Kb\"}\n"
            "{\"code\":21,\"event\":\"QUITTING\",\"text\":\"Tavrek's Quillmark is quitting\"}\n");
}

TEST_F(WatchTest, UsageErrorsEndWithStatusTwo) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--json"},
      {"--verbose", "job"},
      {"job", "--timeout"},
      {"--timeout", "soon", "job"},
      {"--timeout", "-1", "job"},
      {"--timeout=", "job"},
      {"job", "other"},
      {"a/b"},
      {".."},
      {""},
      {std::string(60, 'n') + "/x"},
  };
  for (const auto& args : cases) {
    std::string shown;
    for (const auto& a : args) shown += "[" + a + "]";
    SCOPED_TRACE(shown);
    qmtest::Child watch;
    ASSERT_TRUE(StartWatch(&watch, args));
    EXPECT_EQ(watch.Wait(5), 2);
    EXPECT_NE(watch.Output().find("usage: quillmark-watch"), std::string::npos) << watch.Output();
  }
}

// The program keeps the first 63 bytes of a long name and serves that pipe;
// the watcher given the same long name follows it.
TEST_F(WatchTest, ALongNameFollowsThePipeTheProgramServesForTheSameName) {
  const std::string name(1000, 'n');
  char szProgram[] = "quillmark", szOption[] = "-p";
  char* argv[] = {szProgram, szOption, const_cast<char*>(name.c_str()), nullptr};
  ParseCommandLine(3, argv);
  ASSERT_EQ(std::string(RUNSTATE.szPipeName), name.substr(0, 63));
  std::string out = Follow({name}, "none");
  EXPECT_EQ(out.rfind("URL http://127.0.0.1/file\n", 0), 0u) << out;
  EXPECT_NE(out.find("QUITTING Tavrek's Quillmark is quitting\n"), std::string::npos) << out;
}

// A pipe that ends before its first event (the program ended before it took
// this client, or served another one) followed nothing: the watcher says so
// and ends with status 1.
TEST_F(WatchTest, APipeThatClosesBeforeAnyEventEndsWithStatusOne) {
  ASSERT_TRUE(scene_.Start());
  qmtest::Child watch;
  ASSERT_TRUE(StartWatch(&watch, {"job"}));
  // Connected: it reads.
  ASSERT_TRUE(qmtest::WaitForSyscall(watch.pid(), {SYS_recvfrom}, 5));
  WinPostQueueMsg(RUNSTATE.hmqStatusPipe.load(), WM_QUIT, MPVOID, MPVOID);
  FinishStatusPipe();
  EXPECT_EQ(watch.Wait(5), 1);
  EXPECT_NE(watch.Output().find("status pipe job closed before any event"), std::string::npos)
      << watch.Output();
}

// A runtime directory so deep that the socket path of the NAME does not fit a
// socket address: the program cannot serve that pipe, and the watcher says so
// at once instead of waiting.
TEST_F(WatchTest, APipeWhosePathCannotFitEndsWithStatusOne) {
  std::string deep = scene_.tmp_ / std::string(90, 'd');
  qmtest::Child watch;
  ASSERT_TRUE(
      watch.Start({QUILLMARK_WATCH_BIN, "job"}, scene_.tmp_.path(), {{"XDG_RUNTIME_DIR", deep}}));
  EXPECT_EQ(watch.Wait(5), 1);
  EXPECT_NE(watch.Output().find("does not fit"), std::string::npos) << watch.Output();
}

// A symbolic link where the socket would be: the program refuses to serve a
// pipe there, and the watcher says so in the same words instead of following it.
TEST_F(WatchTest, ASymbolicLinkForThePipeIsRefusedWithItsReason) {
  std::string runtime = scene_.tmp_ / "linked";
  ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((runtime + "/PIPE").c_str(), 0700), 0);
  ASSERT_EQ(symlink((scene_.tmp_ / "elsewhere").c_str(), (runtime + "/PIPE/job_INFO").c_str()), 0);
  qmtest::Child watch;
  ASSERT_TRUE(watch.Start({QUILLMARK_WATCH_BIN, "job"}, scene_.tmp_.path(),
                          {{"XDG_RUNTIME_DIR", runtime}}));
  EXPECT_EQ(watch.Wait(5), 1);
  EXPECT_NE(
      watch.Output().find("quillmark-watch: " + runtime + "/PIPE/job_INFO is a symbolic link"),
      std::string::npos)
      << watch.Output();
}

TEST_F(WatchTest, GivesUpAfterTheTimeoutWhenNoPipeAppears) {
  qmtest::Child watch;
  ASSERT_TRUE(StartWatch(&watch, {"--timeout", "0.4", "nobody"}));
  EXPECT_EQ(watch.Wait(5), 1);
  EXPECT_NE(watch.Output().find("no status pipe nobody"), std::string::npos) << watch.Output();
}

}  // namespace
