// What the program reports matches what happened, end to end: the built
// program, headless, with the system's wget against lighttpd on loopback; the
// exit code, the files on disk against the served ones, and the events a
// watcher on the status pipe received.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/program.h"
#include "tests/support/servers.h"
#include "tests/support/testutil.h"

namespace {

const size_t kcbBig = 5242880;

// A run with the real downloader into its download directory, followed by
// quillmark-watch on the pipe NAME when one is asked for.
struct WatchedRun : qmtest::ProgramRun {
  WatchedRun() : ProgramRun(nullptr) { UseSystemPath(); }
  std::string Target(const std::string& name) const { return downloads_ + "/" + name; }
  // Starts the watcher first (it waits for the pipe), then the program.
  bool StartWatched(const std::string& pipe, std::vector<std::string> args) {
    if (!watch_.Start({QUILLMARK_WATCH_BIN, "--timeout", "30", pipe}, start_, env_)) return false;
    args.insert(args.begin(), {"-p", pipe});
    return Start(args);
  }
  // The events the watcher printed, one per line, once it has ended.
  std::vector<std::string> Events() {
    EXPECT_EQ(watch_.Wait(10), 0) << watch_.Output();
    std::vector<std::string> lines;
    std::istringstream in(watch_.Output());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  qmtest::Child watch_;
};

std::vector<std::string> Starting(const std::vector<std::string>& lines,
                                  const std::string& prefix) {
  std::vector<std::string> v;
  for (const std::string& s : lines)
    if (s.rfind(prefix, 0) == 0) v.push_back(s);
  return v;
}

// An error word in the address is no error: the download runs to its end.
TEST(Reported, ErrorWordsInTheAddressAreNoErrors) {
  qmtest::HttpServer http;
  for (const char* name : {"refused.txt", "ERROR.bin"}) http.PutRandomFile(name, kcbBig);
  ASSERT_TRUE(http.Start());
  for (const char* name : {"refused.txt", "ERROR.bin"}) {
    SCOPED_TRACE(name);
    WatchedRun run;
    ASSERT_TRUE(run.Start({"-acl", "-d", run.downloads_, http.Url(name)}));
    EXPECT_EQ(run.child_.Wait(30), 0) << run.child_.Output();
    EXPECT_EQ(qmtest::FileChecksum(run.Target(name)), http.Checksum(name));
  }
}

// An error ends the parser's run in list mode too; what wget does after it
// (the next entries of the list) it still does to the end, without waiting on
// a full pipe, and its output still reaches the log.
TEST(Reported, OutputAfterTheEndOfTheSessionIsStillRead) {
  qmtest::HttpServer http;
  http.PutRandomFile("after.bin", kcbBig);
  ASSERT_TRUE(http.Start());
  WatchedRun run;
  std::string list = "http://127.0.0.1:" + std::to_string(qmtest::FreePort()) + "/x.bin\n" +
                     http.Url("after.bin") + "\n";
  qmtest::WriteFile(run.downloads_ + "/list.txt", list);
  ASSERT_TRUE(run.Start({"-acl", "-d", run.downloads_, "-i", run.downloads_ + "/list.txt"}));
  ASSERT_TRUE(qmtest::WaitFor(
      [&] { return run.Log().find("saved [5242880/5242880]") != std::string::npos; }, 30))
      << run.Log();
  EXPECT_EQ(qmtest::FileChecksum(run.Target("after.bin")), http.Checksum("after.bin"));
  EXPECT_NE(run.Log().find("Downloaded: 1 files"), std::string::npos);
  // The refused connection was the error: the window stays until closed.
  EXPECT_EQ(run.CloseWhileUp(), 127);
}

// Several addresses are followed like a list; AutoClose waits for the last.
TEST(Reported, SeveralAddressesAreAllFetchedBeforeTheWindowCloses) {
  qmtest::HttpServer http;
  for (const char* name : {"one.bin", "two.bin"})
    http.PutRandomFile(name, kcbBig, (uint32_t)name[1]);
  ASSERT_TRUE(http.Start());
  WatchedRun run;
  ASSERT_TRUE(run.StartWatched(
      "two", {"-acl", "-d", run.downloads_, http.Url("one.bin"), http.Url("two.bin")}));
  EXPECT_EQ(run.child_.Wait(30), 0) << run.child_.Output();
  for (const char* name : {"one.bin", "two.bin"})
    EXPECT_EQ(qmtest::FileChecksum(run.Target(name)), http.Checksum(name)) << name;
  std::vector<std::string> events = run.Events();
  EXPECT_EQ(Starting(events, "FILE "), (std::vector<std::string>{"FILE one.bin", "FILE two.bin"}));
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), "QUITTING Tavrek's Quillmark is quitting");
}

// In a C locale wget would quote names with apostrophes and escape bytes: the
// program starts it with a UTF-8 character set, and the names are those on disk.
TEST(Reported, NamesInACLocaleAreTheNamesOnDisk) {
  qmtest::HttpServer http;
  http.PutRandomFile("it's 5.txt", 3000);
  http.PutRandomFile("a b \xC3\xA4", 3000, 2);
  ASSERT_TRUE(http.Start());
  WatchedRun run;
  run.env_["LANG"] = "C";
  run.env_["LC_ALL"] = "";
  run.env_["LC_CTYPE"] = "";
  ASSERT_TRUE(run.StartWatched("names", {"-acl", "-d", run.downloads_, http.Url("it's%205.txt"),
                                         http.Url("a%20b%20%C3%A4")}));
  EXPECT_EQ(run.child_.Wait(30), 0) << run.child_.Output();
  EXPECT_EQ(Starting(run.Events(), "FILE "),
            (std::vector<std::string>{"FILE it's 5.txt", "FILE a b \xC3\xA4"}));
  EXPECT_EQ(qmtest::FileChecksum(run.Target("it's 5.txt")), http.Checksum("it's 5.txt"));
  EXPECT_EQ(qmtest::FileChecksum(run.Target("a b \xC3\xA4")), http.Checksum("a b \xC3\xA4"));
}

// A run shorter than the 500 ms between two looks for a client: the watcher,
// connected before the end, still receives every event, the quitting last.
// Each run ends long before the next look would have come.
TEST(Reported, AShortRunReachesAWatcherThatWaitedForIt) {
  qmtest::HttpServer http;
  http.PutRandomFile("small.bin", 500);
  ASSERT_TRUE(http.Start());
  for (int i = 0; i < 3; i++) {
    SCOPED_TRACE(i);
    WatchedRun run;
    ASSERT_TRUE(run.StartWatched("short", {"-acl", "-d", run.downloads_, http.Url("small.bin")}));
    EXPECT_EQ(run.child_.Wait(30), 0) << run.child_.Output();
    EXPECT_EQ(qmtest::FileChecksum(run.Target("small.bin")), http.Checksum("small.bin"));
    std::vector<std::string> events = run.Events();
    EXPECT_EQ(Starting(events, "FILE "), (std::vector<std::string>{"FILE small.bin"}));
    // A file under 1 KiB shows no dot: the count is the bytes saved.
    EXPECT_EQ(Starting(events, "TRANSFERRED "), (std::vector<std::string>{"TRANSFERRED 500b"}));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "QUITTING Tavrek's Quillmark is quitting");
  }
}

// Standard output into a pipe that nobody reads (a script that never reads
// it, a terminal stopped with Ctrl+S) never holds the program: everything the
// downloader printed still reaches the log, and a close ends it at once.
TEST(Reported, StandardOutputThatNobodyReadsHoldsNothing) {
  qmtest::ProgramRun run("wget.exe");
  std::string line = "Resolving example.org (example.org)... 93.184.216.34\n", t;
  while (t.size() < 400000) t += line;
  std::string lines = t;
  t += "HTTP request sent, awaiting response... ";  // still waiting at the close
  std::string transcript = run.dir_ / "lines.txt";
  qmtest::WriteFile(transcript, t);
  run.env_["FAKEWGET_TRANSCRIPT"] = transcript;
  // A reader that never reads: the test holds the FIFO open for reading.
  std::string fifo = run.dir_ / "stdout";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int fdReader = open(fifo.c_str(), O_RDWR);
  ASSERT_GE(fdReader, 0);
  run.env_["QM_STDOUT"] = fifo;
  ASSERT_TRUE(run.child_.Start({"/bin/sh", "-c", "exec \"$0\" \"$@\" > \"$QM_STDOUT\"",
                                QUILLMARK_BIN, "http://example.org/x"},
                               run.start_, run.env_));
  bool fAll = qmtest::WaitFor([&] { return run.Log().find(lines) != std::string::npos; }, 30);
  EXPECT_TRUE(fAll) << run.Log().size() << " bytes in the log";
  EXPECT_EQ(run.CloseWhileUp(), 0);
  close(fdReader);
  // The line the downloader had begun is in the log too, at its end.
  std::string log = run.Log();
  ASSERT_GE(log.size(), t.size());
  EXPECT_EQ(log.substr(log.size() - t.size()), t);
}

}  // namespace
