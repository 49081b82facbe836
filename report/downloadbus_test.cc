// The download's state as the session bus gives it, read from the run state
// and the notes of the display operations, and the bus names of the program.

#include "report/downloadbus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/runstate.h"
#include "report/busnames.h"

namespace {

// ReadDownloadState gets no size and writes by index up to P_COUNT - 1, so the vector needs one
// element for each property: 14 now, more if the enum grows.
std::vector<PMBUSVALUE> Read() {
  std::vector<PMBUSVALUE> values(14);
  ReadDownloadState(values.data());
  return values;
}

// The reference points into v, so with Prop(Read(), ...) it holds only until the end of that
// statement. An unknown name fails the test but yields element 0, which keeps the index in range.
const PMBUSVALUE& Prop(const std::vector<PMBUSVALUE>& v, const char* pszName) {
  int i = BusPropertyIndex(pszName);
  EXPECT_GE(i, 0) << pszName;
  return v[(size_t)(i < 0 ? 0 : i)];
}

TEST(DownloadBusNames, APipeNameIsABusNameOnlyWhenItIsOneValidElement) {
  const struct {
    std::string name;
    bool fValid;
  } cases[] = {
      {"job1", true},
      {"My-Job_2", true},
      {"1job", false},
      {"", false},
      {"a.b", false},
      {"a/b", false},
      {"\xc3\xbc", false},
      {"a b", false},
      {std::string(232, 'x'), true},
      {std::string(233, 'x'), false},
  };
  // The prefix has 23 bytes: 232 more make 255, the longest name D-Bus allows, and 233 make 256.
  // The buffer holds both, so its size decides neither case.
  for (const auto& c : cases) {
    char sz[300];
    EXPECT_EQ(QueryBusNameOfPipe(c.name.c_str(), sz, sizeof sz), c.fValid) << c.name;
    // A refused name must still leave an empty string in the buffer, as sz is read either way.
    EXPECT_EQ(std::string(sz), c.fValid ? "org.quillmark.Download." + c.name : "") << c.name;
  }
  char sz[64];
  QueryBusNameOfProcess(4711, sz, sizeof sz);
  // The "i" is needed because an element of a bus name may not begin with a digit.
  EXPECT_STREQ(sz, "org.quillmark.Download.i4711");
}

TEST(DownloadBusState, TheStateFollowsTheWindowsPhaseAndTheOutcome) {
  const struct {
    DOWNLOADPHASE phase;
    const char* pszUrl;
    int fFailed;
    const char* pszState;
  } cases[] = {
      {PHASE_RUNNING, "", 0, "starting"},        {PHASE_RUNNING, "http://h/f", 0, "running"},
      {PHASE_PAUSED, "http://h/f", 0, "paused"}, {PHASE_ENDED, "http://h/f", 0, "finished"},
      {PHASE_ENDED, "http://h/f", 1, "failed"},  {PHASE_CLOSING, "http://h/f", 1, "closing"},
  };
  // The failure flag counts only in PHASE_ENDED: the last row sets it and still expects "closing".
  for (const auto& c : cases) {
    RUNSTATE.szUrl.Set(c.pszUrl);
    RUNSTATE.fFailed = c.fFailed;
    NoteDownloadPhase(c.phase);
    EXPECT_STREQ(Prop(Read(), "State").sz, c.pszState);
  }
  // The run state and the notes are process-wide, so later tests would see these values.
  RUNSTATE.fFailed = 0;
  NoteDownloadPhase(PHASE_RUNNING);
}

TEST(DownloadBusState, TheFileIsAbsoluteAndUnknownNumbersAreMinusOne) {
  const struct {
    const char* pszDir;
    const char* pszFile;
    const char* pszPath;
  } cases[] = {
      {"/home/u/dl", "f.bin", "/home/u/dl/f.bin"},
      {"/", "f.bin", "/f.bin"},
      {"/home/u/dl", "/tmp/out.bin", "/tmp/out.bin"},
      {"/home/u/dl", "", ""},
  };
  // For "/" the separator is left out, giving "/f.bin" and not "//f.bin".
  for (const auto& c : cases) {
    RUNSTATE.szDownloadDir.Set(c.pszDir);
    RUNSTATE.szFile.Set(c.pszFile);
    std::vector<PMBUSVALUE> v = Read();
    EXPECT_STREQ(Prop(v, "File").sz, c.pszPath) << c.pszFile;
    EXPECT_STREQ(Prop(v, "Directory").sz, c.pszDir);
  }
  // No length yet: neither total nor percentage; with one, "(0%)" until the
  // first percentage is shown.
  RUNSTATE.cbTotal = 0;
  std::vector<PMBUSVALUE> v = Read();
  EXPECT_EQ(Prop(v, "Total").l, -1);
  EXPECT_EQ(Prop(v, "Percent").l, -1);
  EXPECT_EQ(Prop(v, "ExitCode").l, -1);
  RUNSTATE.cbTotal = 5000000000LL;
  EXPECT_EQ(Prop(Read(), "Total").l, 5000000000LL);
  // The noted percentage is still -1 here and the known total lifts it to 0, so this check must
  // precede NoteDownloadPercent.
  EXPECT_EQ(Prop(Read(), "Percent").l, 0);
  NoteDownloadPercent(42);
  NoteDownloadDone(2100000000LL * 1);
  // A current rate of -1 leaves the stored one alone; only the average changes.
  NoteDownloadRates(-1.0, 1500.5);
  NoteDownloadError("Unable to establish SSL connection.");
  v = Read();
  EXPECT_EQ(Prop(v, "Percent").l, 42);
  EXPECT_EQ(Prop(v, "Done").l, 2100000000LL);
  EXPECT_EQ(Prop(v, "AverageRate").d, 1500.5);
  EXPECT_STREQ(Prop(v, "Error").sz, "Unable to establish SSL connection.");
  RUNSTATE.cbTotal = 0;
}

}  // namespace
