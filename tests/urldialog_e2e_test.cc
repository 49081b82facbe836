// The front door end to end, on a real X display (Xvfb): another program owns
// the desktop clipboard (xclip, alive for the whole run), the built program
// starts without a URL, offers the clipboard's addresses, counts down and
// downloads the first one from a loopback server, then closes by itself and
// ends with 0.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/support/profiles.h"
#include "tests/support/program.h"
#include "tests/support/servers.h"
#include "tests/support/testutil.h"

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

}  // namespace
