// Unfinished downloads end to end: the built program with the system's wget
// against lighttpd on loopback records what it starts, keeps the record
// however the run ends before the download does, lists it with
// "--unfinished", takes it up with "--resume" from anywhere, and removes it
// once the download has finished.

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/program.h"
#include "tests/support/servers.h"
#include "tests/support/testutil.h"

namespace {

using qmtest::ProgramRun;

// Every run of a test shares one state directory, as the runs of one user do.
struct Scene {
  qmtest::TempDir state, elsewhere;
  std::string Records() const { return state.path() + "/quillmark/unfinished"; }

  // A run of the program with the real downloader and the shared records.
  void Prepare(ProgramRun* run) const {
    run->UseSystemPath();
    run->env_["XDG_STATE_HOME"] = state.path();
  }
  // The program with args, started in dir, to its end; its output in *pOut.
  int Quillmark(const std::vector<std::string>& args, std::string* pOut,
                const std::string& dir = "") const {
    ProgramRun run(nullptr);
    Prepare(&run);
    std::vector<std::string> argv = {QUILLMARK_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    return qmtest::RunToEnd(argv, dir.empty() ? elsewhere.path() : dir, run.env_, 60, pOut);
  }
  std::string List() const {
    std::string out;
    EXPECT_EQ(Quillmark({"--unfinished"}, &out), 0) << out;
    return out;
  }
  // The names in the record directory (claims included, with fClaims).
  std::vector<std::string> Names(bool fClaims = false) const {
    std::vector<std::string> names;
    if (DIR* d = opendir(Records().c_str())) {
      while (struct dirent* e = readdir(d)) {
        std::string name = e->d_name;
        bool fClaim = name.size() > 5 && name.compare(name.size() - 5, 5, ".lock") == 0;
        if (name[0] != '.' && (fClaims || !fClaim)) names.push_back(name);
      }
      closedir(d);
    }
    return names;
  }
  // The text of the one record there is ("" when there is not exactly one).
  std::string OneRecord() const {
    std::vector<std::string> names = Names();
    if (names.size() != 1) return "";
    return qmtest::ReadFile(Records() + "/" + names[0]);
  }
};

size_t Lines(const std::string& s) {
  size_t n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

bool Holds(const std::string& s, const std::string& part) {
  return s.find(part) != std::string::npos;
}

int64_t SizeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (int64_t)st.st_size : -1;
}

TEST(Resume, ARunClosedMidTransferIsTakenUpFromAnotherDirectoryAndCompletedByteForByte) {
  Scene scene;
  qmtest::HttpServer slow(64);
  slow.PutRandomFile("big.bin", 600000, 5);
  ASSERT_TRUE(slow.Start());
  ProgramRun run(nullptr);
  scene.Prepare(&run);
  ASSERT_TRUE(run.Start({"-acl", "-d", run.downloads_, slow.Url("big.bin")}));
  std::string target = run.downloads_ + "/big.bin";
  // The record names the file once wget does; then some bytes arrive.
  ASSERT_TRUE(qmtest::WaitFor(
      [&] { return Holds(scene.OneRecord(), "file=big.bin\n") && SizeOf(target) > 0; }, 30))
      << run.child_.Output();
  std::string list = scene.List();
  EXPECT_TRUE(Holds(list, "running (process " + std::to_string(run.child_.pid()) + ")")) << list;
  EXPECT_NE(run.CloseWhileUp(), -1);
  int64_t cbPartial = SizeOf(target);
  ASSERT_GT(cbPartial, 0);
  ASSERT_LT(cbPartial, 600000);

  // Listed: one line with its directory, URL, file and size, nobody at it.
  list = scene.List();
  EXPECT_EQ(Lines(list), 1u) << list;
  EXPECT_EQ(list.rfind("1  ", 0), 0u) << list;
  for (const std::string& part :
       {run.downloads_, slow.Url("big.bin"), "big.bin, " + std::to_string(cbPartial) + " bytes",
        std::string("not running")})
    EXPECT_TRUE(Holds(list, part)) << part << " in\n" << list;

  // The same server at full speed; taken up from elsewhere, the download
  // continues in its own directory and ends by itself (-acl kept).
  slow.Stop();
  qmtest::HttpServer fast;
  fast.PutRandomFile("big.bin", 600000, 5);
  fast.UsePort(slow.Port());
  ASSERT_TRUE(fast.Start());
  std::string out;
  EXPECT_EQ(scene.Quillmark({"--resume"}, &out), 0) << out;
  EXPECT_TRUE(Holds(out, "206 Partial Content")) << out;
  EXPECT_EQ(qmtest::FileChecksum(target), fast.Checksum("big.bin"));
  std::string log = qmtest::ReadFile(run.downloads_ + "/quillmrk.log");
  EXPECT_TRUE(Holds(log, "in -c\n")) << log;
  EXPECT_FALSE(qmtest::FileExistsAt(scene.elsewhere / "big.bin"));
  // Finished: nothing is left, not even the claim.
  EXPECT_TRUE(scene.Names(true).empty());
  EXPECT_EQ(scene.List(), "No unfinished downloads.\n");
}

TEST(Resume, AHeldRecordIsRefusedAndOneKilledWithSigkillStaysListed) {
  Scene scene;
  qmtest::HttpServer slow(16);
  slow.PutRandomFile("f.bin", 400000, 2);
  ASSERT_TRUE(slow.Start());
  ProgramRun run(nullptr);
  scene.Prepare(&run);
  ASSERT_TRUE(run.Start({"-d", run.downloads_, slow.Url("f.bin")}));
  ASSERT_TRUE(qmtest::WaitFor([&] { return Holds(scene.OneRecord(), "file=f.bin\n"); }, 30))
      << run.child_.Output();
  std::string out;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--resume"}, {"--resume", "1"}}) {
    EXPECT_EQ(scene.Quillmark(args, &out), 1) << out;
    EXPECT_TRUE(Holds(out, "held by a running program")) << out;
  }
  EXPECT_EQ(scene.Quillmark({"--unfinished", "--forget", "1"}, &out), 1) << out;
  EXPECT_EQ(Lines(scene.List()), 1u);

  run.child_.Signal(SIGKILL);
  EXPECT_EQ(run.child_.Wait(10), 128 + SIGKILL);
  std::string list = scene.List();
  EXPECT_EQ(Lines(list), 1u) << list;
  EXPECT_TRUE(Holds(list, "not running")) << list;
  EXPECT_TRUE(Holds(scene.OneRecord(), "pid=" + std::to_string(run.child_.pid()) + "\n"));
}

TEST(Resume, AFailedDownloadIsListedAndTakingItUpGivesTheSameFailure) {
  Scene scene;
  qmtest::HttpServer http;
  ASSERT_TRUE(http.Start());
  ProgramRun run(nullptr);
  scene.Prepare(&run);
  ASSERT_TRUE(run.Start({"-d", run.downloads_, http.Url("gone.bin")}));
  ASSERT_TRUE(qmtest::WaitFor([&] { return Holds(run.Log(), "404 Not Found"); }, 30));
  EXPECT_EQ(run.CloseWhileUp(), 127);
  std::string list = scene.List();
  EXPECT_EQ(Lines(list), 1u) << list;
  EXPECT_TRUE(Holds(list, http.Url("gone.bin"))) << list;

  // Taken up, it fails the same way, and is still the one record.
  ProgramRun again(nullptr);
  scene.Prepare(&again);
  ASSERT_TRUE(again.Start({"--resume", "1"}));
  std::string log = run.downloads_ + "/quillmrk.log";
  // The log of the run taken up is the one that says "in -c".
  ASSERT_TRUE(qmtest::WaitFor(
      [&] {
        std::string text = qmtest::ReadFile(log);
        return Holds(text, "in -c\n") && Holds(text, "404 Not Found");
      },
      30))
      << again.child_.Output();
  EXPECT_TRUE(Holds(scene.List(), "running (process"));
  EXPECT_EQ(again.CloseWhileUp(), 127);
  EXPECT_EQ(Lines(scene.List()), 1u);
  EXPECT_EQ(scene.Names().size(), 1u);
}

TEST(Resume, AFinishedRunLeavesNoRecordAndTheArgumentsAreKeptOnlyInThePrivateRecord) {
  Scene scene;
  qmtest::HttpServer http;
  http.PutRandomFile("f.bin", 50000);
  ASSERT_TRUE(http.Start());
  {
    ProgramRun run(nullptr);
    scene.Prepare(&run);
    ASSERT_TRUE(run.Start({"-acl", "-d", run.downloads_, http.Url("f.bin")}));
    EXPECT_EQ(run.child_.Wait(30), 0) << run.child_.Output();
    EXPECT_TRUE(scene.Names().empty());
  }
  // A password given on the command line is in the record as given (the
  // resumed run needs it), in a file only the user may read; never in the log
  // nor in the list.
  ProgramRun run(nullptr);
  scene.Prepare(&run);
  std::string url = "http://joe:s3cret@127.0.0.1:" + std::to_string(http.Port()) + "/missing";
  ASSERT_TRUE(run.Start({"-d", run.downloads_, "-e", "http_password=pw2", url}));
  ASSERT_TRUE(qmtest::WaitFor([&] { return Holds(run.Log(), "404 Not Found"); }, 30));
  EXPECT_EQ(run.CloseWhileUp(), 127);
  std::string record = scene.OneRecord();
  EXPECT_TRUE(Holds(record, "arg=" + url + "\n")) << record;
  EXPECT_TRUE(Holds(record, "arg=http_password=pw2\n")) << record;
  struct stat st;
  ASSERT_EQ(stat(scene.Records().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat((scene.Records() + "/" + scene.Names()[0]).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  for (const std::string& seen : {run.Log(), scene.List()}) {
    EXPECT_FALSE(Holds(seen, "s3cret")) << seen;
    EXPECT_FALSE(Holds(seen, "pw2")) << seen;
  }
}

TEST(Resume, RecordsThatCannotBeTakenUpAreListedWithTheReasonNeverRunAndForgotten) {
  Scene scene;
  ASSERT_EQ(system(("mkdir -p -m 700 '" + scene.Records() + "'").c_str()), 0);
  std::string r = scene.Records() + "/";
  qmtest::TempDir gone;
  std::string goneDir = gone / "sub";
  // Starts far apart so that the list's order is known: newest first.
  auto record = [](const std::string& dir, long started) {
    return "quillmark unfinished download 1\ndir=" + dir + "\nstarted=" + std::to_string(started) +
           "\npid=99999\narg=http://127.0.0.1:1/x\n";
  };
  long now = (long)time(nullptr);
  qmtest::WriteFile(r + "5-1", "not a record\n", 0600);
  qmtest::WriteFile(r + "4-1", record(goneDir, now - 100), 0600);
  qmtest::WriteFile(r + "3-1", record(scene.elsewhere.path(), now - 40 * 24 * 3600), 0600);
  qmtest::WriteFile(gone / "target", record(scene.elsewhere.path(), now), 0600);
  ASSERT_EQ(symlink((gone / "target").c_str(), (r + "2-1").c_str()), 0);
  ASSERT_EQ(mkfifo((r + "1-1").c_str(), 0600), 0);

  std::string list = scene.List();
  EXPECT_EQ(Lines(list), 5u) << list;
  const char* expected[] = {"its directory is gone", "older than 30 days", "broken record 5-1",
                            "broken record 2-1", "broken record 1-1"};
  size_t pos = 0;
  for (const char* part : expected) {
    size_t at = list.find(part, pos);
    EXPECT_NE(at, std::string::npos) << part << " in order in\n" << list;
    if (at != std::string::npos) pos = at;
  }

  // None is run: no downloader is started for any of them.
  std::string out;
  EXPECT_EQ(scene.Quillmark({"--resume"}, &out), 1) << out;
  EXPECT_TRUE(Holds(out, "no unfinished download to resume")) << out;
  for (int n = 1; n <= 5; n++) {
    EXPECT_EQ(scene.Quillmark({"--resume", std::to_string(n)}, &out), 1) << out;
    EXPECT_FALSE(Holds(out, "Connecting")) << out;
  }
  EXPECT_EQ(scene.Quillmark({"--resume", "6"}, &out), 1) << out;

  // Forgetting removes the entry (a link itself, never what it points to).
  EXPECT_EQ(scene.Quillmark({"--unfinished", "--forget", "1"}, &out), 0) << out;
  EXPECT_EQ(Lines(scene.List()), 4u);
  EXPECT_EQ(scene.Quillmark({"--unfinished", "--forget-all"}, &out), 0) << out;
  EXPECT_EQ(scene.List(), "No unfinished downloads.\n");
  EXPECT_TRUE(scene.Names(true).empty());
  EXPECT_TRUE(qmtest::FileExistsAt(gone / "target"));
}

TEST(Resume, ARecordOfAnotherUserIsBrokenAndNeverRun) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  Scene scene;
  ASSERT_EQ(system(("mkdir -p -m 700 '" + scene.Records() + "'").c_str()), 0);
  std::string path = scene.Records() + "/1-1";
  qmtest::WriteFile(path,
                    "quillmark unfinished download 1\ndir=" + scene.elsewhere.path() +
                        "\nstarted=" + std::to_string((long)time(nullptr)) +
                        "\npid=9\narg=http://127.0.0.1:1/x\n",
                    0600);
  ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
  std::string list = scene.List();
  EXPECT_TRUE(Holds(list, "1  broken record 1-1: not a regular file of your own")) << list;
  std::string out;
  EXPECT_EQ(scene.Quillmark({"--resume", "1"}, &out), 1) << out;
  EXPECT_TRUE(Holds(out, "broken record")) << out;
}

TEST(Resume, ARecordDirectoryThatIsNotTheUsersAloneIsRefused) {
  Scene scene;
  qmtest::TempDir other;
  ASSERT_EQ(mkdir((scene.state / "quillmark").c_str(), 0700), 0);
  struct Case {
    const char* pszWhat;
    std::function<void()> make;
  } cases[] = {
      {"a directory others may enter", [&] { mkdir(scene.Records().c_str(), 0755); }},
      {"a symbolic link", [&] { symlink(other.path().c_str(), scene.Records().c_str()); }},
  };
  qmtest::HttpServer http;
  http.PutRandomFile("f.bin", 20000);
  ASSERT_TRUE(http.Start());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszWhat);
    c.make();
    std::string out;
    EXPECT_EQ(scene.Quillmark({"--unfinished"}, &out), 1) << out;
    EXPECT_TRUE(Holds(out, "not a directory of your own")) << out;
    EXPECT_EQ(scene.Quillmark({"--resume"}, &out), 1) << out;
    // The download itself runs as ever, and says why it is not recorded.
    ProgramRun run(nullptr);
    scene.Prepare(&run);
    ASSERT_TRUE(run.Start({"-acl", "-d", run.downloads_, http.Url("f.bin")}));
    EXPECT_EQ(run.child_.Wait(30), 0);
    EXPECT_TRUE(Holds(run.child_.Output(), "not recorded as unfinished")) << run.child_.Output();
    EXPECT_TRUE(Holds(run.Log(), "not recorded as unfinished"));
    DIR* d = opendir(other.path().c_str());
    int cEntries = 0;
    while (d && readdir(d)) cEntries++;
    if (d) closedir(d);
    EXPECT_EQ(cEntries, 2);  // "." and ".." only
    ASSERT_EQ(system(("rm -rf '" + scene.Records() + "'").c_str()), 0);
  }
}

}  // namespace
