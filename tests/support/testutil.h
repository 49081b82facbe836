// testutil.h: what the tests share: temporary directories, files, starting the
// built program (or any program) with a chosen environment and waiting for
// it with a limit, a QApplication and a message queue for tests of the window
// layer, and the recorder of calls that module tests give their outlets.
// Tests only; may use POSIX freely.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "platform/pm.h"

namespace qmtest {

// A fresh directory under /tmp, removed with everything in it at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A fresh temporary directory as the current directory; the one before is
// the current directory again, and the temporary one is removed, at
// destruction.
class InTempDir {
 public:
  InTempDir();
  ~InTempDir();
  InTempDir(const InTempDir&) = delete;
  InTempDir& operator=(const InTempDir&) = delete;
  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
  std::string old_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content, int mode = 0644);
bool FileExistsAt(const std::string& path);

// A started child process with its standard output and error captured.
class Child {
 public:
  Child() = default;
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // Starts argv[0] (looked up along PATH when it has no "/") in dir, with the
  // current environment changed by env ("" as a value removes the variable).
  bool Start(const std::vector<std::string>& argv, const std::string& dir,
             const std::map<std::string, std::string>& env = {});
  // Waits up to seconds; returns the exit code, 128 + signal, or -1 on time-out.
  int Wait(double seconds);
  void Signal(int sig);
  pid_t pid() const { return pid_; }
  // What the child printed on its standard output and error so far.
  std::string Output();

 private:
  void Drain();
  pid_t pid_ = -1;
  int outFd_ = -1;
  std::string out_;
  int status_ = -1;
  bool waited_ = false;
};

// Runs argv as Child::Start does and waits up to seconds for its end; returns
// what Child::Wait gives, or -1 when it does not start. Once it has started,
// what it printed goes to *pOut (when given).
int RunToEnd(const std::vector<std::string>& argv, const std::string& dir,
             const std::map<std::string, std::string>& env, double seconds, std::string* pOut);

// The environment a run of the program gets in a test: headless Qt, no session
// bus, its own configuration and runtime directories under dir.
std::map<std::string, std::string> ProgramEnv(const std::string& dir);

// Waits until pred() is true or seconds pass; returns pred().
template <class F>
bool WaitFor(F pred, double seconds);
// WaitFor on a thread with a message queue: meanwhile the sends of other
// threads to its windows are served.
template <class F>
bool ServeUntil(F pred, double seconds);
// ServeUntil that also dispatches the messages posted to the thread's queue
// (a window of the test that other threads post to).
template <class F>
bool DispatchUntil(F pred, double seconds);
void SleepMs(int ms);

// Ends the test binary with a message when it is still alive after seconds:
// a test of something that used to hang fails instead of waiting for ctest's
// time-out. Cancelled at destruction.
class HangGuard {
 public:
  HangGuard(const char* pszWhat, double seconds);
  ~HangGuard();
  HangGuard(const HangGuard&) = delete;
  HangGuard& operator=(const HangGuard&) = delete;

 private:
  struct State;
  State* state_;
};

// Makes sure a QApplication exists (offscreen unless QT_QPA_PLATFORM is set).
void EnsureApp();
// EnsureApp, and the calling thread's anchor block and message queue, made
// at its first call on the thread and the same at every later one; *phmq
// (when given) is the queue. For a test's thread that owns windows or takes
// posts and sends.
HAB EnsureAppQueue(HMQ* phmq = nullptr);

// Appends the text of a printf format to *pcalls: a module test's recording
// outlets write each call they are given as one line ("rates 50000 50000").
void RecordCall(std::vector<std::string>* pcalls, const char* pszFormat, ...)
    __attribute__((format(printf, 2, 3)));

// Sets (or, with a null value, removes) variables of this process's
// environment and puts the old values back at destruction.
class ScopedEnv {
 public:
  explicit ScopedEnv(const std::map<std::string, const char*>& vars);
  ScopedEnv(const char* pszName, const char* pszValue)
      : ScopedEnv(std::map<std::string, const char*>{{pszName, pszValue}}) {}
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::map<std::string, std::pair<bool, std::string>> saved_;
};

// A text written with "\\" for a backslash and "\n" for a line feed, as the
// fake downloader's record and the helpers of the tests write them, read back.
std::string Unescape(const std::string& s);

// The fake downloader of the tests (tests/tools/fakewget.cc): its path, and
// what one of its runs wrote to its record file (FAKEWGET_RECORD).
std::string FakeWgetPath();
struct FakeRun {
  pid_t pid = -1;
  pid_t pgid = -1;
  std::string cwd;
  std::vector<std::string> args;              // argv[0] first
  std::map<std::string, std::string> env;     // the variables that were set
  pid_t childPid = -1;                        // the grandchild, with FAKEWGET_CHILD=1
  int cInterrupts = 0;                        // interrupt signals received
  bool ready = false;                         // the record is complete
};
// Every run recorded in the file, oldest first.
std::vector<FakeRun> ReadFakeRuns(const std::string& recordPath);
// The first run recorded in the file, once its record is complete (a test
// failure, and an empty run, when none is within 10 seconds).
FakeRun WaitForFakeRun(const std::string& recordPath);
// Whether a process with this pid exists and is not a zombie.
bool ProcessAlive(pid_t pid);
// Waits until the process is blocked in one of the system calls nrs (the
// SYS_ numbers of <sys/syscall.h>), seen in /proc; false after seconds. Tells
// where another process has got to (waiting to connect, reading) without
// sleeping in the test.
bool WaitForSyscall(pid_t pid, const std::vector<long>& nrs, double seconds);
// The calling thread's id in the system (for WaitUntilBlocked).
pid_t CurrentThreadId();
// Waits until the thread tid of this process sleeps in the kernel (a wait, a
// join, a blocking read); false after seconds.
bool WaitUntilBlocked(pid_t tid, double seconds);
// The system's ids of this process's threads.
std::vector<pid_t> ThreadIds();

}  // namespace qmtest

#include <chrono>
#include <thread>

namespace qmtest {
template <class F>
bool WaitFor(F pred, double seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return pred();
}
template <class F>
bool ServeUntil(F pred, double seconds) {
  HAB hab = WinInitialize(0);
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  QMSG qmsg;
  while (!pred() && std::chrono::steady_clock::now() < end) {
    WinPeekMsg(hab, &qmsg, 0, 0, 0, PM_NOREMOVE);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return pred();
}

template <class F>
bool DispatchUntil(F pred, double seconds) {
  HAB hab = WinInitialize(0);
  return ServeUntil(
      [&] {
        QMSG qmsg;
        while (WinPeekMsg(hab, &qmsg, 0, 0, 0, PM_REMOVE)) WinDispatchMsg(hab, &qmsg);
        return pred();
      },
      seconds);
}
}  // namespace qmtest
