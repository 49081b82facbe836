// What the program reports matches what happened, end to end: the built
// program, headless, with the system's wget against lighttpd on loopback; the
// exit code, the files on disk against the served ones, and the events a
// watcher on the status pipe received.

#include <fcntl.h>
#include <locale.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/program.h"
#include "tests/support/servers.h"
#include "tests/support/testutil.h"

namespace {

const size_t kcbBig = 5242880;

// A run with the real downloader into its download directory, followed by
// quillmark-watch on the pipe NAME when one is asked for.
struct WatchedRun : qmtest::ProgramRun {
  WatchedRun() : ProgramRun(nullptr) { UseSystemPath(); }
  std::string Target(const std::string& name) const { return downloads_ + "/" + name; }
  // Starts the watcher first (it waits for the pipe), then the program.
  bool StartWatched(const std::string& pipe, std::vector<std::string> args) {
    if (!watch_.Start({QUILLMARK_WATCH_BIN, "--timeout", "30", pipe}, start_, env_)) return false;
    args.insert(args.begin(), {"-p", pipe});
    return Start(args);
  }
  // The events the watcher printed, one per line, once it has ended.
  std::vector<std::string> Events() {
    EXPECT_EQ(watch_.Wait(10), 0) << watch_.Output();
    std::vector<std::string> lines;
    std::istringstream in(watch_.Output());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  qmtest::Child watch_;
};

std::vector<std::string> Starting(const std::vector<std::string>& lines,
                                  const std::string& prefix) {
  std::vector<std::string> v;
  for (const std::string& s : lines)
    if (s.rfind(prefix, 0) == 0) v.push_back(s);
  return v;
}

// An error word in the address is no error: the download runs to its end.
TEST(Reported, ErrorWordsInTheAddressAreNoErrors) {
  qmtest::HttpServer http;
  for (const char* name : {"refused.txt", "ERROR.bin"}) http.PutRandomFile(name, kcbBig);
  ASSERT_TRUE(http.Start());
  for (const char* name : {"refused.txt", "ERROR.bin"}) {
    SCOPED_TRACE(name);
    WatchedRun run;
    ASSERT_TRUE(run.Start({"-acl", "-d", run.downloads_, http.Url(name)}));
    EXPECT_EQ(run.child_.Wait(30), 0) << run.child_.Output();
    EXPECT_EQ(qmtest::FileChecksum(run.Target(name)), http.Checksum(name));
  }
}

// An error ends the parser's run in list mode too; what wget does after it
// (the next entries of the list) it still does to the end, without waiting on
// a full pipe, and its output still reaches the log.
TEST(Reported, OutputAfterTheEndOfTheSessionIsStillRead) {
  qmtest::HttpServer http;
  http.PutRandomFile("after.bin", kcbBig);
  ASSERT_TRUE(http.Start());
  WatchedRun run;
  std::string list = "http://127.0.0.1:" + std::to_string(qmtest::FreePort()) + "/x.bin\n" +
                     http.Url("after.bin") + "\n";
  qmtest::WriteFile(run.downloads_ + "/list.txt", list);
  ASSERT_TRUE(run.Start({"-acl", "-d", run.downloads_, "-i", run.downloads_ + "/list.txt"}));
  ASSERT_TRUE(qmtest::WaitFor(
      [&] { return run.Log().find("saved [5242880/5242880]") != std::string::npos; }, 30))
      << run.Log();
  EXPECT_EQ(qmtest::FileChecksum(run.Target("after.bin")), http.Checksum("after.bin"));
  EXPECT_NE(run.Log().find("Downloaded: 1 files"), std::string::npos);
  // The refused connection was the error: the window stays until closed.
  EXPECT_EQ(run.CloseWhileUp(), 127);
}

// Several addresses are followed like a list; AutoClose waits for the last.
TEST(Reported, SeveralAddressesAreAllFetchedBeforeTheWindowCloses) {
  qmtest::HttpServer http;
  for (const char* name : {"one.bin", "two.bin"})
    http.PutRandomFile(name, kcbBig, (uint32_t)name[1]);
  ASSERT_TRUE(http.Start());
  WatchedRun run;
  ASSERT_TRUE(run.StartWatched(
      "two", {"-acl", "-d", run.downloads_, http.Url("one.bin"), http.Url("two.bin")}));
  EXPECT_EQ(run.child_.Wait(30), 0) << run.child_.Output();
  for (const char* name : {"one.bin", "two.bin"})
    EXPECT_EQ(qmtest::FileChecksum(run.Target(name)), http.Checksum(name)) << name;
  std::vector<std::string> events = run.Events();
  EXPECT_EQ(Starting(events, "FILE "), (std::vector<std::string>{"FILE one.bin", "FILE two.bin"}));
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), "QUITTING Tavrek's Quillmark is quitting");
}

// In a C locale wget would quote names with apostrophes and escape bytes: the
// program starts it with a UTF-8 character set, and the names are those on disk.
TEST(Reported, NamesInACLocaleAreTheNamesOnDisk) {
  qmtest::HttpServer http;
  http.PutRandomFile("it's 5.txt", 3000);
  http.PutRandomFile("a b \xC3\xA4", 3000, 2);
  ASSERT_TRUE(http.Start());
  WatchedRun run;
  run.env_["LANG"] = "C";
  run.env_["LC_ALL"] = "";
  run.env_["LC_CTYPE"] = "";
  ASSERT_TRUE(run.StartWatched("names", {"-acl", "-d", run.downloads_, http.Url("it's%205.txt"),
                                         http.Url("a%20b%20%C3%A4")}));
  EXPECT_EQ(run.child_.Wait(30), 0) << run.child_.Output();
  EXPECT_EQ(Starting(run.Events(), "FILE "),
            (std::vector<std::string>{"FILE it's 5.txt", "FILE a b \xC3\xA4"}));
  EXPECT_EQ(qmtest::FileChecksum(run.Target("it's 5.txt")), http.Checksum("it's 5.txt"));
  EXPECT_EQ(qmtest::FileChecksum(run.Target("a b \xC3\xA4")), http.Checksum("a b \xC3\xA4"));
}

// A run shorter than the 500 ms between two looks for a client: the watcher,
// connected before the end, still receives every event, the quitting last.
// Each run ends long before the next look would have come.
TEST(Reported, AShortRunReachesAWatcherThatWaitedForIt) {
  qmtest::HttpServer http;
  http.PutRandomFile("small.bin", 500);
  ASSERT_TRUE(http.Start());
  for (int i = 0; i < 3; i++) {
    SCOPED_TRACE(i);
    WatchedRun run;
    ASSERT_TRUE(run.StartWatched("short", {"-acl", "-d", run.downloads_, http.Url("small.bin")}));
    EXPECT_EQ(run.child_.Wait(30), 0) << run.child_.Output();
    EXPECT_EQ(qmtest::FileChecksum(run.Target("small.bin")), http.Checksum("small.bin"));
    std::vector<std::string> events = run.Events();
    EXPECT_EQ(Starting(events, "FILE "), (std::vector<std::string>{"FILE small.bin"}));
    // A file under 1 KiB shows no dot: the count is the bytes saved.
    EXPECT_EQ(Starting(events, "TRANSFERRED "), (std::vector<std::string>{"TRANSFERRED 500b"}));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "QUITTING Tavrek's Quillmark is quitting");
  }
}

// Standard output into a pipe that nobody reads (a script that never reads
// it, a terminal stopped with Ctrl+S) never holds the program: everything the
// downloader printed still reaches the log, and a close ends it at once.
TEST(Reported, StandardOutputThatNobodyReadsHoldsNothing) {
  qmtest::ProgramRun run("wget.exe");
  std::string line = "Resolving example.org (example.org)... 93.184.216.34\n", t;
  while (t.size() < 400000) t += line;
  std::string lines = t;
  t += "HTTP request sent, awaiting response... ";  // still waiting at the close
  std::string transcript = run.dir_ / "lines.txt";
  qmtest::WriteFile(transcript, t);
  run.env_["FAKEWGET_TRANSCRIPT"] = transcript;
  // A reader that never reads: the test holds the FIFO open for reading.
  std::string fifo = run.dir_ / "stdout";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int fdReader = open(fifo.c_str(), O_RDWR);
  ASSERT_GE(fdReader, 0);
  run.env_["QM_STDOUT"] = fifo;
  ASSERT_TRUE(run.child_.Start({"/bin/sh", "-c", "exec \"$0\" \"$@\" > \"$QM_STDOUT\"",
                                QUILLMARK_BIN, "http://example.org/x"},
                               run.start_, run.env_));
  bool fAll = qmtest::WaitFor([&] { return run.Log().find(lines) != std::string::npos; }, 30);
  EXPECT_TRUE(fAll) << run.Log().size() << " bytes in the log";
  EXPECT_EQ(run.CloseWhileUp(), 255);
  close(fdReader);
  // The line the downloader had begun is in the log too, at its end.
  std::string log = run.Log();
  ASSERT_GE(log.size(), t.size());
  EXPECT_EQ(log.substr(log.size() - t.size()), t);
}

// ---- Against wget alone --------------------------------------------------------------
//
// The same arguments, once to wget alone and once to the program (with -acl,
// -d and a watcher on the status pipe): the exit codes, the bytes on disk and
// on standard output agree, and the events tell what wget told.

// The files under dir and below, by their path from dir, with their checksums
// (the program's profile left out).
std::map<std::string, std::string> FilesUnder(const std::string& dir) {
  std::map<std::string, std::string> files;
  std::string out;
  qmtest::RunToEnd({"/usr/bin/find", ".", "-type", "f"}, dir, {}, 10, &out);
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    std::string name = line.substr(2);
    if (name != "quillmrk.ini") files[name] = qmtest::FileChecksum(dir + "/" + name);
  }
  return files;
}

// What wget alone does with args in a directory of its own (English
// messages, as the program starts it). prefix: a command that runs it.
struct Truth {
  int status = -1;
  std::map<std::string, std::string> files;
  std::string out, err;
  // The numbers of its length lines, as a LENGTH event carries them.
  std::vector<std::string> Lengths() const {
    std::vector<std::string> v;
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);)
      if (line.rfind("Length: ", 0) == 0)
        v.push_back("LENGTH  " + line.substr(8, line.find(' ', 8) - 8));
    return v;
  }
};

// Called once a run has started, with what wget has printed so far.
typedef std::function<void(const std::function<std::string()>& printed)> OnStart;
// Puts what is to be there before a run into its download directory.
typedef std::function<void(const std::string& dir)> Prepare;

Truth WgetAlone(const std::vector<std::string>& args, const std::vector<std::string>& prefix,
                const OnStart& onStart, const Prepare& prepare) {
  qmtest::TempDir dir;
  std::string dl = dir / "d";
  mkdir(dl.c_str(), 0755);
  if (prepare) prepare(dl);
  std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$@\" > ../out 2> ../err", "sh"};
  argv.insert(argv.end(), prefix.begin(), prefix.end());
  argv.push_back("/usr/bin/wget");
  argv.insert(argv.end(), args.begin(), args.end());
  Truth t;
  qmtest::Child wget;
  if (!wget.Start(argv, dl, {{"LC_ALL", ""}, {"LANGUAGE", ""}, {"LC_MESSAGES", "C"}})) return t;
  if (onStart) onStart([&] { return qmtest::ReadFile(dir / "err"); });
  t.status = wget.Wait(60);
  t.files = FilesUnder(dl);
  t.out = qmtest::ReadFile(dir / "out");
  t.err = qmtest::ReadFile(dir / "err");
  return t;
}

struct Compared : WatchedRun {
  // Runs the program with args after prefix, its standard output into a
  // file, and waits for its end: by itself after a success, closed once
  // wget's files are all there after a failure (the window stays then).
  // Returns the exit code.
  int Run(const Truth& truth, const std::vector<std::string>& args,
          const std::vector<std::string>& prefix, const OnStart& onStart,
          const Prepare& prepare) {
    if (prepare) prepare(downloads_);
    if (!watch_.Start({QUILLMARK_WATCH_BIN, "--timeout", "30", "cmp"}, start_, env_)) return -1;
    std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$@\" > ../out", "sh"};
    argv.insert(argv.end(), prefix.begin(), prefix.end());
    argv.insert(argv.end(), {QUILLMARK_BIN, "-p", "cmp", "-acl", "-d", downloads_});
    argv.insert(argv.end(), args.begin(), args.end());
    if (!child_.Start(argv, start_, env_)) return -1;
    if (onStart) onStart([&] { return Log(); });
    if (truth.status == 0) return child_.Wait(60);
    bool fDone = qmtest::WaitFor(
        [&] {
          std::string events = "\n" + watch_.Output();
          return FilesUnder(downloads_) == truth.files &&
                 events.find("\nERROR ") != std::string::npos;
        },
        60);
    EXPECT_TRUE(fDone) << "wget's files and the error; the watcher got:\n" << watch_.Output();
    return CloseWhileUp();
  }
  std::string Out() const { return qmtest::ReadFile(dir_ / "out"); }
};

struct Scene {
  qmtest::HttpServer http;
  qmtest::TextsServer texts;
  qmtest::FtpServer ftp;
  Scene() {
    http.PutRandomFile("a.bin", 150000, 1);
    http.PutRandomFile("c.bin", 3000, 3);
    http.PutRandomFile("wavelength:100.bin", 150000, 4);
    http.PutRandomFile("site/good.bin", 100000, 5);
    http.PutFile("site/index.html",
                 "<a href=\"good.bin\">good</a> <a href=\"missing.bin\">m</a>\n");
    ftp.PutRandomFile("ERROR-reports/f.bin", 200000, 6);
    ftp.PutRandomFile("a.bin", 150000, 1);
    ftp.PutRandomFile("c.bin", 3000, 3);
  }
  bool Start() { return http.Start() && texts.Start() && ftp.Start(); }
};

// One comparison; fList: the run fetches more than one file (no FINISHED).
// env: the program's environment beside the test run's. Returns the events
// the watcher received; *plog, when asked for, gets the program's log.
std::vector<std::string> Compare(const std::vector<std::string>& args, bool fList,
                                 const std::vector<std::string>& prefix = {},
                                 const OnStart& onStart = nullptr,
                                 const Prepare& prepare = nullptr,
                                 const std::map<std::string, std::string>& env = {},
                                 std::string* plog = nullptr) {
  std::string what;
  for (const std::string& a : args) what += a.substr(0, 80) + " ";
  SCOPED_TRACE(what);
  Truth truth = WgetAlone(args, prefix, onStart, prepare);
  Compared run;
  for (const auto& kv : env) run.env_[kv.first] = kv.second;
  int code = run.Run(truth, args, prefix, onStart, prepare);
  EXPECT_EQ(code, truth.status == 0 ? 0 : 127) << "wget alone: " << truth.status << "\n"
                                               << truth.err << run.child_.Output();
  EXPECT_EQ(FilesUnder(run.downloads_), truth.files);
  // The document on standard output ("-O -"): nothing else is there.
  if (!truth.out.empty()) {
    EXPECT_EQ(qmtest::Checksum(run.Out()), qmtest::Checksum(truth.out)) << "standard output";
  }
  std::vector<std::string> events = run.Events();
  EXPECT_EQ(Starting(events, "ERROR ").empty(), truth.status == 0);
  EXPECT_EQ(Starting(events, "FINISHED ").size(), truth.status == 0 && !fList ? 1u : 0u);
  if (!fList && args[args.size() - 1].rfind("ftp:", 0) != 0) {
    EXPECT_EQ(Starting(events, "LENGTH "), truth.Lengths());
    EXPECT_EQ(Starting(events, "CONNECTED ").empty(),
              truth.err.find("... connected.") == std::string::npos);
  }
  if (plog) *plog = run.Log();
  return events;
}

// The text of the last event of a kind ("" when none came).
std::string Last(const std::vector<std::string>& events, const std::string& kind) {
  std::vector<std::string> v = Starting(events, kind + " ");
  return v.empty() ? "" : v.back().substr(kind.size() + 1);
}

TEST(AgainstWgetAlone, TextsTheServerChoseAreNoVerdicts) {
  Scene scene;
  ASSERT_TRUE(scene.Start());
  // The program takes an argument that holds "-c", "-d" or "-p" for its
  // own: "--content-disposition" is "-e content_disposition=on" here, and the
  // long address has no "-c".
  std::string longPath = std::string(200, 'x') + "/ERROR_refused_connected_Length:1/long.bin";
  const std::vector<std::vector<std::string>> runs = {
      {scene.texts.Url("mime.bin")},
      {scene.texts.Url("reason.bin")},
      {scene.texts.Url("redirect.bin")},
      {"-e", "content_disposition=on", scene.texts.Url("disposition.bin")},
      {"-S", scene.texts.Url("headers.bin")},
      {scene.texts.Url(longPath)},
      {scene.http.Url("wavelength:100.bin")},
      {scene.ftp.Url("ERROR-reports/f.bin")},
      {"http://127.0.0.1:" + std::to_string(qmtest::FreePort()) + "/connected.bin"},
  };
  for (const auto& args : runs) Compare(args, false);
}

TEST(AgainstWgetAlone, RunsOfManyFilesEndWhenWgetEnds) {
  Scene scene;
  ASSERT_TRUE(scene.Start());
  qmtest::TempDir lists;
  std::string ftpList = lists / "ftp.txt";
  qmtest::WriteFile(ftpList, scene.ftp.Url("a.bin") + "\n" + scene.ftp.Url("missing.bin") + "\n" +
                                 scene.ftp.Url("c.bin") + "\n");
  const std::vector<std::vector<std::string>> runs = {
      {"-r", "-l1", "-np", scene.http.Url("site/")},
      {scene.http.Url("a.bin"), scene.texts.Url("auth.bin"), scene.http.Url("c.bin")},
      {"--tries=2", scene.http.Url("a.bin"), scene.texts.Url("cut.bin"), scene.http.Url("c.bin")},
      {"-i", ftpList},
  };
  for (const auto& args : runs) Compare(args, true);
}

TEST(AgainstWgetAlone, QuietRunsAndTheDocumentOnStandardOutput) {
  Scene scene;
  ASSERT_TRUE(scene.Start());
  for (const char* pszQuiet : {"-q", "-nv"}) Compare({pszQuiet, scene.http.Url("a.bin")}, false);
  Compare({"-o", "/dev/null", scene.http.Url("a.bin")}, false);
  Compare({"-S", "-nv", scene.texts.Url("headers.bin")}, false);
  Compare({"-q", scene.http.Url("missing.bin")}, false);
  Compare({"-O", "-", scene.http.Url("a.bin")}, false);
  Compare({"-qO-", scene.texts.Url("mime.bin")}, false);
}

// localhost is ::1 before 127.0.0.1, in a mount namespace of the test's own;
// the server listens on 127.0.0.1 only: wget's first try is refused.
TEST(AgainstWgetAlone, ARefusedAddressOfADualStackHostIsNoEnd) {
  qmtest::TempDir dir;
  std::string hosts = dir / "hosts", script = dir / "dualstack.sh";
  qmtest::WriteFile(hosts, "::1 localhost\n127.0.0.1 localhost\n");
  qmtest::WriteFile(script, "#!/bin/sh\nmount --bind \"$HOSTS\" /etc/hosts && exec \"$@\"\n", 0755);
  const std::vector<std::string> prefix = {"env", "HOSTS=" + hosts, "unshare", "-rm", script};
  std::vector<std::string> probe = {"/bin/sh", "-c", "exec \"$@\" 2>&1", "sh"};
  probe.insert(probe.end(), prefix.begin(), prefix.end());
  probe.insert(probe.end(), {"getent", "ahosts", "localhost"});
  std::string out;
  if (qmtest::RunToEnd(probe, dir.path(), {}, 10, &out) != 0 || out.rfind("::1", 0) != 0)
    GTEST_SKIP() << "no mount namespace of its own with its own /etc/hosts here: " << out;
  qmtest::HttpServer http;
  http.PutRandomFile("a.bin", 150000);
  ASSERT_TRUE(http.Start());
  Compare({"http://localhost:" + std::to_string(http.Port()) + "/a.bin"}, false, prefix);
}

// A server that comes up while wget retries its refused connection.
TEST(AgainstWgetAlone, ARefusalThatARetryOvercomesIsNoEnd) {
  qmtest::TextsServer texts;
  int port = qmtest::FreePort();
  texts.UsePort(port);
  Compare({"-e", "retry_connrefused=on", "--tries=5",
           "http://127.0.0.1:" + std::to_string(port) + "/mime.bin"},
          false, {}, [&](const std::function<std::string()>& printed) {
            texts.Stop();
            EXPECT_TRUE(qmtest::WaitFor(
                [&] { return printed().find("Retrying.") != std::string::npos; }, 30));
            EXPECT_TRUE(texts.Start());
          });
}

// A URL, a name, is never one of the program's options, whatever it holds.
TEST(AgainstWgetAlone, AddressesThatHoldTheProgramsOptionsAreDownloaded) {
  qmtest::HttpServer http;
  const std::vector<std::string> names = {"debian-12-desktop-amd64.iso", "my-page.html",
                                          "file-copy.zip"};
  for (size_t i = 0; i < names.size(); i++) http.PutRandomFile(names[i], 20000, 10 + (uint32_t)i);
  ASSERT_TRUE(http.Start());
  std::vector<std::string> args;
  for (const std::string& name : names) args.push_back(http.Url(name));
  EXPECT_EQ(Starting(Compare(args, true), "FILE "),
            (std::vector<std::string>{"FILE " + names[0], "FILE " + names[1], "FILE " + names[2]}));
  // The last argument alone, as the one that vanished into a dialog before.
  EXPECT_EQ(Last(Compare({http.Url(names[0])}, false), "FILE"), names[0]);
}

// Sizes and rates are written with a point in every locale, and wget's rate
// is read as wget writes it: the average shown is the one wget said.
TEST(AgainstWgetAlone, NumbersDoNotDependOnTheLocale) {
  locale_t german = newlocale(LC_ALL_MASK, "de_DE.UTF-8", (locale_t)0);
  if (!german) GTEST_SKIP() << "no de_DE.UTF-8 locale here (scripts/setup --tests makes it)";
  freelocale(german);
  qmtest::HttpServer http;
  http.PutRandomFile("a.bin", 1500000);
  ASSERT_TRUE(http.Start());
  const std::vector<std::map<std::string, std::string>> envs = {
      {{"LANG", "de_DE.UTF-8"}, {"LC_ALL", ""}}, {{"LC_ALL", "de_DE.UTF-8"}}};
  for (const auto& env : envs) {
    SCOPED_TRACE(env.begin()->first + "=" + env.begin()->second);
    std::string log;
    std::vector<std::string> events =
        Compare({http.Url("a.bin")}, false, {}, nullptr, nullptr, env, &log);
    EXPECT_EQ(Last(events, "TRANSFERRED"), "1.43Mb");
    // wget's final rate, "(1.48 MB/s)", and the average shown for it.
    size_t at = log.find(" B/s) - "), unit = 0;
    for (const char* psz : {" KB/s) - ", " MB/s) - ", " GB/s) - "})
      if (at == std::string::npos) at = log.find(psz), unit++;
    ASSERT_NE(at, std::string::npos) << log;
    double said = strtod(log.c_str() + log.rfind('(', at) + 1, nullptr) * pow(1000.0, unit);
    std::string average = Last(events, "AVERAGE");
    ASSERT_FALSE(average.empty());
    EXPECT_EQ(average.find(','), std::string::npos) << average;
    char* pszUnit = nullptr;
    double shown = strtod(average.c_str(), &pszUnit);
    const std::map<std::string, double> kUnits = {
        {"b", 1.0}, {"Kb", 1024.0}, {"Mb", 1048576.0}, {"Gb", 1073741824.0}};
    ASSERT_TRUE(kUnits.count(pszUnit)) << average;
    shown *= kUnits.at(pszUnit);
    EXPECT_NEAR(shown, said, said * 0.01) << average << " for wget's " << said << " B/s";
  }
}

// The end tells what wget said of the file: the count it saved, the file it
// found there already, where a continued FTP count starts.
TEST(AgainstWgetAlone, TheEndTellsWhatWgetSaidOfTheFile) {
  qmtest::HttpServer http;
  qmtest::FtpServer ftp;
  http.PutRandomFile("half.bin", 500000, 7);
  http.PutRandomFile("a.bin", 150000, 1);
  http.PutRandomFile("c.bin", 3000, 3);
  ftp.PutRandomFile("f1m", 1048576, 8);
  ASSERT_TRUE(http.Start() && ftp.Start());
  auto there = [](const std::string& name, const std::string& bytes) {
    return [=](const std::string& dir) { qmtest::WriteFile(dir + "/" + name, bytes); };
  };
  std::string a = qmtest::ReadFile(http.Root() + "/a.bin");
  EXPECT_EQ(Last(Compare({http.Url("half.bin")}, false), "TRANSFERRED"), "488.3Kb");
  EXPECT_EQ(Last(Compare({"-nc", http.Url("a.bin")}, false, {}, nullptr, there("a.bin", a)),
                 "FILE"),
            "a.bin");
  // 400000 of its 1048576 bytes are there; the count starts from them.
  std::string part = qmtest::ReadFile(ftp.Root() + "/f1m").substr(0, 400000);
  EXPECT_EQ(Last(Compare({"-c", ftp.Url("f1m")}, false, {}, nullptr, there("f1m", part)),
                 "TRANSFERRED"),
            "1.00Mb");
  // A list whose first file is whole already: the second file's own URL.
  qmtest::TempDir lists;
  std::string list = lists / "list.txt";
  qmtest::WriteFile(list, http.Url("a.bin") + "\n" + http.Url("c.bin") + "\n");
  std::vector<std::string> events =
      Compare({"-c", "-i", list}, true, {}, nullptr, there("a.bin", a));
  EXPECT_EQ(Starting(events, "URL "),
            (std::vector<std::string>{"URL " + http.Url("a.bin"), "URL " + http.Url("c.bin")}));
  EXPECT_EQ(Starting(events, "FILE "), (std::vector<std::string>{"FILE a.bin", "FILE c.bin"}));
}

// wget's own "-e" form of "-O -": standard output holds the document, byte
// for byte, and nothing else.
TEST(AgainstWgetAlone, TheDocumentOnStandardOutputByWgetsCommand) {
  qmtest::HttpServer http;
  http.PutRandomFile("a.bin", 150000);
  ASSERT_TRUE(http.Start());
  Compare({"-e", "output_document=-", http.Url("a.bin")}, false);
  Compare({"-eoutput_document=-", http.Url("a.bin")}, false);
}

// A signal before the end of the download is no success, as wget alone
// killed that way is none; after the end the end's code stands.
TEST(Reported, ASignalBeforeTheEndIsNoSuccess) {
  qmtest::HttpServer slow(50);
  slow.PutRandomFile("big.bin", kcbBig);
  ASSERT_TRUE(slow.Start());
  {
    qmtest::TempDir dir;
    qmtest::Child wget;
    ASSERT_TRUE(wget.Start({"/usr/bin/wget", "-q", slow.Url("big.bin")}, dir.path(), {}));
    ASSERT_TRUE(qmtest::WaitFor([&] { return qmtest::ReadFile(dir / "big.bin").size() > 0; }, 30));
    wget.Signal(SIGTERM);
    EXPECT_NE(wget.Wait(10), 0) << "wget alone";
  }
  WatchedRun run;
  ASSERT_TRUE(run.Start({"-acl", "-d", run.downloads_, slow.Url("big.bin")}));
  ASSERT_TRUE(
      qmtest::WaitFor([&] { return qmtest::ReadFile(run.Target("big.bin")).size() > 0; }, 30))
      << run.Log();
  EXPECT_EQ(run.CloseWhileUp(), 255);
  EXPECT_LT(qmtest::ReadFile(run.Target("big.bin")).size(), kcbBig);

  qmtest::HttpServer http;
  http.PutRandomFile("f.bin", 150000);
  ASSERT_TRUE(http.Start());
  WatchedRun after;
  ASSERT_TRUE(after.Start({"-d", after.downloads_, http.Url("f.bin")}));
  ASSERT_TRUE(qmtest::WaitFor(
      [&] { return qmtest::FileChecksum(after.Target("f.bin")) == http.Checksum("f.bin"); }, 30));
  ASSERT_TRUE(after.WaitForTheDownloadersEnd(30));
  EXPECT_EQ(after.CloseWhileUp(), 0);
}

}  // namespace
