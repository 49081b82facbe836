// What the desktop is told, end to end: the whole program runs in a forked
// child with the system's wget against loopback servers, on a session bus of
// the test's own with a mock notification service and a recorder of the
// task-bar entry's signals. Another window of the child is made the active
// one, as when the user works elsewhere. A download that ends out of sight
// gives one notification (its actions do what the Status page's buttons do),
// an error one with the error text, a list one at its end; the progress rises
// and is hidden at the end; and without a bus, with a dead one or with one
// that never answers, the run is what it always was.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <string>
#include <vector>

#include "app/lifecycle.h"
#include "core/runstate.h"
#include "platform/pm_qt.h"
#include "tests/support/servers.h"
#include "tests/support/sessionbus.h"
#include "tests/support/testutil.h"

namespace {

const int kFileSize = 1024 * 1024;
const int kThrottle = 400;  // KiB/s: between two and three seconds for a file

// A run of the program in a forked child: its arguments, whether another of
// its windows takes the user away once the main window is shown, and the bus
// it is given ("" none).
struct Run {
  std::vector<std::string> args;
  bool fElsewhere = true;
  std::string busAddress;
};

// Starts the run; the child notes "elsewhere" in dir/notes once the other
// window is the active one. Its standard error goes to dir/stderr; its exit
// status is the program's exit code.
pid_t StartProgram(const qmtest::TempDir& dir, const Run& run) {
  std::string dl = dir / "dl", bin = dir / "bin";
  mkdir(dl.c_str(), 0755);
  pid_t pid = fork();
  if (pid != 0) return pid;
  int null = open("/dev/null", O_WRONLY);
  int err = open((dir / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(null, 1);
  dup2(err, 2);
  if (chdir(dir.path().c_str()) != 0) _exit(3);
  for (auto& kv : qmtest::ProgramEnv(dir.path())) setenv(kv.first.c_str(), kv.second.c_str(), 1);
  if (run.busAddress.empty())
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
  else
    setenv("DBUS_SESSION_BUS_ADDRESS", run.busAddress.c_str(), 1);
  setenv("PATH", (bin + ":" + (getenv("PATH") ? getenv("PATH") : "/usr/bin")).c_str(), 1);
  qmtest::EnsureApp();
  if (run.fElsewhere) {
    std::string notes = dir / "notes";
    auto* other = new QWidget;
    other->setWindowTitle("elsewhere");
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [=] {
      HWND hwndFrame = RUNSTATE.hwndFrame.load();
      if (!hwndFrame || !WinIsWindowVisible(hwndFrame)) return;
      if (QApplication::activeWindow() == other) {
        qmtest::WriteFile(notes, "elsewhere\n");
        timer->stop();
        return;
      }
      other->show();
      other->activateWindow();
    });
    timer->start(20);
  }
  std::vector<std::string> argvs = {"quillmark", "-d", dl};
  argvs.insert(argvs.end(), run.args.begin(), run.args.end());
  std::vector<char*> argv;
  for (auto& s : argvs) argv.push_back(s.data());
  argv.push_back(nullptr);
  _exit(QuillmarkMain((int)argvs.size(), argv.data()));
}

// The exit code, or -1 (after killing it) when the child is still there after
// seconds.
int WaitForExit(pid_t pid, double seconds) {
  int status = 0;
  if (!qmtest::WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, seconds)) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A stand-in for the desktop's opener that writes down what it was asked to open.
void MakeOpener(const qmtest::TempDir& dir) {
  mkdir((dir / "bin").c_str(), 0755);
  qmtest::WriteFile(dir / "bin/xdg-open",
                    "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + dir / "opened" + "'\n", 0755);
}

// A web server that answers its one request with 404, once the test lets it.
class GatedNotFound {
 public:
  ~GatedNotFound() {
    if (fd_ >= 0) close(fd_);
  }
  bool Start() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd_ < 0 || bind(fd_, (sockaddr*)&a, sizeof a) != 0 || listen(fd_, 4) != 0 ||
        getsockname(fd_, (sockaddr*)&a, &len) != 0)
      return false;
    port_ = ntohs(a.sin_port);
    return true;
  }
  std::string Url(const std::string& name) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + name;
  }
  // Takes the request that waits and answers it.
  bool Answer() {
    struct pollfd p = {fd_, POLLIN, 0};
    if (poll(&p, 1, 10000) != 1) return false;
    int c = accept(fd_, nullptr, nullptr);
    if (c < 0) return false;
    std::string req;
    char buf[4096];
    while (req.find("\r\n\r\n") == std::string::npos) {
      struct pollfd q = {c, POLLIN, 0};
      ssize_t n = poll(&q, 1, 10000) == 1 ? read(c, buf, sizeof buf) : -1;
      if (n <= 0) break;
      req.append(buf, (size_t)n);
    }
    static const char kAnswer[] =
        "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    bool ok = write(c, kAnswer, sizeof kAnswer - 1) == (ssize_t)(sizeof kAnswer - 1);
    close(c);
    return ok;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

class DesktopNews : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!bus.Start() || !bus.StartNotifications() || !bus.StartMonitor())
      GTEST_SKIP() << bus.Error();
    http.PutRandomFile("f.bin", kFileSize, 5);
    http.PutRandomFile("g.bin", kFileSize / 4, 6);
    ASSERT_TRUE(http.Start());
    MakeOpener(dir);
  }

  bool Elsewhere() {
    return qmtest::WaitFor([&] { return qmtest::FileExistsAt(dir / "notes"); }, 20);
  }
  std::vector<double> Progress() {
    std::vector<double> v;
    for (const qmtest::EntryUpdate& u : bus.Updates())
      if (u.progress >= 0) v.push_back(u.progress);
    return v;
  }

  qmtest::SessionBus bus;
  qmtest::HttpServer http{kThrottle};
  qmtest::TempDir dir;
};

TEST_F(DesktopNews, FinishedOutOfSightNotifiesOnceAndItsActionsOpenTheFileAndItsFolder) {
  pid_t pid = StartProgram(dir, {{"-acl-", http.Url("f.bin")}, true, bus.Address()});
  ASSERT_TRUE(Elsewhere());
  ASSERT_TRUE(qmtest::WaitFor([&] { return bus.NotifyCalls().size() == 1; }, 30));
  qmtest::NotifyCall c = bus.NotifyCalls()[0];
  EXPECT_EQ(c.summary, "Download finished");
  EXPECT_EQ(c.body, "f.bin");
  EXPECT_EQ(c.actions, (std::vector<std::string>{"0", "Open file", "1", "Reveal location"}));
  EXPECT_EQ(qmtest::FileChecksum(dir / "dl/f.bin"), http.Checksum("f.bin"));

  // The progress rose while the file came, and is hidden now it is there.
  ASSERT_TRUE(qmtest::WaitFor([&] { return bus.Updates().back().visible == 0; }, 10));
  std::vector<double> p = Progress();
  ASSERT_GE(p.size(), 3u);
  EXPECT_TRUE(std::is_sorted(p.begin(), p.end()));
  EXPECT_LT(p.front(), 0.5);
  EXPECT_EQ(p.back(), 1.0);

  // The mock numbers its notifications from 1.
  ASSERT_TRUE(bus.EmitAction(1, "0"));
  ASSERT_TRUE(qmtest::WaitFor([&] { return qmtest::FileExistsAt(dir / "opened"); }, 10));
  ASSERT_TRUE(bus.EmitAction(1, "1"));
  ASSERT_TRUE(qmtest::WaitFor(
      [&] { return qmtest::ReadFile(dir / "opened") == dir / "dl/f.bin\n" + dir / "dl\n"; }, 10))
      << qmtest::ReadFile(dir / "opened");
  kill(pid, SIGTERM);
  EXPECT_EQ(WaitForExit(pid, 20), 0);
  EXPECT_EQ(bus.NotifyCalls().size(), 1u);
  EXPECT_EQ(bus.CloseCalls(), 1u) << "the actions go with the program";
}

TEST_F(DesktopNews, AnErrorOutOfSightNotifiesWithTheErrorTextAndAsksForAttention) {
  GatedNotFound server;
  ASSERT_TRUE(server.Start());
  std::string url = server.Url("missing.bin");
  pid_t pid = StartProgram(dir, {{"-acl", url}, true, bus.Address()});
  ASSERT_TRUE(Elsewhere());
  ASSERT_TRUE(server.Answer());
  ASSERT_TRUE(qmtest::WaitFor([&] { return bus.NotifyCalls().size() == 1; }, 30));
  qmtest::NotifyCall c = bus.NotifyCalls()[0];
  EXPECT_EQ(c.summary, "Download failed");
  // No file name yet: the address, then the error as the Status page shows
  // it (escaped: the mock reads markup).
  EXPECT_EQ(c.body, url + "\nError-&gt;'ERROR 404: Not Found.' Download failed!");
  EXPECT_EQ(c.actions.size(), 4u) << "an error keeps the window open";
  ASSERT_TRUE(qmtest::WaitFor(
      [&] {
        for (const qmtest::EntryUpdate& u : bus.Updates())
          if (u.urgent == 1) return true;
        return false;
      },
      10));
  kill(pid, SIGTERM);
  EXPECT_EQ(WaitForExit(pid, 20), 127);
  EXPECT_EQ(bus.Updates().back().urgent, 0) << "the attention asked for ends with the program";
}

// With AutoClose the program ends right after the notification, which then
// offers nothing to answer; it comes whether or not the window was in front,
// for the window that vanished tells nothing itself. A window in front that
// stays open is not notified. The progress is hidden at the end either way.
TEST_F(DesktopNews, AnEndThatClosesTheWindowIsToldInFrontOrNotOneThatStaysInFrontIsNot) {
  struct Case {
    const char* pszAutoClose;
    bool fElsewhere;
    size_t cNotify;
  } cases[] = {{"-acl", true, 1}, {"-acl", false, 1}, {"-acl-", false, 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.pszAutoClose) + (k.fElsewhere ? " elsewhere" : " in front"));
    qmtest::SessionBus bus;
    if (!bus.Start() || !bus.StartNotifications() || !bus.StartMonitor())
      GTEST_SKIP() << bus.Error();
    qmtest::TempDir dir;
    pid_t pid =
        StartProgram(dir, {{k.pszAutoClose, http.Url("g.bin")}, k.fElsewhere, bus.Address()});
    const bool fCloses = k.pszAutoClose == std::string("-acl");
    if (!fCloses) {
      // The end has been told once the progress is hidden; then it is closed.
      ASSERT_TRUE(qmtest::WaitFor(
          [&] {
            return !bus.Updates().empty() && bus.Updates().back().visible == 0 &&
                   qmtest::FileChecksum(dir / "dl/g.bin") == http.Checksum("g.bin");
          },
          30));
      kill(pid, SIGTERM);
    }
    ASSERT_EQ(WaitForExit(pid, 30), 0);
    std::vector<qmtest::NotifyCall> calls = bus.NotifyCalls();
    ASSERT_EQ(calls.size(), k.cNotify);
    if (k.cNotify) {
      EXPECT_EQ(calls[0].summary, "Download finished");
      EXPECT_EQ(calls[0].body, "g.bin");
      EXPECT_TRUE(calls[0].actions.empty());
    }
    EXPECT_EQ(bus.CloseCalls(), 0u);
    ASSERT_TRUE(qmtest::WaitFor([&] { return !bus.Updates().empty(); }, 10));
    EXPECT_EQ(bus.Updates().back().visible, 0);
  }
}

// FTP tells no length before the transfer: the entry shows no progress, also
// not at the end.
TEST_F(DesktopNews, ATransferWithoutATotalShowsNoProgress) {
  qmtest::FtpServer ftp;
  ftp.PutRandomFile("h.bin", 300000, 8);
  ASSERT_TRUE(ftp.Start());
  pid_t pid = StartProgram(dir, {{"-acl", ftp.Url("h.bin")}, true, bus.Address()});
  ASSERT_EQ(WaitForExit(pid, 30), 0);
  ASSERT_EQ(bus.NotifyCalls().size(), 1u);
  EXPECT_EQ(bus.NotifyCalls()[0].body, "h.bin");
  EXPECT_TRUE(Progress().empty());
}

// A list with a missing file in the middle: one notification, once the last
// file is there, and it says the list failed.
TEST_F(DesktopNews, AListNotifiesOnceAtItsEnd) {
  pid_t pid =
      StartProgram(dir, {{"-acl-", http.Url("g.bin"), http.Url("missing.bin"), http.Url("f.bin")},
                         true,
                         bus.Address()});
  ASSERT_TRUE(Elsewhere());
  ASSERT_TRUE(qmtest::WaitFor([&] { return !bus.NotifyCalls().empty(); }, 40));
  EXPECT_EQ(qmtest::FileChecksum(dir / "dl/f.bin"), http.Checksum("f.bin"))
      << "the notification came before the list had ended";
  kill(pid, SIGTERM);
  EXPECT_EQ(WaitForExit(pid, 20), 127);
  std::vector<qmtest::NotifyCall> calls = bus.NotifyCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].summary, "Download failed");
}

// Without a bus, with one that is not there and with one that never answers,
// a run out of sight ends as it always did, and nothing about the bus reaches
// the log (what wget printed) or the diagnostics.
TEST(DesktopNewsWithoutBus, RunsAsAlways) {
  qmtest::HttpServer http;
  http.PutRandomFile("g.bin", 300000, 7);
  ASSERT_TRUE(http.Start());
  qmtest::TempDir sockets;
  // A socket that takes connections and never says a word.
  std::string hungPath = sockets / "hung";
  int hung = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a = {};
  a.sun_family = AF_UNIX;
  snprintf(a.sun_path, sizeof a.sun_path, "%s", hungPath.c_str());
  ASSERT_EQ(bind(hung, (sockaddr*)&a, sizeof a), 0);
  ASSERT_EQ(listen(hung, 8), 0);
  for (const std::string& address :
       {std::string(), "unix:path=" + sockets / "nobus", "unix:path=" + hungPath}) {
    qmtest::TempDir dir;
    pid_t pid = StartProgram(dir, {{"-acl", http.Url("g.bin")}, true, address});
    EXPECT_EQ(WaitForExit(pid, 30), 0) << address;
    EXPECT_EQ(qmtest::FileChecksum(dir / "dl/g.bin"), http.Checksum("g.bin")) << address;
    std::string log = qmtest::ReadFile(dir / "quillmrk.log");
    EXPECT_NE(log.find("saved ["), std::string::npos) << address << "\n" << log;
    std::string diag = qmtest::ReadFile(dir / "stderr");
    for (const char* psz : {"dbus", "DBus", "D-Bus", "org.freedesktop"}) {
      EXPECT_EQ(log.find(psz), std::string::npos) << address << "\n" << log;
      EXPECT_EQ(diag.find(psz), std::string::npos) << address << "\n" << diag;
    }
  }
  close(hung);
}

}  // namespace
