// A keyboard-only user and a screen-reader user end to end: the built program
// downloads from a throttled loopback server on a real X display (Xvfb) with a
// window manager (openbox), a private session bus and the AT-SPI registry; a
// script (tests/tools/atspi_check.py) reads its accessible tree with pyatspi
// and sends keys with xdotool: every control is named, the progress is a
// progress indicator that moves, the Console can be read, Ctrl+s leaves the
// window active in both views, Tab reaches exactly the controls in sight,
// Space on Pause and again on Resume, F10 opens the menu bar, the first
// focus, the pace of the status text's changes, the progress's value, the
// Console's caret, Ctrl+C in a field. And the whole job with the screen reader
// Orca itself (speech-dispatcher's dummy output, Orca's debug file),
// tests/tools/orca_check.py. Skipped, with the reason, where one of these
// parts cannot start.

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/support/program.h"
#include "tests/support/servers.h"
#include "tests/support/testutil.h"

namespace {

// The desktop around the program: a private session bus, the AT-SPI bus and
// registry on it, a window manager; then the program and the check. Exit 77
// means that a part is missing (the check says which).
const char kScript[] = R"SH(
for tool in openbox xdotool xprop dbus-daemon /usr/libexec/at-spi-bus-launcher /usr/bin/python3; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skip: $tool is not installed"; exit 77; }
done
bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1) ||
  { echo "skip: no private session bus"; exit 77; }
DBUS_SESSION_BUS_ADDRESS=$(echo "$bus" | sed -n 1p)
busPid=$(echo "$bus" | sed -n 2p)
export DBUS_SESSION_BUS_ADDRESS
/usr/libexec/at-spi-bus-launcher --launch-immediately & launcher=$!
openbox & wm=$!
# The program comes once the window manager is up, as on a desktop.
n=0; until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do
  n=$((n+1)); [ $n -gt 200 ] && { echo "skip: the window manager did not start"; exit 77; }
  sleep 0.05
done
"$QM_BIN" -acl- "$QM_URL" & qm=$!
/usr/bin/python3 "$QM_CHECK"; rc=$?
kill $qm; wait $qm
kill $wm $launcher $busPid 2>/dev/null
exit $rc
)SH";

// Speech-dispatcher with its dummy output (no sound), then Orca with its
// debug file, on the desktop of kScript's first lines; the URL goes on the
// clipboard for the URL dialog; the check starts the program.
const char kOrcaScript[] = R"SH(
for tool in orca speech-dispatcher xclip /usr/lib/speech-dispatcher-modules/sd_dummy; do
  command -v "$tool" >/dev/null 2>&1 || [ -x "$tool" ] || { echo "skip: $tool is not installed"; exit 77; }
done
export HOME="$QM_HOME" XDG_DATA_HOME="$QM_HOME/data" XDG_CONFIG_HOME="$QM_HOME/config"
mkdir -p "$QM_HOME/speechd" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
printf 'AudioOutputMethod "libao"
AddModule "dummy" "sd_dummy" ""
DefaultModule dummy
'   > "$QM_HOME/speechd/speechd.conf"
printf 'default_driver=null
' > "$HOME/.libao"
speech-dispatcher -s -t 0 -C "$QM_HOME/speechd" -m /usr/lib/speech-dispatcher-modules   -S "$QM_HOME/speechd.sock" -c unix_socket -L "$QM_HOME" >/dev/null 2>&1 & speechd=$!
export SPEECHD_ADDRESS="unix_socket:$QM_HOME/speechd.sock"
printf %s "see $QM_URL here" | xclip -selection clipboard -i
orca --debug-file="$QM_HOME/orca.log" >/dev/null 2>&1 & QM_ORCA_PID=$!
export QM_ORCA_PID QM_ORCA_LOG="$QM_HOME/orca.log"
/usr/bin/python3 "$QM_CHECK"; rc=$?
kill $QM_ORCA_PID $speechd 2>/dev/null
)SH";

// The desktop of kScript without the program, for kOrcaScript.
std::string DesktopFor(const char* pszRun) {
  std::string s = kScript;
  s.resize(s.find("\"$QM_BIN\""));
  return s + pszRun + "kill $wm $launcher $busPid 2>/dev/null\nexit $rc\n";
}

TEST(KeyboardAndScreenReader, TheTreeIsNamedAndTheKeysReachWhatIsInSightDuringADownload) {
  qmtest::HttpServer http(200);
  http.PutRandomFile("big.bin", 8 * 1024 * 1024, 5);
  ASSERT_TRUE(http.Start());

  qmtest::ProgramRun run(nullptr);
  run.UseSystemPath();
  run.env_["QT_QPA_PLATFORM"] = "xcb";
  run.env_["QT_ACCESSIBILITY"] = "1";
  run.env_["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1";
  run.env_["QM_BIN"] = QUILLMARK_BIN;
  run.env_["QM_URL"] = http.Url("big.bin");
  run.env_["QM_CHECK"] = QUILLMARK_SOURCE_DIR "/tests/tools/atspi_check.py";
  std::string firstDisplay = std::to_string(200 + getpid() % 500);
  ASSERT_TRUE(run.child_.Start({"xvfb-run", "-a", "-n", firstDisplay, "sh", "-c", kScript},
                               run.start_, run.env_));
  int code = run.child_.Wait(100);
  std::string out = run.child_.Output();
  if (code == 77) GTEST_SKIP() << out;
  EXPECT_EQ(code, 0) << out;
  EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;
  EXPECT_NE(out.find("ok F10 opens the menu bar at File"), std::string::npos) << out;
}

// Orca speaks: the countdown, stopped by Alt+A; the countdown's length as a
// spin button, Up heard as 11 and 12; entry fields whole; the main window at
// Reconnect without a flood of speech; the Console line by line.
TEST(KeyboardAndScreenReader, OrcaSpeaksTheWholeJobWithoutAFlood) {
  qmtest::HttpServer http(200);
  http.PutRandomFile("big.bin", 8 * 1024 * 1024, 5);
  ASSERT_TRUE(http.Start());

  qmtest::ProgramRun run(nullptr);
  run.UseSystemPath();
  qmtest::TempDir home;
  run.env_["QT_QPA_PLATFORM"] = "xcb";
  run.env_["QT_ACCESSIBILITY"] = "1";
  run.env_["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1";
  run.env_["QM_BIN"] = QUILLMARK_BIN;
  run.env_["QM_URL"] = http.Url("big.bin");
  run.env_["QM_HOME"] = home.path();
  run.env_["QM_CHECK"] = QUILLMARK_SOURCE_DIR "/tests/tools/orca_check.py";
  std::string firstDisplay = std::to_string(200 + (getpid() + 250) % 500);
  ASSERT_TRUE(run.child_.Start(
      {"xvfb-run", "-a", "-n", firstDisplay, "sh", "-c", DesktopFor(kOrcaScript)}, run.start_,
      run.env_));
  int code = run.child_.Wait(200);
  std::string out = run.child_.Output();
  if (code == 77) GTEST_SKIP() << out;
  EXPECT_EQ(code, 0) << out;
  EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;
  EXPECT_NE(out.find("ok Down is heard to read the Console's second line"), std::string::npos)
      << out;
}

}  // namespace
