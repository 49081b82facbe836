// Files the program opens by names it did not create, found as an attacker or
// an unlucky user leaves them: for each of them (the log, the private
// profile, the user profile) a FIFO, a directory, a link to a FIFO, an
// unreadable, a write-protected, a huge and a binary file, and a link planted
// by another user. Each run must come up (the downloader starts), end on
// SIGTERM within a bound, and leave every file it may not write as it was.
// Also the start directory: one longer than 259 characters is used whole, one
// the system cannot name is no start directory.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/support/program.h"
#include "tests/support/testutil.h"

namespace {

using qmtest::ProgramRun;

enum Kind {
  kFifo,
  kDirectory,
  kLinkToFifo,
  kUnreadable,
  kWriteProtected,
  kHuge,
  kBinary,
  kPlanted
};
const char* const kKindNames[] = {"Fifo",           "Directory", "LinkToFifo", "Unreadable",
                                  "WriteProtected", "Huge",      "Binary",     "PlantedLink"};

struct Target {
  const char* name;  // for the test's name
  // Where the file lies for a run.
  std::function<std::string(const ProgramRun&)> path;
  bool fOwnLog;           // the log: emptied at every start when it is a file the program may write
  const char* pszStored;  // what a run writes into it, where it may
};

const Target kTargets[] = {
    {"Log", [](const ProgramRun& r) { return r.start_ + "/quillmrk.log"; }, true,
     "arg: http://127.0.0.1:9/f.zip"},
    {"PrivateProfile", [](const ProgramRun& r) { return r.start_ + "/quillmrk.ini"; }, false,
     "[Quillmark]\nruntimeSettings="},
    {"UserProfile",
     [](const ProgramRun& r) { return r.dir_ / ".config/quillmark/userprofile.ini"; }, false,
     "[Tavrek]\nDirectory="},
};

std::string HugeText() {
  std::string text = "[OtherApplication]\n";
  for (int i = 0; text.size() < (6 << 20); i++) text += "key" + std::to_string(i) + "=value\n";
  return text + "[Quillmark]\nruntimeSettings=hex:0000000000000000000000000000000000000000\n";
}

std::string BinaryBytes() {
  std::mt19937 rng(11);
  std::string bytes(65536, '\0');
  for (char& c : bytes) c = (char)(rng() & 0xff);
  return bytes;
}

// What the kind leaves at path; the victim file of a planted link lies in dir.
void Make(Kind kind, const std::string& path, const std::string& dir) {
  std::string slash = path.substr(0, path.rfind('/'));
  mkdir(slash.c_str(), 0700);
  switch (kind) {
    case kFifo:
      ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
      break;
    case kDirectory:
      ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
      break;
    case kLinkToFifo:
      ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
      ASSERT_EQ(symlink((dir + "/fifo").c_str(), path.c_str()), 0);
      break;
    case kUnreadable:
      qmtest::WriteFile(path, "[Quillmark]\nk=unreadable\n", 0);
      break;
    case kWriteProtected:
      qmtest::WriteFile(path, "[Quillmark]\nk=protected\n", 0444);
      break;
    case kHuge:
      qmtest::WriteFile(path, HugeText());
      break;
    case kBinary:
      qmtest::WriteFile(path, BinaryBytes());
      break;
    case kPlanted:
      qmtest::WriteFile(dir + "/notes.txt", "the victim's notes\n");
      ASSERT_EQ(symlink((dir + "/notes.txt").c_str(), path.c_str()), 0);
      ASSERT_EQ(lchown(path.c_str(), 65534, 65534), 0);
      break;
  }
}

class HostileFile : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(HostileFile, TheRunComesUpEndsOnSigtermAndLeavesTheFileAlone) {
  const Target& target = kTargets[std::get<0>(GetParam())];
  Kind kind = (Kind)std::get<1>(GetParam());
  if (kind == kPlanted && geteuid() != 0)
    GTEST_SKIP() << "planting a link of another user needs root";
  ProgramRun run("wget");
  std::string path = target.path(run);
  Make(kind, path, run.dir_.path());
  struct stat before;
  ASSERT_EQ(lstat(path.c_str(), &before), 0);
  std::string content = S_ISREG(before.st_mode) ? qmtest::ReadFile(path) : "";

  ASSERT_TRUE(run.Start({"-acl-", "http://127.0.0.1:9/f.zip"}));
  // Start-up is through once the downloader runs; a SIGTERM then ends it.
  EXPECT_TRUE(run.WaitForDownloader().ready);
  EXPECT_EQ(run.CloseWhileUp(), 255);

  struct stat after;
  ASSERT_EQ(lstat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode, before.st_mode);
  bool fRewritable = kind == kBinary || (target.fOwnLog && kind == kHuge);
  if (!fRewritable) {
    EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced";
    if (S_ISREG(before.st_mode)) {
      EXPECT_TRUE(qmtest::ReadFile(path) == content) << "it changed";
    }
  }
  if (kind == kPlanted) {
    EXPECT_EQ(qmtest::ReadFile(run.dir_ / "notes.txt"), "the victim's notes\n");
  }
  // A binary profile holds no records: they are stored there (what could
  // not be read is dropped). A huge or binary log is the program's own: it is
  // emptied and written.
  if (fRewritable) {
    EXPECT_NE(qmtest::ReadFile(path).find(target.pszStored), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryFileEveryKind, HostileFile,
                         ::testing::Combine(::testing::Range(0, (int)std::size(kTargets)),
                                            ::testing::Range(0, (int)std::size(kKindNames))),
                         [](const ::testing::TestParamInfo<HostileFile::ParamType>& info) {
                           return std::string(kTargets[std::get<0>(info.param)].name) +
                                  kKindNames[std::get<1>(info.param)];
                         });

// A start directory longer than 259 characters is recorded and used whole:
// the private profile is made there with the first run's settings.
TEST(StartDirectory, OneLongerThan259CharactersIsUsedWhole) {
  ProgramRun run("wget");
  std::string deep = run.start_;
  for (int i = 0; i < 3; i++) {
    deep += "/" + std::string(100, 'a' + i);
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
  }
  ASSERT_TRUE(
      run.child_.Start({QUILLMARK_BIN, "-acl-", "http://127.0.0.1:9/f.zip"}, deep, run.env_));
  EXPECT_TRUE(run.WaitForDownloader().ready);
  EXPECT_EQ(run.CloseWhileUp(), 255);
  EXPECT_EQ(qmtest::ReadFile(run.dir_ / ".config/quillmark/userprofile.ini"),
            "[Tavrek]\nDirectory=" + deep + "\n");
  EXPECT_NE(qmtest::ReadFile(deep + "/quillmrk.ini").find("runtimeSettings=hex:010000000a000000"),
            std::string::npos);
}

// A start directory deeper than the system can name is no start directory:
// the log says so, and no profile is read or written anywhere (not
// "/quillmrk.ini" either).
TEST(StartDirectory, OneTheSystemCannotNameIsNoneAndTheLogSaysSo) {
  ProgramRun run("wget");
  std::string script = "set -e\n";
  for (int i = 0; i < 20; i++)  // 20 levels of 250 characters: beyond PATH_MAX
    script += "mkdir " + std::string(250, 'a' + i) + "; cd -P " + std::string(250, 'a' + i) + "\n";
  script += "exec \"$QM_BIN\" -acl- http://127.0.0.1:9/f.zip\n";
  run.env_["QM_BIN"] = QUILLMARK_BIN;
  bool fRootProfile = qmtest::FileExistsAt("/quillmrk.ini");
  ASSERT_TRUE(run.child_.Start({"sh", "-c", script}, run.start_, run.env_));
  EXPECT_TRUE(run.WaitForDownloader().ready);
  EXPECT_EQ(run.CloseWhileUp(), 255);
  EXPECT_FALSE(qmtest::FileExistsAt(run.dir_ / ".config/quillmark/userprofile.ini"));
  EXPECT_EQ(qmtest::FileExistsAt("/quillmrk.ini"), fRootProfile);
  std::string out;
  EXPECT_EQ(
      qmtest::RunToEnd({"sh", "-c", "find . -name quillmrk.ini | wc -l"}, run.start_, {}, 20, &out),
      0);
  EXPECT_EQ(out, "0\n");
  EXPECT_EQ(qmtest::RunToEnd({"sh", "-c", "find . -name quillmrk.log -execdir cat {} +"},
                             run.start_, {}, 20, &out),
            0);
  EXPECT_NE(out.find("no start directory: the settings are neither read nor kept\n"),
            std::string::npos)
      << out;
}

}  // namespace
