// scripts/format in a repository of its own: it formats the lines a branch
// changed since it left main, committed or not, and leaves every other line
// as it stands; --check changes nothing and says whether anything would.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/testutil.h"

namespace {

namespace fs = std::filesystem;

class FormatScript : public ::testing::Test {
 protected:
  // Nothing is committed here, so each test builds its own history with Git().
  void SetUp() override {
    repo_ = dir_ / "repo";
    fs::create_directories(repo_ + "/scripts");
    // The copy keeps the original's mode bits, so the tests can execute it directly by its path
    // relative to repo_.
    fs::copy_file(std::string(QUILLMARK_SOURCE_DIR) + "/scripts/format", repo_ + "/scripts/format");
    fs::copy_file(std::string(QUILLMARK_SOURCE_DIR) + "/.clang-format", repo_ + "/.clang-format");
    // HOME is the temporary directory and the system configuration is off, so the machine's git
    // settings stay out; commits need the identity given here.
    env_ = {{"HOME", dir_.path()},       {"GIT_CONFIG_NOSYSTEM", "1"},
            {"GIT_AUTHOR_NAME", "t"},    {"GIT_AUTHOR_EMAIL", "t@example.org"},
            {"GIT_COMMITTER_NAME", "t"}, {"GIT_COMMITTER_EMAIL", "t@example.org"}};
  }

  int Run(const std::vector<std::string>& argv) {
    return qmtest::RunToEnd(argv, repo_, env_, 60, &out_);
  }
  // Returns void because ASSERT_EQ needs that; a failure leaves only this helper, and the calling
  // test runs on.
  void Git(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"git"};
    argv.insert(argv.end(), args.begin(), args.end());
    ASSERT_EQ(Run(argv), 0) << out_;
  }
  std::string Source() const { return qmtest::ReadFile(repo_ + "/a.cc"); }
  void WriteSource(const std::string& text) { qmtest::WriteFile(repo_ + "/a.cc", text); }

  qmtest::TempDir dir_;
  std::string repo_, out_;
  std::map<std::string, std::string> env_;
};

TEST_F(FormatScript, FormatsOnlyTheLinesChangedSinceMain) {
  // Naming the branch makes the base independent of git's configured default.
  Git({"init", "-q", "-b", "main"});
  WriteSource("int  a=1;\nint  b=2;\nint  c=3;\n");
  Git({"add", "."});
  Git({"commit", "-q", "-m", "base"});
  Git({"checkout", "-q", "-b", "work"});
  // Only b differs from main; a keeps its double space to show that untouched lines survive.
  WriteSource("int  a=1;\nint  b=20;\nint  c=3;\n");
  Git({"commit", "-q", "-am", "committed change"});
  WriteSource("int  a=1;\nint  b=20;\nint  c=30;\n");  // not even staged

  EXPECT_EQ(Run({"scripts/format", "--check"}), 1) << out_;
  EXPECT_NE(out_.find("int b = 20;"), std::string::npos) << out_;
  EXPECT_EQ(Source(), "int  a=1;\nint  b=20;\nint  c=30;\n") << "--check changed the file";

  EXPECT_EQ(Run({"scripts/format"}), 0) << out_;
  EXPECT_EQ(Source(), "int  a=1;\nint b = 20;\nint c = 30;\n");
  // Exit code 0 although line a is still unformatted, since that line equals main's.
  EXPECT_EQ(Run({"scripts/format", "--check"}), 0) << out_;
}

TEST_F(FormatScript, FormatsNamedFilesWholeAndRefusesUnknownOptions) {
  Git({"init", "-q", "-b", "main"});
  // The file is never added and main has no commit, so naming it must work without a base to
  // compare with.
  WriteSource("int  a=1;\nint  b=2;\n");
  EXPECT_EQ(Run({"scripts/format", "--check", "a.cc"}), 1) << out_;
  EXPECT_EQ(Run({"scripts/format", "a.cc"}), 0) << out_;
  EXPECT_EQ(Source(), "int a = 1;\nint b = 2;\n");
  // Code 2 keeps a usage error apart from 1, which means formatting is needed.
  EXPECT_EQ(Run({"scripts/format", "--everything"}), 2) << out_;
}

}  // namespace
