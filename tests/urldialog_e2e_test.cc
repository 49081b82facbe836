// The front door end to end, on a real X display (Xvfb): another program owns
// the desktop clipboard (xclip, alive for the whole run), the built program
// starts without a URL, offers the clipboard's addresses, counts down and
// downloads the first one from a loopback server, then closes by itself and
// ends with 0; so it does under a Wayland compositor (sway), where a program
// reads the clipboard only once its window has the focus. On a desktop with a
// window manager and a bottom panel the dialog lies above the panel, and its
// About button opens the About box.

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <sstream>
#include <string>

#include "tests/support/profiles.h"
#include "tests/support/program.h"
#include "tests/support/servers.h"
#include "tests/support/testutil.h"
#include "tests/support/wayland.h"

namespace {

// Puts text on the clipboard with xclip, waits until it can be read back
// (xclip then owns the selection and serves it until the display ends), and
// runs the program in the same display.
const char kScript[] =
    "printf '%s' \"$QM_CLIPBOARD\" | xclip -selection clipboard || exit 90\n"
    "n=0; until xclip -o -selection clipboard >/dev/null 2>&1; do\n"
    "  n=$((n+1)); [ $n -gt 200 ] && exit 91; sleep 0.05; done\n"
    "exec \"$QM_BIN\"\n";

TEST(UrlDialogOnADesktop, DownloadsTheFirstOfferedUrlAfterTheCountdown) {
  qmtest::HttpServer http;
  http.PutRandomFile("first.bin", 120000, 3);
  http.PutRandomFile("second.bin", 1000, 4);
  ASSERT_TRUE(http.Start());

  qmtest::ProgramRun run(nullptr);
  run.UseSystemPath();
  // A private profile with a one-second countdown and AutoClose.
  qmtest::WriteFile(run.start_ + "/quillmrk.ini",
                    qmtest::PrivateProfileText(qmtest::RuntimeRecord(1, 1, 1, 0, 0),
                                               qmtest::ExecRecord(0, "", 0)));
  run.env_["QT_QPA_PLATFORM"] = "xcb";
  // No session bus is started for the fresh display (the D-Bus library would
  // launch one per X display): the run talks to nothing but the display.
  run.env_["DBUS_SESSION_BUS_ADDRESS"] = "disabled:";
  run.env_["QM_BIN"] = QUILLMARK_BIN;
  run.env_["QM_CLIPBOARD"] = "Mirror list:\n  " + http.Url("first.bin?from=mail") + " (fast)\n  " +
                             http.Url("second.bin") + "\n";
  // The search for a free display starts away from the usual :99, which
  // other X servers on the machine are likely to hold.
  std::string firstDisplay = std::to_string(200 + getpid() % 500);
  ASSERT_TRUE(run.child_.Start({"xvfb-run", "-a", "-n", firstDisplay, "sh", "-c", kScript},
                               run.start_, run.env_));
  EXPECT_EQ(run.child_.Wait(60), 0) << run.child_.Output();
  // The query was cut off at its question mark; only the first file came.
  EXPECT_EQ(qmtest::FileChecksum(run.start_ + "/first.bin"), http.Checksum("first.bin"));
  EXPECT_FALSE(qmtest::FileExistsAt(run.start_ + "/second.bin"));
  EXPECT_NE(run.Log().find("saved [120000/120000]"), std::string::npos) << run.Log();
  // The settings went back to the profile, the path the downloader ran as included.
  std::string ini = qmtest::ReadFile(run.start_ + "/quillmrk.ini");
  EXPECT_NE(ini.find("execSettings=hex:00000000" + qmtest::Hex("wget.exe")), std::string::npos)
      << ini;
}

// A desktop as users have it: openbox and a tint2 panel of 40 pixels along
// the bottom of a 1024 x 768 screen. The program starts without a URL; the
// script prints the available area, the dialog's frame, clicks the middle of
// the About button (238,3 with 68 x 15 of the dialog's 317 x 120 units) and
// prints the About box's frame.
const char kPanelScript[] =
    "frame() { xwininfo -frame -id \"$1\" | awk '/Absolute upper-left X/ {x=$NF}\n"
    "  /Absolute upper-left Y/ {y=$NF} /Width/ {w=$NF} /Height/ {h=$NF}\n"
    "  END {print x, y, w, h}'; }\n"
    "client() { xwininfo -id \"$1\" | awk '/Absolute upper-left X/ {x=$NF}\n"
    "  /Absolute upper-left Y/ {y=$NF} /Width/ {w=$NF} /Height/ {h=$NF}\n"
    "  END {print x, y, w, h}'; }\n"
    "openbox --sm-disable >/dev/null 2>&1 &\n"
    "n=0; until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do\n"
    "  n=$((n+1)); [ $n -gt 200 ] && exit 90; sleep 0.05; done\n"
    "tint2 -c \"$QM_TINT2RC\" >/dev/null 2>&1 &\n"
    "n=0; until xprop -root _NET_WORKAREA | grep -q '= 0, 0, 1024, 728'; do\n"
    "  n=$((n+1)); [ $n -gt 200 ] && exit 91; sleep 0.05; done\n"
    "echo area 0 0 1024 728\n"
    "\"$QM_BIN\" & pid=$!\n"
    "w=$(timeout 20 xdotool search --sync --onlyvisible --name 'Which Url' | head -n 1)\n"
    "[ -n \"$w\" ] || exit 92\n"
    // The desktop frames it, then the program fits it: wait until it stands still.
    "last=; n=0; while [ $n -lt 100 ]; do g=$(frame $w)\n"
    "  [ \"$g\" = \"$last\" ] && break; last=$g; n=$((n+1)); sleep 0.1; done\n"
    "echo dialog $(frame $w)\n"
    "set -- $(client $w)\n"
    "xdotool mousemove $(($1 + $3 * 272 / 317)) $(($2 + $4 - $4 * 21 / 240)) click 1\n"
    "a=$(timeout 20 xdotool search --sync --onlyvisible --name 'About Box' | head -n 1)\n"
    "[ -n \"$a\" ] && sleep 0.5 && echo about $(frame $a)\n"
    "kill $pid; wait $pid\n";

TEST(UrlDialogOnADesktop, ABottomPanelLeavesEveryButtonWithinReach) {
  qmtest::ProgramRun run(nullptr);
  run.UseSystemPath();
  qmtest::WriteFile(run.dir_ / "tint2rc",
                    "panel_items = T\npanel_size = 100% 40\n"
                    "panel_position = bottom center horizontal\n"
                    "strut_policy = follow_size\npanel_layer = top\n");
  run.env_["QT_QPA_PLATFORM"] = "xcb";
  run.env_["QM_BIN"] = QUILLMARK_BIN;
  run.env_["QM_TINT2RC"] = run.dir_ / "tint2rc";
  std::string firstDisplay = std::to_string(200 + (getpid() + 250) % 500);
  ASSERT_TRUE(run.child_.Start({"xvfb-run", "-a", "-n", firstDisplay, "-s", "-screen 0 1024x768x24",
                                "sh", "-c", kPanelScript},
                               run.start_, run.env_));
  int rc = run.child_.Wait(90);
  std::string out = run.child_.Output();
  ASSERT_NE(rc, -1) << out;
  ASSERT_NE(rc, 90) << "openbox did not start:\n" << out;
  ASSERT_NE(rc, 91) << "the panel left the available area as it was:\n" << out;
  std::map<std::string, std::vector<int>> rects;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream in(line);
    std::string what;
    std::vector<int> r(4, 0);
    if (in >> what >> r[0] >> r[1] >> r[2] >> r[3]) rects[what] = r;
  }
  ASSERT_EQ(rects.count("area"), 1u) << out;
  const std::vector<int>& area = rects["area"];
  for (const char* what : {"dialog", "about"}) {
    SCOPED_TRACE(what);
    ASSERT_EQ(rects.count(what), 1u) << "not shown:\n" << out;
    const std::vector<int>& r = rects[what];
    EXPECT_GE(r[0], area[0]);
    EXPECT_GE(r[1], area[1]);
    EXPECT_LE(r[0] + r[2], area[0] + area[2]);
    EXPECT_LE(r[1] + r[3], area[1] + area[3]) << "under the panel";
  }
  // Placed from the screen's lower-left corner, the dialog moved up only as
  // far as the panel asks (the desktop's count of the frame may differ from
  // Qt's by a pixel).
  EXPECT_GE(rects["dialog"][1] + rects["dialog"][3], area[1] + area[3] - 2) << out;
}

// Under sway, run headless as an ordinary user: wl-copy puts the text on the
// clipboard (and serves it), the program starts without a URL, offers the
// address, counts down and downloads it. Exit 80: sway did not come up; 124:
// the program did not end within 40 seconds. Whatever happens, sway (and the
// wl-copy it serves) goes with the script.
const std::string kWaylandScript =
    std::string(qmtest::kSwayUp) +
    "wl-copy \"$QM_CLIPBOARD\" || exit 81\n"
    "n=0; until wl-paste -n 2>/dev/null | grep -q 127.0.0.1; do\n"
    "  n=$((n+1)); [ $n -gt 100 ] && exit 81; sleep 0.05; done\n"
    "cd \"$QM_DIR/start\" && QT_QPA_PLATFORM=wayland timeout 40 \"$QM_DIR/quillmark\"\n";

TEST(UrlDialogOnWayland, DownloadsTheAddressWlCopyPutOnTheClipboard) {
  qmtest::SwayUser user({"wl-copy", "wl-paste"});
  if (!user.skip().empty()) GTEST_SKIP() << user.skip() << " (packages sway, wl-clipboard)";
  qmtest::HttpServer http;
  http.PutRandomFile("f.bin", 90000, 5);
  ASSERT_TRUE(http.Start());
  const std::string& dir = user.dir();
  // A one-second countdown and AutoClose.
  qmtest::WriteFile(dir + "/start/quillmrk.ini",
                    qmtest::PrivateProfileText(qmtest::RuntimeRecord(1, 1, 1, 0, 0),
                                               qmtest::ExecRecord(0, "", 0)));
  std::string out;
  int rc = user.Run(kWaylandScript.c_str(), {{"QM_CLIPBOARD", "see " + http.Url("f.bin") + " now"}},
                    60, &out);
  if (rc == 80) GTEST_SKIP() << "sway could not start here:\n" << user.SwayLog();
  ASSERT_NE(rc, 81) << "wl-copy put nothing on the clipboard:\n" << out;
  EXPECT_EQ(rc, 0) << out;
  EXPECT_EQ(qmtest::FileChecksum(dir + "/start/f.bin"), http.Checksum("f.bin")) << out;
}

}  // namespace
