// The status pipe end to end: the built program with "-p NAME" downloads with
// the system's wget while quillmark-watch, started first, follows it.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/program.h"
#include "tests/support/servers.h"
#include "tests/support/testutil.h"

namespace {

TEST(StatusPipeEndToEnd, AClientFollowsADownloadToTheProgramsEnd) {
  qmtest::HttpServer http(400);
  http.PutRandomFile("setup.zip", 1200000);
  ASSERT_TRUE(http.Start());
  qmtest::ProgramRun run(nullptr);
  run.UseSystemPath();
  qmtest::Child watch;
  // The client waits for the pipe to appear.
  ASSERT_TRUE(watch.Start({QUILLMARK_WATCH_BIN, "--timeout", "30", "dl1"}, run.start_, run.env_));
  ASSERT_TRUE(run.Start({"-p", "dl1", "-acl", "-d", run.downloads_, http.Url("setup.zip")}));
  EXPECT_EQ(run.child_.Wait(40), 0) << run.child_.Output();
  ASSERT_EQ(watch.Wait(10), 0) << watch.Output();

  std::vector<std::string> names, lines;
  std::istringstream in(watch.Output());
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
    names.push_back(line.substr(0, line.find(' ')));
  }
  auto first = [&](const std::string& name) {
    return std::find(names.begin(), names.end(), name) - names.begin();
  };
  // The order in which today's wget prints the lines behind the events: it
  // names the file ("Saving to:") after the length.
  const char* order[] = {"URL",         "CONNECTED", "REQUEST",  "LENGTH",
                         "TRANSFERRED", "AVERAGE",   "FINISHED", "QUITTING"};
  for (size_t i = 0; i + 1 < sizeof order / sizeof *order; i++)
    EXPECT_LT(first(order[i]), first(order[i + 1])) << order[i] << " before " << order[i + 1]
                                                    << "\n" << watch.Output();
  EXPECT_LT(first("URL"), first("FILE"));
  EXPECT_LT(first("FILE"), first("FINISHED"));
  EXPECT_EQ(names.back(), "QUITTING") << "the client gets everything, the quitting last";
  EXPECT_EQ(lines[first("URL")], "URL " + http.Url("setup.zip"));
  EXPECT_EQ(lines[first("FILE")], "FILE setup.zip");
  EXPECT_EQ(lines[first("CONNECTED")], "CONNECTED OK ");
  EXPECT_EQ(lines[first("LENGTH")], "LENGTH  1200000");
  EXPECT_EQ(lines.back(), "QUITTING Tavrek's Quillmark is quitting");
  EXPECT_NE(first("ELAPSED"), (long)names.size());
}

}  // namespace
