// Profiles: the text form read and written byte by byte, what a damaged file
// reads as, the query semantics the settings rely on (a missing key leaves the
// buffer alone, a shorter value replaces only its first bytes), the user
// profile's place, saves that replace the file whole, and the files a
// profile never reads or writes.

#include "platform/files/pm_profile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/pm.h"
#include "tests/support/testutil.h"

namespace {

using pm::FindProfileKey;
using pm::FormatProfileText;
using pm::ParseProfileText;
using pm::ProfileImage;

ProfileImage Parse(const std::string& text) { return ParseProfileText(text.data(), text.size()); }

// The value of app/key as bytes, or "<none>".
std::string ValueOf(const ProfileImage& image, const char* app, const char* key) {
  const pm::ProfileKey* k = FindProfileKey(image, app, key);
  return k ? k->bytes : "<none>";
}

TEST(ProfileText, ReadsSectionsTextAndHexValues) {
  struct Case {
    const char* what;
    std::string text;
    std::string want;  // value of [A] k
  };
  const Case cases[] = {
      {"text value with its terminator", "[A]\nk=C:/x y\n", std::string("C:/x y\0", 7)},
      {"empty text", "[A]\nk=\n", std::string("\0", 1)},
      {"hex bytes", "[A]\nk=hex:00ff7f\n", std::string("\0\xff\x7f", 3)},
      {"upper-case hex read too", "[A]\nk=hex:0A0b\n", "\n\x0b"},
      {"empty data", "[A]\nk=hex:\n", ""},
      {"CR LF line ends", "[A]\r\nk=v\r\n", std::string("v\0", 2)},
      {"last line without line end", "[A]\nk=v", std::string("v\0", 2)},
      {"a value holding '='", "[A]\nk=a=b\n", std::string("a=b\0", 4)},
      {"the last of two wins", "[A]\nk=1\n[B]\nk=2\n[A]\nk=3\n", std::string("3\0", 2)},
      {"odd hex digits: no key", "[A]\nk=hex:abc\n", "<none>"},
      {"not hex: no key", "[A]\nk=hex:zz\n", "<none>"},
      {"key before any section", "k=v\n[A]\n", "<none>"},
      {"key of a broken section", "[A\nk=v\n", "<none>"},
      {"zero byte in a text line", std::string("[A]\nk=a\0b\n", 10), "<none>"},
      {"line without '='", "[A]\nk\n", "<none>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ValueOf(Parse(c.text), "A", "k"), c.want);
  }
}

TEST(ProfileText, WritesTextPlainAndDataAsLowercaseHex) {
  ProfileImage image;
  pm::SetProfileKey(image, "Tavrek", "Directory", std::string("/home/u/dl\0", 11), true);
  pm::SetProfileKey(image, "Quillmark", "runtimeSettings", std::string("\x01\0\xAB", 3), false);
  // Texts that a plain line cannot carry go as hex with their terminator.
  pm::SetProfileKey(image, "Quillmark", "lines", std::string("a\nb\0", 4), true);
  pm::SetProfileKey(image, "Quillmark", "looks", std::string("hex:00\0", 7), true);
  std::string text = FormatProfileText(image);
  EXPECT_EQ(text,
            "[Tavrek]\nDirectory=/home/u/dl\n"
            "\n[Quillmark]\nruntimeSettings=hex:0100ab\nlines=hex:610a6200\n"
            "looks=hex:6865783a303000\n");
  ProfileImage back = Parse(text);
  EXPECT_EQ(ValueOf(back, "Quillmark", "lines"), std::string("a\nb\0", 4));
  EXPECT_EQ(ValueOf(back, "Quillmark", "looks"), std::string("hex:00\0", 7));
  EXPECT_EQ(FormatProfileText(back), text);
}

TEST(ProfileText, DamagedInputReadsAsMissingKeysInBoundedWork) {
  // A line of a megabyte is left out; the lines after it still count.
  std::string text = "[A]\nlong=" + std::string(1 << 20, 'x') + "\nk=v\n";
  ProfileImage image = Parse(text);
  EXPECT_EQ(ValueOf(image, "A", "long"), "<none>");
  EXPECT_EQ(ValueOf(image, "A", "k"), std::string("v\0", 2));

  // Binary garbage: whatever it holds, nothing crashes and the program's keys
  // are not there.
  std::mt19937 rng(7);
  std::string junk(3 << 20, '\0');
  for (char& c : junk) c = (char)(rng() & 0xff);
  image = Parse(junk);
  EXPECT_EQ(ValueOf(image, "Quillmark", "runtimeSettings"), "<none>");

  // Past the size limit nothing more is read.
  std::string big = "[A]\n" + std::string(pm::kProfileMaxFile, '\n') + "k=v\n";
  EXPECT_EQ(ValueOf(Parse(big), "A", "k"), "<none>");
}

class ProfileFile : public ::testing::Test {
 protected:
  void SetUp() override { path_ = dir_ / "quillmrk.ini"; }
  qmtest::TempDir dir_;
  std::string path_;
};

TEST_F(ProfileFile, OpenCreatesTheFileAndWritesAreStoredByteByByte) {
  ASSERT_FALSE(qmtest::FileExistsAt(path_));
  HINI hini = PrfOpenProfile(1, path_.c_str());
  ASSERT_NE(hini, NULLHANDLE);
  EXPECT_EQ(qmtest::ReadFile(path_), "");
  const unsigned char rec[5] = {1, 0, 0, 0, 0x0a};
  EXPECT_TRUE(PrfWriteProfileData(hini, "Quillmark", "runtimeSettings", rec, sizeof rec));
  EXPECT_TRUE(PrfWriteProfileString(hini, "Quillmark", "name", "wget.exe"));
  EXPECT_EQ(qmtest::ReadFile(path_),
            "[Quillmark]\nruntimeSettings=hex:010000000a\nname=wget.exe\n");
  ULONG cb = 0;
  EXPECT_TRUE(PrfQueryProfileSize(hini, "Quillmark", "name", &cb));
  EXPECT_EQ(cb, 9u) << "a text counts its terminator";
  EXPECT_TRUE(PrfWriteProfileString(hini, "Quillmark", "name", nullptr));
  EXPECT_FALSE(PrfQueryProfileSize(hini, "Quillmark", "name", &cb));
  EXPECT_EQ(cb, 0u);
  // No temporary file is left beside it.
  EXPECT_EQ(system(("test $(ls -A " + dir_.path() + " | wc -l) = 1").c_str()), 0);
  PrfCloseProfile(hini);
}

TEST_F(ProfileFile, QueriesLeaveWhatTheProfileDoesNotHold) {
  qmtest::WriteFile(path_, "[Quillmark]\nshort=hex:aabb\ntext=abcdef\n");
  HINI hini = PrfOpenProfile(1, path_.c_str());
  unsigned char buf[6];
  memset(buf, 0x55, sizeof buf);
  ULONG cb = sizeof buf;
  EXPECT_FALSE(PrfQueryProfileData(hini, "Quillmark", "missing", buf, &cb));
  EXPECT_EQ(cb, 0u);
  EXPECT_EQ(buf[0], 0x55);
  cb = sizeof buf;
  EXPECT_TRUE(PrfQueryProfileData(hini, "Quillmark", "short", buf, &cb));
  EXPECT_EQ(cb, 2u);
  const unsigned char want[6] = {0xaa, 0xbb, 0x55, 0x55, 0x55, 0x55};
  EXPECT_EQ(memcmp(buf, want, sizeof buf), 0) << "only the first bytes are replaced";
  // A longer value fills the buffer and no more.
  unsigned char two[2];
  cb = sizeof two;
  EXPECT_TRUE(PrfQueryProfileData(hini, "Quillmark", "text", two, &cb));
  EXPECT_EQ(cb, 2u);
  EXPECT_EQ(memcmp(two, "ab", 2), 0);

  char sz[4];
  EXPECT_EQ(PrfQueryProfileString(hini, "Quillmark", "text", "dflt", sz, sizeof sz), 4u);
  EXPECT_STREQ(sz, "abc") << "cut to the buffer and terminated";
  EXPECT_EQ(PrfQueryProfileString(hini, "Quillmark", "none", "War", sz, sizeof sz), 4u);
  EXPECT_STREQ(sz, "War");
  EXPECT_EQ(PrfQueryProfileString(hini, "Quillmark", "none", nullptr, sz, sizeof sz), 0u);
  EXPECT_STREQ(sz, "");
  PrfCloseProfile(hini);
}

TEST_F(ProfileFile, ASaveReplacesTheFileWholeAndDropsWhatCouldNotBeRead) {
  qmtest::WriteFile(path_,
                    std::string("\x7f"
                                "ELF\0\0garbage\n",
                                14) +
                        "[Quillmark]\nk=1\n",
                    0640);
  // A second name for the old file: a save must not write into it.
  std::string old = dir_ / "old";
  ASSERT_EQ(link(path_.c_str(), old.c_str()), 0);
  std::string before = qmtest::ReadFile(old);
  HINI hini = PrfOpenProfile(1, path_.c_str());
  EXPECT_TRUE(PrfWriteProfileString(hini, "Quillmark", "j", "2"));
  EXPECT_EQ(qmtest::ReadFile(old), before);
  EXPECT_EQ(qmtest::ReadFile(path_), "[Quillmark]\nk=1\nj=2\n");
  struct stat st;
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "the file keeps its mode";
  PrfCloseProfile(hini);
}

// What stands at a profile's name and is no regular file of the user's own
// (a FIFO would hold every read for good, a planted link would hand another
// user's file to the save) is a profile that cannot be opened: no handle,
// nothing read, and the file stays as it is.
TEST_F(ProfileFile, WhatIsNoRegularFileOfItsOwnIsNeitherReadNorWritten) {
  const bool fRoot = geteuid() == 0;
  struct Case {
    const char* what;
    std::function<void(const std::string& path, const std::string& dir)> make;
  } cases[] = {
      {"a FIFO", [](const std::string& path, const std::string&) { mkfifo(path.c_str(), 0600); }},
      {"a directory",
       [](const std::string& path, const std::string&) { mkdir(path.c_str(), 0700); }},
      {"a link to a FIFO",
       [](const std::string& path, const std::string& dir) {
         mkfifo((dir + "/fifo").c_str(), 0600);
         symlink((dir + "/fifo").c_str(), path.c_str());
       }},
      {"a link to a device",
       [](const std::string& path, const std::string&) { symlink("/dev/zero", path.c_str()); }},
      {"a link another user planted",
       [](const std::string& path, const std::string& dir) {
         qmtest::WriteFile(dir + "/victim", "[Quillmark]\nk=victim's\n");
         symlink((dir + "/victim").c_str(), path.c_str());
         lchown(path.c_str(), 65534, 65534);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!fRoot && strstr(c.what, "another user")) continue;  // lchown needs root
    qmtest::TempDir dir;
    std::string path = dir / "quillmrk.ini";
    c.make(path, dir.path());
    struct stat before;
    ASSERT_EQ(lstat(path.c_str(), &before), 0);
    std::string victim =
        qmtest::FileExistsAt(dir / "victim") ? qmtest::ReadFile(dir / "victim") : "";
    qmtest::HangGuard guard(c.what, 20);
    EXPECT_EQ(PrfOpenProfile(1, path.c_str()), NULLHANDLE);
    // Nor as the user profile, which is written without an open.
    qmtest::ScopedEnv env("XDG_CONFIG_HOME", dir.path().c_str());
    mkdir((dir / "quillmark").c_str(), 0700);
    std::string user = dir / "quillmark/userprofile.ini";
    ASSERT_EQ(rename(path.c_str(), user.c_str()), 0);
    char sz[16] = "?";
    EXPECT_EQ(PrfQueryProfileString(HINI_USERPROFILE, "Quillmark", "k", "none", sz, sizeof sz), 5u);
    EXPECT_STREQ(sz, "none");
    EXPECT_FALSE(PrfWriteProfileString(HINI_USERPROFILE, "Tavrek", "Directory", "/x"));
    struct stat after;
    ASSERT_EQ(lstat(user.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced";
    EXPECT_EQ(after.st_mode, before.st_mode);
    if (!victim.empty()) {
      EXPECT_EQ(qmtest::ReadFile(dir / "victim"), victim);
    }
  }
}

// A link the user made (dotfiles kept elsewhere), or that the directory's
// owner made, is followed: the save replaces the file it points to and the
// link stays.
TEST_F(ProfileFile, ALinkOfTheUsersOwnOrOfTheDirectorysOwnerIsFollowed) {
  qmtest::TempDir elsewhere;
  std::string target = elsewhere / "quillmrk.ini";
  qmtest::WriteFile(target, "[Quillmark]\nk=1\n");
  ASSERT_EQ(symlink(target.c_str(), path_.c_str()), 0);
  HINI hini = PrfOpenProfile(1, path_.c_str());
  ASSERT_NE(hini, NULLHANDLE);
  EXPECT_TRUE(PrfWriteProfileString(hini, "Quillmark", "j", "2"));
  EXPECT_EQ(qmtest::ReadFile(target), "[Quillmark]\nk=1\nj=2\n");
  struct stat st;
  ASSERT_EQ(lstat(path_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  PrfCloseProfile(hini);

  if (geteuid() != 0) return;  // the rest needs chown
  qmtest::TempDir shared;
  std::string dir = shared / "group", link = dir + "/quillmrk.ini";
  ASSERT_EQ(mkdir(dir.c_str(), 0777), 0);
  ASSERT_EQ(chown(dir.c_str(), 65534, 65534), 0);
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  ASSERT_EQ(lchown(link.c_str(), 65534, 65534), 0);
  hini = PrfOpenProfile(1, link.c_str());
  ASSERT_NE(hini, NULLHANDLE) << "the directory's owner made the link";
  EXPECT_TRUE(PrfWriteProfileString(hini, "Quillmark", "j", "3"));
  EXPECT_EQ(qmtest::ReadFile(target), "[Quillmark]\nk=1\nj=3\n");
  PrfCloseProfile(hini);
}

// A profile too large to read whole is never written back from a part of
// it: it reads as a profile without keys and stays byte for byte as it was.
TEST_F(ProfileFile, AProfileLargerThanTheReadLimitIsLeftUntouched) {
  std::string text = "[OtherApplication]\n";
  for (int i = 0; text.size() <= pm::kProfileMaxFile + (2 << 20); i++)
    text += "someKeyOfAnotherApplication" + std::to_string(i) + "=value\n";
  text += "[Quillmark]\nruntimeSettings=hex:010000000a000000010000000000000000000000\n";
  qmtest::WriteFile(path_, text);
  struct stat before;
  ASSERT_EQ(stat(path_.c_str(), &before), 0);
  HINI hini = PrfOpenProfile(1, path_.c_str());
  ASSERT_NE(hini, NULLHANDLE);
  ULONG cb = 1;
  EXPECT_FALSE(PrfQueryProfileSize(hini, "Quillmark", "runtimeSettings", &cb));
  const unsigned char rec[20] = {};
  EXPECT_FALSE(PrfWriteProfileData(hini, "Quillmark", "runtimeSettings", rec, sizeof rec));
  struct stat after;
  ASSERT_EQ(stat(path_.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_TRUE(qmtest::ReadFile(path_) == text) << "the profile changed";
  PrfCloseProfile(hini);
}

// A profile the user may not write (no write bit, whoever runs the program)
// is read, and a save leaves it as it is.
TEST_F(ProfileFile, AWriteProtectedProfileIsReadButNeverWritten) {
  const std::string text = "[Quillmark]\nk=kept\n";
  qmtest::WriteFile(path_, text, 0444);
  HINI hini = PrfOpenProfile(1, path_.c_str());
  ASSERT_NE(hini, NULLHANDLE);
  char sz[8];
  EXPECT_EQ(PrfQueryProfileString(hini, "Quillmark", "k", nullptr, sz, sizeof sz), 5u);
  EXPECT_FALSE(PrfWriteProfileString(hini, "Quillmark", "k", "changed"));
  EXPECT_EQ(qmtest::ReadFile(path_), text);
  struct stat st;
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
  PrfCloseProfile(hini);
}

// A save killed midway leaves its temporary file; the next save removes such
// files when no running save holds them, and nothing else.
TEST_F(ProfileFile, TemporaryFilesOfKilledSavesAreRemovedByTheNextSave) {
  const std::string stale = dir_ / ".quillmrk.ini.Ab12Cd", held = dir_ / ".quillmrk.ini.Held01";
  const std::vector<std::string> others = {
      dir_ / ".quillmrk.ini.toolong1", dir_ / "quillmrk.ini.Ab12Cd", dir_ / ".other.ini.Ab12Cd"};
  for (const std::string& f : others) qmtest::WriteFile(f, "x");
  qmtest::WriteFile(stale, "[Quillmark]\nhalf");
  qmtest::WriteFile(held, "[Quillmark]\nbeing written");
  int fdHeld = open(held.c_str(), O_RDONLY);
  ASSERT_GE(fdHeld, 0);
  ASSERT_EQ(flock(fdHeld, LOCK_EX), 0);  // a save of another run is at it
  HINI hini = PrfOpenProfile(1, path_.c_str());
  EXPECT_TRUE(PrfWriteProfileString(hini, "Quillmark", "k", "v"));
  EXPECT_FALSE(qmtest::FileExistsAt(stale));
  EXPECT_TRUE(qmtest::FileExistsAt(held));
  for (const std::string& f : others) EXPECT_TRUE(qmtest::FileExistsAt(f)) << f;
  close(fdHeld);
  PrfCloseProfile(hini);
}

// A new profile gets the mode fopen would give it (0666 less the umask); a
// save keeps the mode a profile has.
TEST_F(ProfileFile, NewProfilesFollowTheUmask) {
  mode_t old = umask(027);
  HINI hini = PrfOpenProfile(1, path_.c_str());
  EXPECT_TRUE(PrfWriteProfileString(hini, "Quillmark", "k", "v"));
  qmtest::ScopedEnv env("XDG_CONFIG_HOME", dir_.path().c_str());
  EXPECT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "Tavrek", "Directory", "/x"));
  umask(old);
  struct stat st;
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  ASSERT_EQ(stat((dir_ / "quillmark/userprofile.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  PrfCloseProfile(hini);
}

TEST(UserProfile, LivesUnderTheConfigurationDirectory) {
  qmtest::TempDir dir;
  {
    qmtest::ScopedEnv env({{"XDG_CONFIG_HOME", (dir / "cfg").c_str()}, {"HOME", "/nonexistent"}});
    EXPECT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "Tavrek", "Directory", "/srv/q"));
    EXPECT_EQ(qmtest::ReadFile(dir / "cfg/quillmark/userprofile.ini"),
              "[Tavrek]\nDirectory=/srv/q\n");
    struct stat st;
    ASSERT_EQ(stat((dir / "cfg/quillmark").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
  {
    // Without XDG_CONFIG_HOME (or with a relative one): $HOME/.config.
    qmtest::ScopedEnv env({{"XDG_CONFIG_HOME", "rel"}, {"HOME", dir.path().c_str()}});
    EXPECT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "Tavrek", "Directory", "/h"));
    EXPECT_TRUE(qmtest::FileExistsAt(dir / ".config/quillmark/userprofile.ini"));
    char sz[16];
    EXPECT_EQ(PrfQueryProfileString(HINI_USERPROFILE, "Tavrek", "Directory", "", sz, sizeof sz),
              3u);
    EXPECT_STREQ(sz, "/h");
  }
  {
    qmtest::ScopedEnv env({{"XDG_CONFIG_HOME", nullptr}, {"HOME", nullptr}});
    EXPECT_FALSE(PrfWriteProfileString(HINI_USERPROFILE, "Tavrek", "Directory", "/x"));
  }
}

}  // namespace
