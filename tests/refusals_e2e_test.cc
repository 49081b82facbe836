// Every refusal says why: the program carries on as before (the download
// runs, without the status pipe, the log, the saved settings or the
// directory asked for), and one line on standard error and in the log names
// the file and the reason, so that a script learns it too.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/program.h"
#include "tests/support/testutil.h"

namespace {

// Runs the built program once for each table entry, in a run whose environment or directories were
// first set up so that one request must be refused. An entry pairs that setup and its arguments
// with a function that builds the expected message. The loop prepares the run, starts it, waits
// for the downloader, looks for the message on standard error, closes the program and then
// searches the log. A separate test covers a downloader that is missing altogether.
struct Case {
  const char* pszWhat;
  std::function<void(qmtest::ProgramRun&)> prepare;
  std::vector<std::string> args;  // before the URL
  // A function, not a string, because the paths in the message exist only once the run has been
  // made and prepared.
  std::function<std::string(const qmtest::ProgramRun&)> line;
  // False where the log itself is what fails, so the line can be on standard error only.
  bool fInLog;
};

std::string Runtime(const qmtest::ProgramRun& run) { return run.env_.at("XDG_RUNTIME_DIR"); }
std::string Socket(const qmtest::ProgramRun& run) { return Runtime(run) + "/PIPE/job_INFO"; }

TEST(Refusal, EachSaysWhyInOneLineOnStandardErrorAndInTheLog) {
  // Lives outside the table because the lock must last past prepare, until the program has met it.
  int fdHeld = -1;
  const Case cases[] = {
      {"a name another run holds",
       [&](qmtest::ProgramRun& run) {
         mkdir((Runtime(run) + "/PIPE").c_str(), 0700);
         // O_CLOEXEC keeps the descriptor out of the started program, so that the lock stays the
         // test's alone and closing it here releases it.
         fdHeld = open((Socket(run) + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
         flock(fdHeld, LOCK_EX);
       },
       {"-p", "job"},
       [](const qmtest::ProgramRun& run) {
         return "status pipe refused: " + Socket(run) + " is served by another run of the program";
       },
       true},
      {"a symbolic link at the socket's path",
       [](qmtest::ProgramRun& run) {
         mkdir((Runtime(run) + "/PIPE").c_str(), 0700);
         symlink((run.dir_ / "elsewhere").c_str(), Socket(run).c_str());
       },
       {"-p", "job"},
       [](const qmtest::ProgramRun& run) {
         return "status pipe refused: " + Socket(run) + " is a symbolic link";
       },
       true},
      {"a symbolic link for the pipe directory",
       [](qmtest::ProgramRun& run) {
         mkdir((run.dir_ / "other").c_str(), 0700);
         symlink((run.dir_ / "other").c_str(), (Runtime(run) + "/PIPE").c_str());
       },
       {"-p", "job"},
       [](const qmtest::ProgramRun& run) {
         return "status pipe refused: " + Runtime(run) + "/PIPE is a symbolic link";
       },
       true},
      {"a name with a slash",
       nullptr,
       {"-p", "a/b"},
       [](const qmtest::ProgramRun&) {
         return "status pipe refused: the name a/b may hold no \"/\" and may not be \".\" or "
                "\"..\"";
       },
       true},
      {"a name that is too long for a socket",
       [](qmtest::ProgramRun& run) {
         // 100 characters are a valid directory name, but with "/PIPE/job_INFO" (14 more) they
         // already pass the 108 bytes Linux allows a socket path.
         std::string deep = run.dir_ / std::string(100, 'r');
         mkdir(deep.c_str(), 0700);
         run.env_["XDG_RUNTIME_DIR"] = deep;
       },
       {"-p", "job"},
       [](const qmtest::ProgramRun& run) {
         return "status pipe refused: the path of \\PIPE\\job_INFO in " + Runtime(run) +
                "/PIPE is too long for a socket";
       },
       true},
      {"a log that cannot be written",
       [](qmtest::ProgramRun& run) { mkdir((run.start_ + "/quillmrk.log").c_str(), 0755); },
       {},
       [](const qmtest::ProgramRun& run) {
         // A directory stands at the log's path, which cannot be opened for writing whatever the
         // user's rights.
         return "no log: " + run.start_ +
                "/quillmrk.log is no regular file (a link, a pipe, a device)";
       },
       false},
      {"a protected profile",
       [](qmtest::ProgramRun& run) { qmtest::WriteFile(run.start_ + "/quillmrk.ini", "", 0444); },
       {},
       [](const qmtest::ProgramRun& run) {
         return "settings not saved: " + run.start_ +
                "/quillmrk.ini is protected: it may not be written";
       },
       true},
      {"a download directory that cannot be entered",
       nullptr,
       {"-d", "/nonexistent/dir"},
       [](const qmtest::ProgramRun& run) {
         return "download directory refused: /nonexistent/dir cannot be entered (No such file or "
                "directory): the download goes to " +
                run.start_;
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszWhat);
    qmtest::ProgramRun run("wget.exe");
    // Two entries have nothing to prepare; calling an empty std::function would throw.
    if (c.prepare) c.prepare(run);
    std::vector<std::string> args = c.args;
    args.push_back("http://example.org/x");
    ASSERT_TRUE(run.Start(args));
    // The download goes on: the downloader runs.
    EXPECT_TRUE(run.WaitForDownloader().ready);
    // Built after prepare, which may have changed XDG_RUNTIME_DIR.
    std::string line = c.line(run);
    // Polled, as the output comes from another process. The closing newline proves that nothing
    // follows the reason.
    EXPECT_TRUE(qmtest::WaitFor(
        [&] { return run.child_.Output().find("quillmark: " + line + "\n") != std::string::npos; },
        20))
        << run.child_.Output();
    EXPECT_NE(run.CloseWhileUp(), -1);
    // The log has the line without the "quillmark: " prefix.
    if (c.fInLog) EXPECT_NE(run.Log().find(line + "\n"), std::string::npos) << run.Log();
    if (fdHeld >= 0) close(fdHeld);
    // Reset so that later rounds do not close a descriptor number that may by then belong to
    // something else.
    fdHeld = -1;
  }
}

// A downloader that cannot be found: the box as before, and the line.
TEST(Refusal, ADownloaderThatCannotBeFoundSaysSo) {
  // With no downloader named for the run, wget.exe is not found.
  qmtest::ProgramRun run(nullptr);
  ASSERT_TRUE(run.Start({"http://example.org/x"}));
  const std::string line = "downloader not started: wget.exe: No such file or directory";
  EXPECT_TRUE(qmtest::WaitFor(
      [&] { return run.child_.Output().find("quillmark: " + line + "\n") != std::string::npos; },
      20))
      << run.child_.Output();
  EXPECT_EQ(run.CloseWhileUp(), 127);
  EXPECT_NE(run.Log().find(line + "\n"), std::string::npos) << run.Log();
}

}  // namespace
