#include "tests/support/testutil.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/pm.h"

extern char** environ;

namespace qmtest {

TempDir::TempDir() {
  // No "-" in the name: the program takes "-p", "-d" and "-c" anywhere in an
  // argument as its own options, and paths are passed as arguments.
  char tmpl[] = "/tmp/qmtest_XXXXXX";
  char* p = mkdtemp(tmpl);
  path_ = p ? p : "/tmp";
}

TempDir::~TempDir() {
  if (path_.rfind("/tmp/qmtest_", 0) != 0) return;
  std::string cmd = "chmod -R u+rwx '" + path_ + "' 2>/dev/null; rm -rf '" + path_ + "'";
  int rc = system(cmd.c_str());
  (void)rc;
}

InTempDir::InTempDir() {
  char sz[4096];
  old_ = getcwd(sz, sizeof sz) ? sz : "/";
  EXPECT_EQ(chdir(dir_.path().c_str()), 0);
}

InTempDir::~InTempDir() { EXPECT_EQ(chdir(old_.c_str()), 0); }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const std::string& path, const std::string& content, int mode) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
  }
  chmod(path.c_str(), (mode_t)mode);
}

bool FileExistsAt(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

Child::~Child() {
  if (pid_ > 0 && !waited_) {
    kill(pid_, SIGKILL);
    Wait(5);
  }
  if (outFd_ >= 0) close(outFd_);
}

bool Child::Start(const std::vector<std::string>& argv, const std::string& dir,
                  const std::map<std::string, std::string>& env) {
  std::map<std::string, std::string> merged;
  for (char** e = environ; *e; e++) {
    std::string s(*e);
    size_t eq = s.find('=');
    if (eq != std::string::npos) merged[s.substr(0, eq)] = s.substr(eq + 1);
  }
  for (auto& kv : env) {
    if (kv.second.empty())
      merged.erase(kv.first);
    else
      merged[kv.first] = kv.second;
  }
  std::vector<std::string> envStrings;
  for (auto& kv : merged) envStrings.push_back(kv.first + "=" + kv.second);
  std::vector<char*> envp, args;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argCopy = argv;
  for (auto& s : argCopy) args.push_back(s.data());
  args.push_back(nullptr);

  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
  int rc = argv[0].find('/') == std::string::npos
               ? posix_spawnp(&pid_, argv[0].c_str(), &fa, nullptr, args.data(), envp.data())
               : posix_spawn(&pid_, argv[0].c_str(), &fa, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    pid_ = -1;
    return false;
  }
  outFd_ = fds[0];
  fcntl(outFd_, F_SETFL, O_NONBLOCK);
  return true;
}

void Child::Drain() {
  if (outFd_ < 0) return;
  char buf[65536];
  for (;;) {
    ssize_t n = read(outFd_, buf, sizeof buf);
    if (n > 0) {
      out_.append(buf, (size_t)n);
      continue;
    }
    break;
  }
}

int Child::Wait(double seconds) {
  if (waited_) return status_;
  if (pid_ <= 0) return -1;
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    Drain();
    int st = 0;
    pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      waited_ = true;
      Drain();
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      return status_;
    }
    if (std::chrono::steady_clock::now() >= end) return -1;
    struct pollfd p = {outFd_, POLLIN, 0};
    poll(&p, outFd_ >= 0 ? 1 : 0, 20);
  }
}

void Child::Signal(int sig) {
  if (pid_ > 0 && !waited_) kill(pid_, sig);
}

std::string Child::Output() {
  Drain();
  return out_;
}

int RunToEnd(const std::vector<std::string>& argv, const std::string& dir,
             const std::map<std::string, std::string>& env, double seconds, std::string* pOut) {
  Child child;
  if (!child.Start(argv, dir, env)) return -1;
  int rc = child.Wait(seconds);
  if (pOut) *pOut = child.Output();
  return rc;
}

std::map<std::string, std::string> ProgramEnv(const std::string& dir) {
  std::string config = dir + "/.config", runtime = dir + "/.runtime";
  mkdir(config.c_str(), 0700);
  mkdir(runtime.c_str(), 0700);
  return {{"QT_QPA_PLATFORM", "offscreen"},
          {"XDG_CONFIG_HOME", config},
          {"XDG_RUNTIME_DIR", runtime},
          {"HOME", dir},
          {"DBUS_SESSION_BUS_ADDRESS", ""}};
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

ScopedEnv::ScopedEnv(const std::map<std::string, const char*>& vars) {
  for (auto& kv : vars) {
    const char* old = getenv(kv.first.c_str());
    saved_[kv.first] = {old != nullptr, old ? old : ""};
    if (kv.second)
      setenv(kv.first.c_str(), kv.second, 1);
    else
      unsetenv(kv.first.c_str());
  }
}

ScopedEnv::~ScopedEnv() {
  for (auto& kv : saved_) {
    if (kv.second.first)
      setenv(kv.first.c_str(), kv.second.second.c_str(), 1);
    else
      unsetenv(kv.first.c_str());
  }
}

std::string FakeWgetPath() { return std::string(QUILLMARK_BUILD_DIR) + "/fakewget"; }

std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      out += s[i + 1] == 'n' ? '\n' : s[i + 1];
      i++;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::vector<FakeRun> ReadFakeRuns(const std::string& recordPath) {
  std::vector<FakeRun> runs;
  std::istringstream in(ReadFile(recordPath));
  std::string line;
  while (std::getline(in, line)) {
    if (line == "start") {
      runs.emplace_back();
      continue;
    }
    if (runs.empty()) continue;
    FakeRun& r = runs.back();
    size_t sp = line.find(' ');
    std::string key = line.substr(0, sp);
    std::string rest = sp == std::string::npos ? "" : line.substr(sp + 1);
    if (key == "pid") {
      r.pid = (pid_t)atoi(rest.c_str());
    } else if (key == "pgid") {
      r.pgid = (pid_t)atoi(rest.c_str());
    } else if (key == "cwd") {
      r.cwd = Unescape(rest);
    } else if (key == "arg") {
      size_t sp2 = rest.find(' ');
      r.args.push_back(sp2 == std::string::npos ? "" : Unescape(rest.substr(sp2 + 1)));
    } else if (key == "env") {
      size_t eq = rest.find('=');
      r.env[rest.substr(0, eq)] = eq == std::string::npos ? "" : Unescape(rest.substr(eq + 1));
    } else if (key == "child") {
      r.childPid = (pid_t)atoi(rest.c_str());
    } else if (key == "signal" && rest == "INT") {
      r.cInterrupts++;
    } else if (key == "ready") {
      r.ready = true;
    }
  }
  return runs;
}

bool ProcessAlive(pid_t pid) {
  if (pid <= 0) return false;
  std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  size_t paren = stat.rfind(')');
  if (paren == std::string::npos || paren + 2 >= stat.size()) return false;
  char state = stat[paren + 2];
  return state != 'Z' && state != 'X';
}

struct HangGuard::State {
  std::mutex mx;
  std::condition_variable cv;
  bool done = false;
  std::thread watcher;
};

HangGuard::HangGuard(const char* pszWhat, double seconds) : state_(new State) {
  std::string what = pszWhat;
  State* st = state_;
  st->watcher = std::thread([st, what, seconds] {
    std::unique_lock<std::mutex> lock(st->mx);
    if (st->cv.wait_for(lock, std::chrono::duration<double>(seconds), [st] { return st->done; }))
      return;
    std::string msg = "hangs: " + what + "\n";
    (void)!write(2, msg.data(), msg.size());
    _exit(1);
  });
}

HangGuard::~HangGuard() {
  {
    std::lock_guard<std::mutex> lock(state_->mx);
    state_->done = true;
  }
  state_->cv.notify_all();
  state_->watcher.join();
  delete state_;
}

void EnsureApp() {
  setenv("QT_QPA_PLATFORM", getenv("QT_QPA_PLATFORM") ? getenv("QT_QPA_PLATFORM") : "offscreen", 1);
  WinInitialize(0);
}

HAB EnsureAppQueue(HMQ* phmq) {
  EnsureApp();
  // A thread has one queue: a second WinCreateMsgQueue gives 0.
  static thread_local HMQ hmq = 0;
  HAB hab = WinInitialize(0);
  if (!hmq) hmq = WinCreateMsgQueue(hab, 0);
  if (phmq) *phmq = hmq;
  return hab;
}

void RecordCall(std::vector<std::string>* pcalls, const char* pszFormat, ...) {
  va_list ap;
  va_start(ap, pszFormat);
  va_list apCopy;
  va_copy(apCopy, ap);
  int cch = vsnprintf(nullptr, 0, pszFormat, apCopy);
  va_end(apCopy);
  std::string text(cch > 0 ? (size_t)cch : 0, '\0');
  if (cch > 0) vsnprintf(text.data(), text.size() + 1, pszFormat, ap);
  va_end(ap);
  pcalls->push_back(text);
}

FakeRun WaitForFakeRun(const std::string& recordPath) {
  bool fReady = WaitFor(
      [&] {
        auto runs = ReadFakeRuns(recordPath);
        return !runs.empty() && runs[0].ready;
      },
      10);
  EXPECT_TRUE(fReady) << "the fake downloader did not start (record " << recordPath << ")";
  auto runs = ReadFakeRuns(recordPath);
  return runs.empty() ? FakeRun() : runs[0];
}

pid_t CurrentThreadId() { return gettid(); }

bool WaitUntilBlocked(pid_t tid, double seconds) {
  std::string path = "/proc/self/task/" + std::to_string(tid) + "/stat";
  return WaitFor(
      [&] {
        std::string stat = ReadFile(path);
        size_t paren = stat.rfind(')');
        if (paren == std::string::npos || paren + 2 >= stat.size()) return false;
        char state = stat[paren + 2];
        return state == 'S' || state == 'D';
      },
      seconds);
}

std::vector<pid_t> ThreadIds() {
  std::vector<pid_t> tids;
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return tids;
  while (struct dirent* e = readdir(dir))
    if (e->d_name[0] != '.') tids.push_back((pid_t)atoi(e->d_name));
  closedir(dir);
  return tids;
}

bool WaitForSyscall(pid_t pid, const std::vector<long>& nrs, double seconds) {
  std::string path = "/proc/" + std::to_string(pid) + "/syscall";
  return WaitFor(
      [&] {
        // "running" while the process runs, else the number of the call it sits in.
        std::string text = ReadFile(path);
        char* pszEnd = nullptr;
        long nr = strtol(text.c_str(), &pszEnd, 10);
        if (pszEnd == text.c_str()) return false;
        for (long want : nrs)
          if (nr == want) return true;
        return false;
      },
      seconds);
}

}  // namespace qmtest
