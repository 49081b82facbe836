// Downloads end to end: the built program, headless, with the system's wget
// against loopback servers, from the first line wget prints to the exit code.

#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "tests/support/program.h"
#include "tests/support/servers.h"
#include "tests/support/testutil.h"

namespace {

using qmtest::ProgramRun;

// A run with the real downloader, downloading into its download directory.
struct RealRun : ProgramRun {
  RealRun() : ProgramRun(nullptr) { UseSystemPath(); }
  std::string Target(const std::string& name) const { return downloads_ + "/" + name; }
  bool LogHolds(const std::string& text) const { return Log().find(text) != std::string::npos; }
};

TEST(Download, HttpWithAutoCloseEndsWithZeroAndTheFileIntact) {
  qmtest::HttpServer http;
  http.PutRandomFile("setup.zip", 300000);
  ASSERT_TRUE(http.Start());
  RealRun run;
  ASSERT_TRUE(run.Start({"-acl", "-d", run.downloads_, http.Url("setup.zip")}));
  EXPECT_EQ(run.child_.Wait(30), 0) << run.child_.Output();
  EXPECT_EQ(qmtest::FileChecksum(run.Target("setup.zip")), http.Checksum("setup.zip"));
  // The log mirrors what the downloader printed, line ends included.
  std::string log = run.Log();
  EXPECT_NE(log.find("\nLength: 300000 (293K)"), std::string::npos) << log;
  EXPECT_NE(log.find("saved [300000/300000]\n"), std::string::npos) << log;
  // Lines outside the progress phase reach standard output too.
  EXPECT_NE(run.child_.Output().find("HTTP request sent, awaiting response... 200 OK\n"),
            std::string::npos);
}

TEST(Download, FtpWithAutoCloseEndsWithZero) {
  qmtest::FtpServer ftp;
  ftp.PutRandomFile("pub.tar", 200000, 7);
  ASSERT_TRUE(ftp.Start());
  RealRun run;
  ASSERT_TRUE(run.Start({"-acl", "-d", run.downloads_, ftp.Url("pub.tar")}));
  EXPECT_EQ(run.child_.Wait(30), 0) << run.child_.Output() << ftp.Log();
  EXPECT_EQ(qmtest::FileChecksum(run.Target("pub.tar")), ftp.Checksum("pub.tar"));
}

TEST(Download, AListOfThreeFilesEndsAfterFinishedWithAllThree) {
  qmtest::HttpServer http;
  for (const char* name : {"a.bin", "b.bin", "c.bin"}) http.PutRandomFile(name, 70000, (uint32_t)name[0]);
  ASSERT_TRUE(http.Start());
  std::string list;
  for (const char* name : {"a.bin", "b.bin", "c.bin"}) list += http.Url(name) + "\n";
  RealRun run;
  qmtest::WriteFile(run.downloads_ + "/list.txt", list);
  ASSERT_TRUE(run.Start({"-acl", "-d", run.downloads_, "-i", run.downloads_ + "/list.txt"}));
  EXPECT_EQ(run.child_.Wait(30), 0) << run.child_.Output();
  for (const char* name : {"a.bin", "b.bin", "c.bin"})
    EXPECT_EQ(qmtest::FileChecksum(run.Target(name)), http.Checksum(name)) << name;
  EXPECT_TRUE(run.LogHolds("FINISHED --"));
}

// An error of the downloader leaves the window up (AutoClose is unticked) and
// the exit code at 127, whatever closes the program afterwards.
TEST(Download, ErrorsEndWith127) {
  qmtest::HttpServer http;
  ASSERT_TRUE(http.Start());
  const struct {
    const char* what;
    std::string url;
    const char* phrase;
  } cases[] = {
      {"404", http.Url("missing.bin"), "ERROR 404"},
      {"refused port", "http://127.0.0.1:" + std::to_string(qmtest::FreePort()) + "/x.bin",
       "refused"},
      {"unknown host", "http://nosuchhost.invalid/x.bin", "unable to resolve host address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RealRun run;
    ASSERT_TRUE(run.Start({"-acl", "-d", run.downloads_, c.url}));
    ASSERT_TRUE(qmtest::WaitFor([&] { return run.LogHolds(c.phrase); }, 30))
        << run.Log() << run.child_.Output();
    // Time for an automatic close, which must not come: the window stays
    // after an error.
    qmtest::SleepMs(1000);
    EXPECT_EQ(run.CloseWhileUp(), 127);
  }
}

// A run that ends without a final rate line ("nothing to do") still ends.
TEST(Download, ADownloaderThatEndsWithoutAFinalLineEndsTheSession) {
  qmtest::HttpServer http;
  http.PutRandomFile("done.bin", 50000);
  ASSERT_TRUE(http.Start());
  RealRun run;
  qmtest::WriteFile(run.Target("done.bin"), qmtest::PseudoRandomBytes(50000));
  ASSERT_TRUE(run.Start({"-acl", "-c", "-d", run.downloads_, http.Url("done.bin")}));
  EXPECT_EQ(run.child_.Wait(30), 0) << run.Log();
  EXPECT_TRUE(run.LogHolds("nothing to do"));
}

}  // namespace

namespace {

// Old-style output (CR LF, "=> `name'", "Length: 1,234,567", "(48.12 KB/s)"),
// replayed by the fake downloader, followed on the status pipe.
TEST(Download, OldStyleOutputIsFollowedToItsEnd) {
  qmtest::ProgramRun run("wget.exe");
  run.env_["FAKEWGET_HANG"] = "0";
  run.env_["FAKEWGET_DELAY_MS"] = "40";  // time for the client to be taken in
  run.env_["FAKEWGET_TRANSCRIPT"] = std::string(QUILLMARK_SOURCE_DIR) + "/tests/transcripts/old-http.txt";
  qmtest::Child watch;
  ASSERT_TRUE(watch.Start({QUILLMARK_WATCH_BIN, "--timeout", "30", "old"}, run.start_, run.env_));
  ASSERT_TRUE(run.Start({"-p", "old", "-acl", "http://www.example.com/pub/file.zip"}));
  EXPECT_EQ(run.child_.Wait(30), 0) << run.child_.Output();
  ASSERT_EQ(watch.Wait(10), 0);
  std::string events = watch.Output();
  for (const char* line : {"URL http://www.example.com/pub/file.zip\n", "FILE file.zip\n",
                           "CONNECTED OK \n", "REQUEST OK\n", "LENGTH  1,234,567\n",
                           "FINISHED 47.0Kb\n", "QUITTING Tavrek's Quillmark is quitting\n"})
    EXPECT_NE(events.find(line), std::string::npos) << line << "in\n" << events;
  // The log keeps the downloader's CR LF line ends as they came.
  EXPECT_NE(run.Log().find("(48.12 KB/s) - `file.zip' saved [1234567/1234567]\r\n"),
            std::string::npos);
}

}  // namespace
