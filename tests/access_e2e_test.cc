// A keyboard-only user and a screen-reader user end to end: the built program
// downloads from a throttled loopback server on a real X display (Xvfb) with a
// window manager (openbox), a private session bus and the AT-SPI registry; a
// script (tests/tools/atspi_check.py) reads its accessible tree with pyatspi
// and sends keys with xdotool: every control is named, the progress is a
// progress indicator that moves, the Console can be read, Ctrl+s leaves the
// window active in both views, Tab reaches exactly the controls in sight,
// Space on Pause and again on Resume, F10 opens the menu bar. Skipped, with
// the reason, where one of these parts cannot start.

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

}  // namespace
