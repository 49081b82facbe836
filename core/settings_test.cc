// The settings store, byte by byte: the first run records the start directory
// and creates the private profile with the defaults; later runs read the
// records from the recorded directory wherever they start; damaged or partial
// profiles read as what they hold and no more.

#include "core/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "core/runstate.h"
#include "tests/support/profiles.h"
#include "tests/support/testutil.h"

namespace {

using qmtest::ExecRecord;
using qmtest::Hex;
using qmtest::RuntimeRecord;

std::string ProfileText(const std::string& runtime, const std::string& exec) {
  return qmtest::PrivateProfileText(runtime, exec);
}

// Tells a file that was replaced from one left alone, even when both hold the same text. It gives
// 0 when stat fails, so two missing files would compare equal.
ino_t InodeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Each test works in its own temporary tree with XDG_CONFIG_HOME pointing into it, so the user
// profile it writes is not that of the person running the tests.
class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    start_ = dir_ / "start";
    other_ = dir_ / "other";
    mkdir(start_.c_str(), 0755);
    mkdir(other_.c_str(), 0755);
    // Only the path is named here. Neither cfg nor the file exists yet, so the first load has to
    // create them.
    userProfile_ = dir_ / "cfg/quillmark/userprofile.ini";
    // RUNSTATE outlives a test, so records left by an earlier one would otherwise show through
    // where a load replaces nothing.
    RUNSTATE.runtimeSettings = {};
    RUNSTATE.execSettings = {};
  }
  // One start-up's loading, started in the directory dir.
  HINI Load(const std::string& dir) {
    // LoadSettings takes the start directory from this field, so a start elsewhere is imitated
    // without changing the process's real current directory.
    snprintf(RUNSTATE.szStartDir, sizeof RUNSTATE.szStartDir, "%s", dir.c_str());
    RUNSTATE.szIniFile[0] = '\0';
    return LoadSettings(1);
  }
  qmtest::TempDir dir_;
  // Must stay declared after dir_, whose path its initialiser uses. Members are destroyed in
  // reverse order, so the variable is restored before dir_ goes.
  qmtest::ScopedEnv env_{"XDG_CONFIG_HOME", (dir_ / "cfg").c_str()};
  std::string start_, other_, userProfile_;
};

TEST_F(Settings, TheFirstRunRecordsTheDirectoryAndStoresTheDefaults) {
  HINI hini = Load(start_);
  EXPECT_EQ(qmtest::ReadFile(userProfile_), "[Tavrek]\nDirectory=" + start_ + "\n");
  EXPECT_STREQ(RUNSTATE.szIniFile, (start_ + "/quillmrk.ini").c_str());
  // Stored while loading, before the unused path becomes "wget.exe".
  EXPECT_EQ(qmtest::ReadFile(start_ + "/quillmrk.ini"),
            ProfileText(RuntimeRecord(1, 10, 1, 0, 0), ExecRecord(0, "", 0)));
  // At this point memory and file differ: the stored path is still empty, and only the
  // StoreSettings call below brings "wget.exe" into the profile.
  EXPECT_STREQ(RUNSTATE.execSettings.szWgetPath, "wget.exe");
  StoreSettings(hini);
  EXPECT_EQ(qmtest::ReadFile(start_ + "/quillmrk.ini"),
            ProfileText(RuntimeRecord(1, 10, 1, 0, 0), ExecRecord(0, "wget.exe", 0)));
  PrfCloseProfile(hini);
}

TEST_F(Settings, ALaterRunStartedElsewhereUsesTheRecordedDirectory) {
  PrfCloseProfile(Load(start_));
  RUNSTATE.runtimeSettings.fLargeWindow = 1;  // not stored: the profile holds 0
  HINI hini = Load(other_);
  EXPECT_STREQ(RUNSTATE.szStartDir, start_.c_str());
  EXPECT_STREQ(RUNSTATE.szIniFile, (start_ + "/quillmrk.ini").c_str());
  EXPECT_EQ(RUNSTATE.runtimeSettings.fLargeWindow, 0);
  EXPECT_EQ(RUNSTATE.runtimeSettings.secAutoStart, 10);
  // A second profile here would mean that the current directory had won over the recorded one.
  EXPECT_FALSE(qmtest::FileExistsAt(other_ + "/quillmrk.ini"));
  PrfCloseProfile(hini);
}

TEST_F(Settings, ADeletedPrivateProfileBringsTheDefaultsBackInTheRecordedDirectory) {
  PrfCloseProfile(Load(start_));
  ASSERT_EQ(unlink((start_ + "/quillmrk.ini").c_str()), 0);
  // Taken between the two loads. The text of the user profile would be the same after a needless
  // rewrite, so the inode is compared as well.
  ino_t before = InodeOf(userProfile_);
  RUNSTATE.runtimeSettings = {};
  RUNSTATE.execSettings = {};
  HINI hini = Load(other_);
  EXPECT_EQ(RUNSTATE.runtimeSettings.fAutoStart, 1);
  EXPECT_EQ(RUNSTATE.runtimeSettings.secAutoStart, 10);
  EXPECT_EQ(RUNSTATE.runtimeSettings.fAutoClose, 1);
  EXPECT_EQ(qmtest::ReadFile(start_ + "/quillmrk.ini"),
            ProfileText(RuntimeRecord(1, 10, 1, 0, 0), ExecRecord(0, "", 0)));
  EXPECT_EQ(InodeOf(userProfile_), before) << "the Directory entry was written again";
  EXPECT_EQ(qmtest::ReadFile(userProfile_), "[Tavrek]\nDirectory=" + start_ + "\n");
  PrfCloseProfile(hini);
}

TEST_F(Settings, AProfileWithoutTheKeysGivesAllZeroRecords) {
  // The file exists each time, so the defaults for a new file (1, 10, 1) must not appear. The
  // third content needs its explicit length of 18, because a plain literal would end at its first
  // NUL. In the last one the hex value has 7 + 1048576 digits, an odd number, and execSettings
  // lacks the "hex:" prefix.
  for (std::string content :
       {std::string("[Other]\nk=v\n"), std::string(""),
        std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe", 18),
        "[Quillmark]\nruntimeSettings=hex:0100000" + std::string(1 << 20, 'f') +
            "\nexecSettings=" + std::string(1 << 20, 'x') + "\n"}) {
    SCOPED_TRACE(content.substr(0, 24));
    qmtest::WriteFile(start_ + "/quillmrk.ini", content);
    RUNSTATE.runtimeSettings = {};
    RUNSTATE.execSettings = {};
    HINI hini = Load(start_);
    // The record is five fields of four bytes, 20 in all, so this compares the whole of it.
    EXPECT_EQ(memcmp(&RUNSTATE.runtimeSettings, "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 20), 0);
    EXPECT_EQ(RUNSTATE.execSettings.fUseWgetPath, 0);
    EXPECT_EQ(RUNSTATE.execSettings.fPassiveFtp, 0);
    EXPECT_STREQ(RUNSTATE.execSettings.szWgetPath, "wget.exe");
    PrfCloseProfile(hini);
  }
}

TEST_F(Settings, RecordsAreReadAsStoredAndShortOnesReplaceOnlyTheirFirstBytes) {
  // A full record of each, with a path in use.
  qmtest::WriteFile(start_ + "/quillmrk.ini", ProfileText(RuntimeRecord(0, 42, 0, 1, 1),
                                                          ExecRecord(1, "/opt/wget/bin/wget", 1)));
  HINI hini = Load(start_);
  EXPECT_EQ(RUNSTATE.runtimeSettings.secAutoStart, 42);
  EXPECT_EQ(RUNSTATE.runtimeSettings.fLargeWindow, 1);
  EXPECT_EQ(RUNSTATE.runtimeSettings.fSavePath, 1);
  EXPECT_STREQ(RUNSTATE.execSettings.szWgetPath, "/opt/wget/bin/wget");
  EXPECT_EQ(RUNSTATE.execSettings.fPassiveFtp, 1);
  PrfCloseProfile(hini);

  // Truncated records: eight bytes of the first, none of the second's flag.
  RUNSTATE.runtimeSettings = {1, 2, 3, 4, 5};
  // The first value is two little-endian numbers, 0 and 7, so the fields preset to 3, 4 and 5 must
  // survive. The second is the flag 1 and six path bytes without a NUL. The text ends properly
  // because execSettings was zeroed before, and fPassiveFtp, which lies behind the path, keeps its
  // preset 1.
  qmtest::WriteFile(start_ + "/quillmrk.ini",
                    "[Quillmark]\nruntimeSettings=hex:0000000007000000\nexecSettings=hex:01000000" +
                        Hex("/bin/x") + "\n");
  RUNSTATE.execSettings = {};
  RUNSTATE.execSettings.fPassiveFtp = 1;
  hini = Load(start_);
  EXPECT_EQ(RUNSTATE.runtimeSettings.fAutoStart, 0);
  EXPECT_EQ(RUNSTATE.runtimeSettings.secAutoStart, 7);
  EXPECT_EQ(RUNSTATE.runtimeSettings.fAutoClose, 3);
  EXPECT_EQ(RUNSTATE.runtimeSettings.fSavePath, 5);
  EXPECT_EQ(RUNSTATE.execSettings.fUseWgetPath, 1);
  EXPECT_STREQ(RUNSTATE.execSettings.szWgetPath, "/bin/x");
  EXPECT_EQ(RUNSTATE.execSettings.fPassiveFtp, 1);
  PrfCloseProfile(hini);
}

TEST_F(Settings, AnUnusedPathBecomesWgetExeAndAPathWithoutEndStaysInItsField) {
  qmtest::WriteFile(start_ + "/quillmrk.ini", ProfileText(RuntimeRecord(1, 10, 1, 0, 0),
                                                          ExecRecord(0, "/usr/local/bin/wget", 1)));
  HINI hini = Load(start_);
  StoreSettings(hini);
  // Only the text's first bytes change; what follows stays as it stood.
  std::string path = std::string("wget.exe\0l/bin/wget", 19);
  // "wget.exe" and its NUL cover nine bytes, "/usr/loca", of the 19 in the old path. The ten bytes
  // "l/bin/wget" stay behind the NUL and are stored again, since the record is written whole.
  EXPECT_EQ(qmtest::ReadFile(start_ + "/quillmrk.ini"),
            ProfileText(RuntimeRecord(1, 10, 1, 0, 0), ExecRecord(0, path, 1)));
  PrfCloseProfile(hini);

  // 524 bytes fill the path field completely and leave no room for a NUL. After loading, the last
  // byte has to be the terminator, which gives length 523, and the flag behind the field must be
  // intact.
  qmtest::WriteFile(start_ + "/quillmrk.ini", ProfileText(RuntimeRecord(1, 10, 1, 0, 0),
                                                          ExecRecord(1, std::string(524, 'A'), 1)));
  hini = Load(start_);
  EXPECT_EQ(strlen(RUNSTATE.execSettings.szWgetPath), 523u);
  EXPECT_EQ(RUNSTATE.execSettings.fPassiveFtp, 1);
  PrfCloseProfile(hini);
}

TEST_F(Settings, ARecordedDirectoryThatIsNoAbsolutePathIsRecordedAnew) {
  // None of the three begins with "/", so each counts as no record at all: the directory of this
  // start is used and replaces the entry.
  for (const char* recorded : {"", "relative/dir", "War wohl nix"}) {
    SCOPED_TRACE(recorded);
    ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "Tavrek", "Directory", recorded));
    HINI hini = Load(other_);
    EXPECT_STREQ(RUNSTATE.szStartDir, other_.c_str());
    EXPECT_EQ(qmtest::ReadFile(userProfile_), "[Tavrek]\nDirectory=" + other_ + "\n");
    EXPECT_TRUE(qmtest::FileExistsAt(other_ + "/quillmrk.ini"));
    PrfCloseProfile(hini);
  }
}

}  // namespace
