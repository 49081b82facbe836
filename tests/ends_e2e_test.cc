// Every way the program ends takes its downloader with it: a quiet wget (-q,
// which never writes to the pipe that would break) against a slow loopback
// server is gone soon after the program, whether the display went away (the
// X server killed, the Wayland compositor ended), the program was killed
// (SIGKILL) or crashed (SIGSEGV, SIGABRT). Where the program still can, it
// removes its status socket and says in the log why it ended; the display's
// loss has an exit code of its own (3).

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/program.h"
#include "tests/support/servers.h"
#include "tests/support/testutil.h"
#include "tests/support/wayland.h"

namespace {

// The downloader the program pid started: its child named wget.
pid_t WgetOf(pid_t pid) {
  pid_t found = -1;
  DIR* d = opendir("/proc");
  if (!d) return -1;
  while (struct dirent* e = readdir(d)) {
    pid_t p = (pid_t)atoi(e->d_name);
    if (p <= 0) continue;
    std::string stat = qmtest::ReadFile("/proc/" + std::to_string(p) + "/stat");
    size_t paren = stat.rfind(')');
    if (paren == std::string::npos) continue;
    std::istringstream rest(stat.substr(paren + 2));
    char state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == pid && stat.find("(wget)") != std::string::npos && qmtest::ProcessAlive(p))
      found = p;
  }
  closedir(d);
  return found;
}

// A quiet download that lasts: 4 MB at 8 KiB/s.
struct QuietRun : qmtest::ProgramRun {
  QuietRun() : ProgramRun(nullptr) {
    UseSystemPath();
    http.PutRandomFile("big.bin", 4000000);
  }
  std::vector<std::string> Args() { return {"-p", "job", "-q", http.Url("big.bin")}; }
  std::string Socket() const { return env_.at("XDG_RUNTIME_DIR") + "/PIPE/job_INFO"; }
  // Waits until the program runs its downloader; its pid, or -1.
  pid_t WaitForWget() {
    pid_t w = -1;
    qmtest::WaitFor([&] { return (w = WgetOf(child_.pid())) > 0; }, 20);
    return w;
  }
  qmtest::HttpServer http{8};
};

TEST(ProgramEnd, TheDisplayKilledUnderXvfbEndsWgetWithTheCodeOfItsOwn) {
  QuietRun run;
  ASSERT_TRUE(run.http.Start());
  // Xvfb names the display it took on its standard output.
  qmtest::Child xvfb;
  if (!xvfb.Start({"Xvfb", "-displayfd", "1", "-nolisten", "tcp"}, run.dir_.path()))
    GTEST_SKIP() << "Xvfb cannot be started (package xvfb)";
  std::string display;
  qmtest::WaitFor(
      [&] {
        std::istringstream out(xvfb.Output());
        return bool(out >> display) && !display.empty() && isdigit((unsigned char)display[0]);
      },
      20);
  if (display.empty() || !isdigit((unsigned char)display[0]))
    GTEST_SKIP() << "Xvfb did not come up:\n" << xvfb.Output();
  run.env_["DISPLAY"] = ":" + display;
  run.env_["QT_QPA_PLATFORM"] = "xcb";
  run.env_["DBUS_SESSION_BUS_ADDRESS"] = "disabled:";
  ASSERT_TRUE(run.Start(run.Args()));
  pid_t wget = run.WaitForWget();
  ASSERT_GT(wget, 0) << run.child_.Output();
  EXPECT_TRUE(qmtest::FileExistsAt(run.Socket()));

  xvfb.Signal(SIGKILL);
  EXPECT_EQ(run.child_.Wait(30), 3) << run.child_.Output();
  EXPECT_TRUE(qmtest::WaitFor([&] { return !qmtest::ProcessAlive(wget); }, 10));
  EXPECT_FALSE(qmtest::FileExistsAt(run.Socket()));
  EXPECT_FALSE(qmtest::FileExistsAt(run.Socket() + ".lock"));
  EXPECT_NE(run.Log().find("the display went away"), std::string::npos) << run.Log();
  EXPECT_NE(run.child_.Output().find("quillmark: the display went away"), std::string::npos)
      << run.child_.Output();
}

// Under sway, headless, as an ordinary user. Exit 80: sway did not come up;
// 82: the program ended before it ran wget. The script prints wget's pid and
// the program's exit code once sway has been ended.
const std::string kWaylandScript =
    std::string(qmtest::kSwayUp) +
    "cd \"$QM_DIR/start\" && QT_QPA_PLATFORM=wayland \"$QM_DIR/quillmark\" -p job -q \"$QM_URL\" "
    "&\n"
    "q=$!\n"
    "n=0; until w=$(pgrep -P $q -x wget); do kill -0 $q 2>/dev/null || exit 82\n"
    "  n=$((n+1)); [ $n -gt 400 ] && exit 82; sleep 0.05; done\n"
    "echo wget $w\n"
    "kill $sway; wait $q; echo rc $?\n";

TEST(ProgramEnd, TheCompositorEndedUnderSwayEndsWgetWithTheCodeOfItsOwn) {
  qmtest::SwayUser user({"pgrep"});
  if (!user.skip().empty()) GTEST_SKIP() << user.skip() << " (packages sway, procps)";
  qmtest::HttpServer http(8);
  http.PutRandomFile("big.bin", 4000000);
  ASSERT_TRUE(http.Start());
  const std::string& dir = user.dir();
  std::string out;
  int rc = user.Run(kWaylandScript.c_str(),
                    {{"QM_URL", http.Url("big.bin")}, {"DBUS_SESSION_BUS_ADDRESS", "disabled:"}},
                    90, &out);
  if (rc == 80) GTEST_SKIP() << "sway could not start here:\n" << user.SwayLog();
  ASSERT_EQ(rc, 0) << out;
  pid_t wget = -1;
  int code = -1;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("wget ", 0) == 0) wget = (pid_t)atoi(line.c_str() + 5);
    if (line.rfind("rc ", 0) == 0) code = atoi(line.c_str() + 3);
  }
  ASSERT_GT(wget, 0) << out;
  EXPECT_EQ(code, 3) << out;
  EXPECT_TRUE(qmtest::WaitFor([&] { return !qmtest::ProcessAlive(wget); }, 10));
  EXPECT_FALSE(qmtest::FileExistsAt(dir + "/runtime/PIPE/job_INFO"));
  std::string log = qmtest::ReadFile(dir + "/start/quillmrk.log");
  EXPECT_NE(log.find("the display went away"), std::string::npos) << log << out;
}

// The ends the program cannot see (SIGKILL: the kernel's parent-death signal
// ends wget) and the crashes it sees too late to close (it kills wget, removes
// its socket and names the signal in the log before the signal takes its
// course). No core is written.
TEST(ProgramEnd, AKilledOrCrashedProgramTakesWgetWithIt) {
  struct Case {
    int sig;
    const char* pszLogLine;  // null: the program has no say
  } cases[] = {
      {SIGKILL, nullptr},
      {SIGSEGV, "the program ended on a fatal signal: SIGSEGV"},
      {SIGABRT, "the program ended on a fatal signal: SIGABRT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(sigabbrev_np(c.sig));
    QuietRun run;
    ASSERT_TRUE(run.http.Start());
    std::vector<std::string> argv = {"sh", "-c", "ulimit -c 0; exec \"$0\" \"$@\"", QUILLMARK_BIN};
    for (const std::string& a : run.Args()) argv.push_back(a);
    ASSERT_TRUE(run.child_.Start(argv, run.start_, run.env_));
    pid_t wget = run.WaitForWget();
    ASSERT_GT(wget, 0) << run.child_.Output();
    ASSERT_TRUE(qmtest::FileExistsAt(run.Socket()));

    run.child_.Signal(c.sig);
    EXPECT_EQ(run.child_.Wait(30), 128 + c.sig) << run.child_.Output();
    EXPECT_TRUE(qmtest::WaitFor([&] { return !qmtest::ProcessAlive(wget); }, 10));
    if (!c.pszLogLine) continue;
    EXPECT_FALSE(qmtest::FileExistsAt(run.Socket()));
    EXPECT_NE(run.Log().find(c.pszLogLine), std::string::npos) << run.Log();
  }
}

}  // namespace
