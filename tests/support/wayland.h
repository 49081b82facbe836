// wayland.h: a headless sway for a test, run as an ordinary user (sway
// refuses root: a root run goes as "nobody"): a directory of that user's own
// with start/, config/, runtime/, an empty sway.cfg and a copy of the built
// program, and a run of a shell script there with the environment a headless
// sway needs. Tests only.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/testutil.h"

namespace qmtest {

class SwayUser {
 public:
  // Needs sway and the tools named; skip() tells what is missing.
  explicit SwayUser(const std::vector<std::string>& tools);
  // Why the test cannot run here, or empty.
  const std::string& skip() const { return skip_; }
  // The user's directory (QM_DIR for the script); the program is QM_DIR/quillmark.
  const std::string& dir() const { return dir_; }
  // Runs the script as the user after giving it everything under dir(), with
  // QM_DIR, HOME, XDG_CONFIG_HOME, XDG_RUNTIME_DIR, the headless sway settings
  // and extra in the environment; what RunToEnd gives.
  int Run(const char* pszScript, const std::map<std::string, std::string>& extra, double seconds,
          std::string* pOut);
  // What sway said (for the message of a skip).
  std::string SwayLog() const { return ReadFile(dir_ + "/sway.log"); }

 private:
  TempDir tmp_;
  std::string dir_, skip_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};

// The start of a script that brings sway up and exports WAYLAND_DISPLAY;
// exit 80 when sway does not come up. Sway ends with the script.
extern const char kSwayUp[];

}  // namespace qmtest
