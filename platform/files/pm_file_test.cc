// Files found by name (PmOpenFile): only a regular file opens, at once,
// and only through links of the user's own or of the directory's owner.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>

#include "platform/pm.h"
#include "tests/support/testutil.h"

namespace {

std::string ReadAll(FILE* f) {
  std::string s;
  char buf[256];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  return s;
}

// Each kind of file at the name, opened for reading and for writing: what
// opens and what the file holds afterwards. None of them may hold the call.
TEST(PmOpenFile, OnlyARegularFileOfTheUsersOwnOpensAndNothingWaits) {
  const bool fRoot = geteuid() == 0;
  struct Case {
    const char* what;
    std::function<void(const std::string& name, const std::string& dir)> make;
    bool fReads, fWrites;   // opens for reading, for writing
    const char* pszTarget;  // the file the name leads to, checked afterwards (or null)
  } cases[] = {
      {"nothing there", [](const std::string&, const std::string&) {}, false, true, nullptr},
      {"a regular file",
       [](const std::string& name, const std::string&) { qmtest::WriteFile(name, "old"); }, true,
       true, nullptr},
      {"a FIFO", [](const std::string& name, const std::string&) { mkfifo(name.c_str(), 0600); },
       false, false, nullptr},
      {"a directory",
       [](const std::string& name, const std::string&) { mkdir(name.c_str(), 0700); }, false, false,
       nullptr},
      {"a link to a FIFO",
       [](const std::string& name, const std::string& dir) {
         mkfifo((dir + "/fifo").c_str(), 0600);
         symlink("fifo", name.c_str());
       },
       false, false, nullptr},
      {"a link to a device",
       [](const std::string& name, const std::string&) { symlink("/dev/zero", name.c_str()); },
       false, false, nullptr},
      {"a link of the user's own",
       [](const std::string& name, const std::string& dir) {
         qmtest::WriteFile(dir + "/notes.txt", "old");
         symlink("notes.txt", name.c_str());
       },
       true, true, "notes.txt"},
      {"a chain of the user's own links",
       [](const std::string& name, const std::string& dir) {
         qmtest::WriteFile(dir + "/notes.txt", "old");
         symlink("notes.txt", (dir + "/middle").c_str());
         symlink((dir + "/middle").c_str(), name.c_str());
       },
       true, true, "notes.txt"},
      {"a link another user planted",
       [](const std::string& name, const std::string& dir) {
         qmtest::WriteFile(dir + "/notes.txt", "old");
         symlink("notes.txt", name.c_str());
         lchown(name.c_str(), 65534, 65534);
       },
       false, false, "notes.txt"},
      {"a write-protected file",
       [](const std::string& name, const std::string&) { qmtest::WriteFile(name, "old", 0444); },
       true, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!fRoot && strstr(c.what, "another user")) continue;  // lchown needs root
    qmtest::HangGuard guard(c.what, 20);
    for (const char* pszMode : {"r", "w"}) {
      SCOPED_TRACE(pszMode);
      qmtest::TempDir dir;
      std::string name = dir / "file";
      c.make(name, dir.path());
      FILE* f = PmOpenFile(name.c_str(), pszMode);
      bool fWrite = pszMode[0] == 'w';
      bool fWant = fWrite ? c.fWrites : c.fReads;
      EXPECT_EQ(f != nullptr, fWant);
      if (f) {
        EXPECT_EQ(fcntl(fileno(f), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC) << "inherited";
        if (fWrite) {
          fputs("new", f);
        } else {
          EXPECT_EQ(ReadAll(f), "old");
        }
        fclose(f);
      } else if (strcmp(c.what, "nothing there") == 0) {
        EXPECT_EQ(errno, ENOENT);
      }
      if (c.pszTarget) {
        EXPECT_EQ(qmtest::ReadFile(dir / c.pszTarget), fWrite && fWant ? "new" : "old");
      }
      if (c.pszTarget && fWant) {
        struct stat st;
        ASSERT_EQ(lstat(name.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays";
      }
    }
  }
}

// A link is followed where the directory's owner made it (the kernel's rule
// for sticky directories), whoever runs the program.
TEST(PmOpenFile, ALinkOfTheDirectorysOwnerIsFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs chown (root)";
  qmtest::TempDir dir;
  std::string shared = dir / "shared";
  ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
  ASSERT_EQ(chown(shared.c_str(), 65534, 65534), 0);
  qmtest::WriteFile(dir / "notes.txt", "old");
  std::string name = shared + "/file";
  ASSERT_EQ(symlink((dir / "notes.txt").c_str(), name.c_str()), 0);
  ASSERT_EQ(lchown(name.c_str(), 65534, 65534), 0);
  FILE* f = PmOpenFile(name.c_str(), "r");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(ReadAll(f), "old");
  fclose(f);
}

// A file that "w" makes gets what fopen would give it: 0666 less the umask.
TEST(PmOpenFile, ANewFileFollowsTheUmask) {
  qmtest::TempDir dir;
  mode_t old = umask(027);
  FILE* f = PmOpenFile((dir / "new").c_str(), "w");
  umask(old);
  ASSERT_NE(f, nullptr);
  fclose(f);
  struct stat st;
  ASSERT_EQ(stat((dir / "new").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

}  // namespace
