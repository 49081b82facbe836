// A downloader that floods its output without line ends: the program takes
// it in as fast as it comes, loses and reorders nothing on its way to the log,
// and a close signal still ends it (the fake downloader writes 64 KiB blocks
// as fast as it can).

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <string>

#include "tests/support/program.h"
#include "tests/support/testutil.h"

namespace {

using qmtest::FakeRun;
using qmtest::ProgramRun;

long long SizeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (long long)st.st_size : -1;
}

// The fake's flood: FloodByte(i) of tests/tools/fakewget.cc.
char FloodByte(size_t i) { return (char)('!' + i % 89); }

TEST(Flood, WithoutLineEndsReachesTheLogInOrderAndACloseSignalStillEndsTheProgram) {
  ProgramRun run("wget");
  run.env_["FAKEWGET_FLOOD"] = "1";
  const std::string url = "http://127.0.0.1:9/flood.bin";
  ASSERT_TRUE(run.Start({"-acl", url}));
  FakeRun fake = run.WaitForDownloader();
  const std::string log = run.start_ + "/quillmrk.log";
  // Well past what the console keeps and what the queue to it holds. (The
  // program's standard output, where every line goes too, is read meanwhile.)
  auto tail = [&] {
    std::string out = run.child_.Output();
    return out.substr(out.size() > 2000 ? out.size() - 2000 : 0);
  };
  ASSERT_TRUE(qmtest::WaitFor(
      [&] {
        run.child_.Output();
        return SizeOf(log) > 10 << 20;
      },
      60))
      << "the flood did not reach the log: " << SizeOf(log) << " bytes\n"
      << tail();
  run.child_.Signal(SIGTERM);
  EXPECT_EQ(run.child_.Wait(10), 255) << tail();
  EXPECT_TRUE(qmtest::WaitFor([&] { return !qmtest::ProcessAlive(fake.pid); }, 5));

  std::string text = run.Log();
  // What the downloader printed comes right after the logged arguments.
  const std::string head = "spawnarg 1: " + url;
  size_t from = text.find(head);
  ASSERT_NE(from, std::string::npos) << text.substr(0, 200);
  from += head.size();
  size_t bad = std::string::npos;
  for (size_t i = from; i < text.size() && bad == std::string::npos; i++)
    if (text[i] != FloodByte(i - from)) bad = i - from;
  EXPECT_EQ(bad, std::string::npos) << "flood byte " << bad << " of " << text.size() - from
                                    << " is not the one the downloader wrote";
}

}  // namespace
