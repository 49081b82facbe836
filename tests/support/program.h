// program.h: a run of the built program in a test: a start directory, a
// download directory, a bin directory put first on PATH (holding the fake
// downloader under the name asked for, or nothing), the environment of a test
// run (headless, its own configuration and runtime directories). Tests only.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tests/support/testutil.h"

namespace qmtest {

// A run of the program: a start directory, a download directory, a bin
// directory put first on PATH (holding the fake downloader under the name
// asked for, or nothing), and the environment of a test run.
class ProgramRun {
 public:
  explicit ProgramRun(const char* pszDownloaderName);
  bool Start(const std::vector<std::string>& args);
  // The system's PATH, for runs with the real downloader.
  void UseSystemPath();
  // The fake's first run once its record is complete.
  FakeRun WaitForDownloader();
  std::string Log() const { return qmtest::ReadFile(start_ + "/quillmrk.log"); }
  std::string Record() const { return dir_ / "record"; }
  // The program is still up (it did not end by itself, which a test marks as
  // a failure); a SIGTERM then closes it as the window's Close does. Returns
  // the exit code, -1 when it does not end within 10 seconds.
  int CloseWhileUp();
  // Every child process of the program (the downloader) has ended, within
  // sec seconds: ended, reaped or not.
  bool WaitForTheDownloadersEnd(double sec);

  qmtest::TempDir dir_;
  std::string start_, downloads_, bin_;
  std::map<std::string, std::string> env_;
  qmtest::Child child_;
};

}  // namespace qmtest
