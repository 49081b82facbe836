// The download on the session bus, end to end: the built program downloads
// with the system's wget from lighttpd on loopback, on a session bus of the
// test's own, while clients (tests/tools/busclient.py, and quillmark-watch
// --bus) read its properties, take its Event signals and call its methods.
// Every client reads the whole state at any moment; a client that reads
// nothing until the end still gets every event, the same as the status pipe;
// the methods do what the buttons do, or say why not now; another user's
// connection is refused; and without a bus, with a dead one or with a frozen
// one, the run is what it always was.

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/program.h"
#include "tests/support/servers.h"
#include "tests/support/sessionbus.h"
#include "tests/support/testutil.h"

namespace {

const char kPython[] = "/usr/bin/python3";
const std::string kClient = QUILLMARK_SOURCE_DIR "/tests/tools/busclient.py";
const char kNotNow[] = "error org.quillmark.Download1.Error.NotNow: ";

typedef std::map<std::string, std::string> Props;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The downloaders the program runs now: the command lines of its children
// named wget.
std::vector<std::string> Downloaders(pid_t pidProgram) {
  std::vector<std::string> found;
  DIR* d = opendir("/proc");
  if (!d) return found;
  while (struct dirent* e = readdir(d)) {
    std::string stat = qmtest::ReadFile(std::string("/proc/") + e->d_name + "/stat");
    size_t close = stat.rfind(')');
    if (close == std::string::npos || stat.find("(wget)") == std::string::npos) continue;
    std::istringstream in(stat.substr(close + 2));
    std::string state;
    long ppid = 0;
    in >> state >> ppid;
    if (ppid != pidProgram || state == "Z") continue;
    std::string cmdline = qmtest::ReadFile(std::string("/proc/") + e->d_name + "/cmdline");
    for (char& c : cmdline)
      if (c == '\0') c = ' ';
    found.push_back(cmdline);
  }
  closedir(d);
  return found;
}

class DownloadBus : public ::testing::Test {
 protected:
  void SetUp() override {
    run_.UseSystemPath();
    http_.PutRandomFile("setup.zip", 1200000, 7);
    ASSERT_TRUE(http_.Start());
  }

  bool StartBus(bool fAnyUser = false) {
    if (!bus_.Start(fAnyUser)) return false;
    run_.env_["DBUS_SESSION_BUS_ADDRESS"] = bus_.Address();
    return true;
  }

  std::string Name() const {
    return "org.quillmark.Download.i" + std::to_string(run_.child_.pid());
  }

  // What the client printed; prefix runs it as another user.
  std::string Client(const std::vector<std::string>& args,
                     const std::vector<std::string>& prefix = {}) {
    std::vector<std::string> argv = prefix;
    argv.insert(argv.end(), {kPython, kClient});
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    qmtest::RunToEnd(argv, run_.start_, {{"DBUS_SESSION_BUS_ADDRESS", bus_.Address()}}, 20, &out);
    return out;
  }

  Props GetAll(const std::string& name) {
    Props props;
    for (const std::string& line : Lines(Client({"getall", name}))) {
      size_t eq = line.find('=');
      if (eq != std::string::npos) props[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return props;
  }

  std::string Call(const std::string& method) {
    std::string out = Client({"call", Name(), method});
    return out.empty() ? out : out.substr(0, out.size() - 1);
  }

  // Waits until the program's state is the one asked for (and more received
  // than at least, when given); its properties then.
  Props WaitForState(const std::string& state, long long cbAtLeast = 0) {
    Props props;
    qmtest::WaitFor(
        [&] {
          props = GetAll(Name());
          return props["State"] == state && atoll(props["Done"].c_str()) >= cbAtLeast;
        },
        30);
    EXPECT_EQ(props["State"], state) << run_.child_.Output();
    return props;
  }

  qmtest::SessionBus bus_;
  qmtest::HttpServer http_{400};
  qmtest::ProgramRun run_{nullptr};
};

TEST_F(DownloadBus, ClientsAtOnceAndAtAnyMomentReadTheWholeState) {
  if (!StartBus()) GTEST_SKIP() << bus_.Error();
  ASSERT_TRUE(run_.Start({"-acl-", "-d", run_.downloads_, http_.Url("setup.zip")}));
  WaitForState("running", 1);

  // Two clients at once, in the middle of the transfer.
  qmtest::Child a, b;
  std::map<std::string, std::string> env = {{"DBUS_SESSION_BUS_ADDRESS", bus_.Address()}};
  ASSERT_TRUE(a.Start({kPython, kClient, "getall", Name()}, run_.start_, env));
  ASSERT_TRUE(b.Start({kPython, kClient, "getall", Name()}, run_.start_, env));
  ASSERT_EQ(a.Wait(20), 0) << a.Output();
  ASSERT_EQ(b.Wait(20), 0) << b.Output();
  for (const std::string& out : {a.Output(), b.Output()}) {
    Props p;
    for (const std::string& line : Lines(out))
      p[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
    EXPECT_EQ(p["Url"], http_.Url("setup.zip"));
    EXPECT_EQ(p["File"], run_.downloads_ + "/setup.zip");
    EXPECT_EQ(p["Directory"], run_.downloads_);
    EXPECT_EQ(p["Total"], "1200000");
    EXPECT_EQ(p["IsList"], "false");
    EXPECT_EQ(p["ExitCode"], "-1");
    EXPECT_EQ(p["Error"], "");
    long long done = atoll(p["Done"].c_str());
    EXPECT_GT(done, 0);
    EXPECT_LE(done, 1200000);
    EXPECT_GE(atoi(p["Percent"].c_str()), 0);
    EXPECT_LE(atoi(p["Percent"].c_str()), 100);
    EXPECT_GE(atoll(p["Elapsed"].c_str()), 1);
    EXPECT_EQ(p.size(), 14u) << out;
  }

  // At the end the state says so, and the window stays until Close.
  Props end = WaitForState("finished");
  // The count the window shows: the downloader's dots, each a whole KiB.
  EXPECT_GT(atoll(end["Done"].c_str()), 1200000 - 65536);
  EXPECT_LE(atoll(end["Done"].c_str()), 1200000);
  EXPECT_EQ(end["Percent"], "100");
  EXPECT_EQ(end["Remaining"], "0");
  EXPECT_GT(atof(end["AverageRate"].c_str()), 0);
  EXPECT_EQ(Call("Close"), "ok");
  EXPECT_EQ(run_.child_.Wait(20), 0) << run_.child_.Output();
}

TEST_F(DownloadBus, PauseAndResumeDoWhatTheButtonsDoAndOtherCommandsWaitTheirTurn) {
  if (!StartBus()) GTEST_SKIP() << bus_.Error();
  ASSERT_TRUE(run_.Start({"-d", run_.downloads_, http_.Url("setup.zip")}));
  WaitForState("running", 1);
  pid_t pid = run_.child_.pid();
  ASSERT_EQ(Downloaders(pid).size(), 1u);

  EXPECT_EQ(Call("Resume"),
            std::string(kNotNow) + "The download is running: there is nothing to resume.");
  // Taken once it returns: the downloader is gone, the window paused.
  EXPECT_EQ(Call("Pause"), "ok");
  EXPECT_TRUE(Downloaders(pid).empty());
  EXPECT_EQ(GetAll(Name())["State"], "paused");
  struct {
    const char* method;
    const char* why;
  } notNow[] = {
      {"Pause", "The download is not running: there is nothing to pause."},
      {"Reconnect", "The download is paused: Resume goes on with it."},
  };
  for (const auto& c : notNow) EXPECT_EQ(Call(c.method), std::string(kNotNow) + c.why) << c.method;
  EXPECT_EQ(Client({"call", Name(), "NoSuchThing"})
                .rfind("error org.freedesktop.DBus.Error.UnknownMethod", 0),
            0u);

  // Resume starts the downloader again, continuing the file.
  EXPECT_EQ(Call("Resume"), "ok");
  std::vector<std::string> now = Downloaders(pid);
  ASSERT_EQ(now.size(), 1u);
  EXPECT_NE(now[0].find(" -c "), std::string::npos) << now[0];
  EXPECT_EQ(GetAll(Name())["State"], "running");

  EXPECT_EQ(Call("Cancel"), "ok");
  EXPECT_EQ(run_.child_.Wait(20), 255) << run_.child_.Output();
}

// A list of 200 files: a client that reads nothing until the program has
// ended gets every Event, in order, with the codes and texts a status-pipe
// client gets.
TEST_F(DownloadBus, EveryEventOfA200FileListReachesAClientThatReadsLate) {
  if (!StartBus()) GTEST_SKIP() << bus_.Error();
  qmtest::HttpServer fast;
  std::string list;
  for (int i = 0; i < 200; i++) {
    std::string name = "f" + std::to_string(i) + ".bin";
    fast.PutRandomFile(name, 3000 + i, i);
    list += "@URL@" + name + "\n";
  }
  ASSERT_TRUE(fast.Start());
  std::string url0 = fast.Url("");
  for (size_t at; (at = list.find("@URL@")) != std::string::npos;) list.replace(at, 5, url0);
  qmtest::WriteFile(run_.start_ + "/list.txt", list);

  std::string go = run_.start_ + "/go";
  qmtest::Child reader, watch;
  ASSERT_TRUE(reader.Start({kPython, kClient, "events", go}, run_.start_,
                           {{"DBUS_SESSION_BUS_ADDRESS", bus_.Address()}}));
  ASSERT_TRUE(
      qmtest::WaitFor([&] { return reader.Output().find("ready\n") != std::string::npos; }, 20))
      << reader.Output();
  ASSERT_TRUE(watch.Start({QUILLMARK_WATCH_BIN, "--timeout", "30", "job"}, run_.start_, run_.env_));
  ASSERT_TRUE(
      run_.Start({"-p", "job", "-acl", "-d", run_.downloads_, "-i", run_.start_ + "/list.txt"}));
  ASSERT_EQ(run_.child_.Wait(90), 0) << run_.child_.Output();
  ASSERT_EQ(watch.Wait(10), 0) << watch.Output();
  qmtest::WriteFile(go, "");
  ASSERT_EQ(reader.Wait(30), 0) << reader.Output();

  std::vector<std::string> fromBus = Lines(reader.Output()), fromPipe = Lines(watch.Output());
  ASSERT_FALSE(fromBus.empty());
  EXPECT_EQ(fromBus.front(), "ready");
  fromBus.erase(fromBus.begin());
  // The pipe's client may have lost events (its queue fills while the pipe
  // waits for it); those it got are the bus's, in the same order.
  size_t at = 0;
  for (const std::string& line : fromPipe) {
    while (at < fromBus.size() && fromBus[at] != line) at++;
    EXPECT_LT(at, fromBus.size()) << "the pipe's \"" << line << "\" is not on the bus in its place";
    at++;
  }
  // The bus has every file's events, in the order wget prints their lines.
  std::vector<std::string> expected;
  for (int i = 0; i < 200; i++) {
    std::string name = "f" + std::to_string(i) + ".bin";
    expected.insert(expected.end(), {"URL " + fast.Url(name), "CONNECTED OK ", "REQUEST OK",
                                     "LENGTH  " + std::to_string(3000 + i), "FILE " + name});
  }
  std::vector<std::string> got;
  for (const std::string& line : fromBus)
    if (line.rfind("TRANSFERRED ", 0) != 0 && line.rfind("AVERAGE ", 0) != 0 &&
        line.rfind("ELAPSED ", 0) != 0 && line.rfind("CURRENT ", 0) != 0 &&
        line.rfind("REMAINING ", 0) != 0 && line.rfind("QUITTING ", 0) != 0)
      got.push_back(line);
  EXPECT_EQ(got, expected);
  EXPECT_EQ(fromBus.back(), "QUITTING Tavrek's Quillmark is quitting");
}

// quillmark-watch --bus started in the middle of a download: the state
// first, as the events it missed, then the events to the program's end;
// --list names the download.
TEST_F(DownloadBus, AWatcherStartedLatePrintsTheStateFirst) {
  if (!StartBus()) GTEST_SKIP() << bus_.Error();
  ASSERT_TRUE(run_.Start({"-p", "job", "-acl", "-d", run_.downloads_, http_.Url("setup.zip")}));
  WaitForState("running", 1);
  std::map<std::string, std::string> env = {{"DBUS_SESSION_BUS_ADDRESS", bus_.Address()}};
  std::string list;
  EXPECT_EQ(qmtest::RunToEnd({QUILLMARK_WATCH_BIN, "--bus", "--list"}, run_.start_, env, 20, &list),
            0);
  EXPECT_EQ(list, "job running " + http_.Url("setup.zip") + "\n");

  qmtest::Child plain, json;
  ASSERT_TRUE(plain.Start({QUILLMARK_WATCH_BIN, "--bus"}, run_.start_, env));
  ASSERT_TRUE(
      json.Start({QUILLMARK_WATCH_BIN, "--bus", "--json", std::to_string(run_.child_.pid())},
                 run_.start_, env));
  EXPECT_EQ(run_.child_.Wait(40), 0) << run_.child_.Output();
  ASSERT_EQ(plain.Wait(10), 0) << plain.Output();
  ASSERT_EQ(json.Wait(10), 0) << json.Output();

  std::vector<std::string> lines = Lines(plain.Output());
  ASSERT_GE(lines.size(), 6u) << plain.Output();
  EXPECT_EQ(lines[0], "URL " + http_.Url("setup.zip"));
  EXPECT_EQ(lines[1], "FILE " + run_.downloads_ + "/setup.zip");
  EXPECT_EQ(lines[2], "LENGTH  1200000");
  EXPECT_EQ(lines[3].rfind("TRANSFERRED ", 0), 0u) << lines[3];
  EXPECT_EQ(lines[4].rfind("AVERAGE ", 0), 0u) << lines[4];
  EXPECT_EQ(lines.back(), "QUITTING Tavrek's Quillmark is quitting");
  std::vector<std::string> jsonLines = Lines(json.Output());
  ASSERT_FALSE(jsonLines.empty());
  EXPECT_EQ(jsonLines[0],
            "{\"code\":11,\"event\":\"URL\",\"text\":\"" + http_.Url("setup.zip") + "\"}");
  EXPECT_EQ(jsonLines.back(),
            "{\"code\":21,\"event\":\"QUITTING\",\"text\":\"Tavrek's Quillmark is quitting\"}");

  // Nothing runs any more: nothing to follow.
  std::string out;
  EXPECT_EQ(qmtest::RunToEnd({QUILLMARK_WATCH_BIN, "--bus"}, run_.start_, env, 20, &out), 1);
  EXPECT_NE(out.find("no download is running"), std::string::npos) << out;
}

// A -p name that is no element of a bus name gives the socket all the same,
// and on the bus only the process's name; the log and standard error say so.
TEST_F(DownloadBus, APipeNameThatCannotBeABusNameIsSaidAndTheProcessNameServes) {
  if (!StartBus()) GTEST_SKIP() << bus_.Error();
  ASSERT_TRUE(run_.Start({"-p", "9.lives", "-d", run_.downloads_, http_.Url("setup.zip")}));
  WaitForState("running", 1);
  std::string list;
  qmtest::RunToEnd({QUILLMARK_WATCH_BIN, "--bus", "--list"}, run_.start_,
                   {{"DBUS_SESSION_BUS_ADDRESS", bus_.Address()}}, 20, &list);
  EXPECT_EQ(list, std::to_string(run_.child_.pid()) + " running " + http_.Url("setup.zip") + "\n");
  EXPECT_EQ(Call("Cancel"), "ok");
  EXPECT_EQ(run_.child_.Wait(20), 255);
  const char kSaid[] = "no session-bus name for -p 9.lives: only letters, digits";
  EXPECT_NE(run_.child_.Output().find(kSaid), std::string::npos) << run_.child_.Output();
  EXPECT_NE(run_.Log().find(kSaid), std::string::npos) << run_.Log();
}

// The bus's user check: a connection of another user (nobody) reads nothing
// and stops nothing.
TEST_F(DownloadBus, AnotherUsersConnectionIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can run a client as another user (nobody)";
  if (!StartBus(true)) GTEST_SKIP() << bus_.Error();
  ASSERT_TRUE(run_.Start({"-d", run_.downloads_, http_.Url("setup.zip")}));
  WaitForState("running", 1);
  std::vector<std::string> asNobody = {"setpriv", "--reuid=65534", "--regid=65534",
                                       "--clear-groups"};
  std::string out = Client({"call", Name(), "Pause"}, asNobody);
  EXPECT_EQ(out.rfind("error org.freedesktop.DBus.Error.AccessDenied", 0), 0u) << out;
  out = Client({"getall", Name()}, asNobody);
  EXPECT_NE(out.find("org.freedesktop.DBus.Error.AccessDenied"), std::string::npos) << out;
  EXPECT_EQ(GetAll(Name())["State"], "running");
  EXPECT_EQ(Downloaders(run_.child_.pid()).size(), 1u);
  EXPECT_EQ(Call("Cancel"), "ok");
  EXPECT_EQ(run_.child_.Wait(20), 255) << run_.child_.Output();
}

// Without a bus, with one that has gone, and with one that takes connections
// and never answers, the download and the status pipe are what they always
// were.
TEST_F(DownloadBus, NoBusADeadBusAndAFrozenBusChangeNothing) {
  for (const std::string kind : {"none", "dead", "frozen"}) {
    SCOPED_TRACE(kind);
    qmtest::SessionBus bus;
    qmtest::ProgramRun run(nullptr);
    run.UseSystemPath();
    if (kind != "none") {
      if (!bus.Start()) GTEST_SKIP() << bus.Error();
      run.env_["DBUS_SESSION_BUS_ADDRESS"] = bus.Address();
      if (kind == "dead") bus.StopDaemon();
      if (kind == "frozen") bus.FreezeDaemon();
    }
    qmtest::Child watch;
    ASSERT_TRUE(watch.Start({QUILLMARK_WATCH_BIN, "--timeout", "30", "job"}, run.start_, run.env_));
    ASSERT_TRUE(run.Start({"-p", "job", "-acl", "-d", run.downloads_, http_.Url("setup.zip")}));
    EXPECT_EQ(run.child_.Wait(40), 0) << run.child_.Output();
    EXPECT_EQ(watch.Wait(10), 0) << watch.Output();
    std::vector<std::string> events = Lines(watch.Output());
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "QUITTING Tavrek's Quillmark is quitting");
    EXPECT_EQ(qmtest::FileChecksum(run.downloads_ + "/setup.zip"), http_.Checksum("setup.zip"));
  }
}

}  // namespace
