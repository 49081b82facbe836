// pm_process.cc: starting the downloader and stopping it again.
//
// Every child gets a pidfd at once, and every signal goes through it, so a
// signal cannot reach another process that inherited a recycled pid. The kill
// of the process group is sent only while the child is not yet reaped: its
// zombie keeps the pid, and so the group id, reserved.
//
// A downloader never outlives the program: it is forked by a starter thread
// that lives as long as the process and gets the parent-death signal SIGKILL
// between fork and exec (the kernel sends it when the forking thread ends,
// which is why no caller's thread forks). So even a SIGKILL of the program
// ends it; PmKillChildren ends it with its group on the ends the program sees.

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <condition_variable>
#include <list>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/pm_files_internal.h"

#if defined(__SANITIZE_ADDRESS__)
#define QM_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QM_LEAK_CHECK 1
#endif
#endif
#ifdef QM_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

extern char** environ;

namespace {

struct Child {
  int pidfd = -1;
  bool fReaped = false;  // ended and reaped by DosQueryChildEnded: no signal goes out
  int status = 0;        // its exit code, or 128 + signal, once reaped
};

// Guards the table of children. No pointer into it leaves the lock; a pidfd
// copied out stays open until DosReapChild, which only the main thread calls,
// takes the child's record out.
std::mutex g_childMx;
std::map<PID, Child> g_children;  // g_childMx: started and not yet given up by DosReapChild

// The same children for PmKillChildren, which a signal handler may call and
// which so takes no lock: a slot is filled (pidfd, then pid) when a child is
// started and emptied before it is reaped, both under g_childMx.
struct LiveChild {
  std::atomic<pid_t> pid{0};
  std::atomic<int> pidfd{-1};
};
LiveChild g_live[16];
static_assert(std::atomic<pid_t>::is_always_lock_free, "read inside a signal handler");

void RecordLiveLocked(pid_t pid, int pidfd) {
  for (LiveChild& c : g_live) {
    if (c.pid.load() != 0) continue;
    c.pidfd.store(pidfd);
    c.pid.store(pid);
    return;
  }
}

void ForgetLiveLocked(pid_t pid) {
  for (LiveChild& c : g_live)
    if (c.pid.load() == pid) c.pid.store(0);
}

bool EndsWithExe(const std::string& s) {
  return s.size() > 4 && s.compare(s.size() - 4, 4, ".exe") == 0;
}

std::vector<std::string> EditedEnvironment(const char* const envEdits[]) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; e++) env.emplace_back(*e);
  for (const char* const* edit = envEdits; edit && *edit; edit++) {
    std::string s(*edit);
    size_t eq = s.find('=');
    std::string name = s.substr(0, eq);
    for (size_t i = 0; i < env.size();) {
      if (env[i].compare(0, name.size() + 1, name + "=") == 0)
        env.erase(env.begin() + (long)i);
      else
        i++;
    }
    if (eq != std::string::npos) env.push_back(s);
  }
  return env;
}

// A child of ours: a process group of its own (the terminal's Ctrl+C is not
// its), the signals this program ignores or catches back at their defaults,
// nothing blocked.
const int kChildDefaultSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGCHLD};

void InitChildAttributes(posix_spawnattr_t* pattr) {
  posix_spawnattr_init(pattr);
  posix_spawnattr_setflags(pattr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  posix_spawnattr_setpgroup(pattr, 0);
  sigset_t defaults, empty;
  sigemptyset(&defaults);
  for (int sig : kChildDefaultSignals) sigaddset(&defaults, sig);
  posix_spawnattr_setsigdefault(pattr, &defaults);
  sigemptyset(&empty);
  posix_spawnattr_setsigmask(pattr, &empty);
}

// The files a name stands for, in the order the executable search tries them:
// a name with "/" is itself, a bare one each directory of PATH in turn.
std::vector<std::string> SearchCandidates(const std::string& name) {
  if (name.find('/') != std::string::npos) return {name};
  const char* pszPath = getenv("PATH");
  std::string path = pszPath ? pszPath : "/bin:/usr/bin";
  std::vector<std::string> out;
  size_t from = 0;
  for (;;) {
    size_t colon = path.find(':', from);
    std::string dir =
        path.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
    out.push_back(dir.empty() ? name : dir + "/" + name);
    if (colon == std::string::npos) break;
    from = colon + 1;
  }
  return out;
}

// One name to start: its candidate files and the argument vector they get.
struct ExecPlan {
  std::vector<std::string> files;
  std::vector<const char*> argv;
};

// In the forked child, before exec: system calls only (no allocation, no
// lock). The error number of the search, as the executable search gives it:
// a file that is missing or a directory that may not be entered lets the
// search go on, a refusal is remembered, any other error ends it.
int ExecSearch(const std::vector<const char*>& files, char* const* argv, char* const* envp) {
  bool fRefused = false;
  int err = ENOENT;
  for (const char* pszFile : files) {
    execve(pszFile, argv, envp);
    err = errno;
    switch (err) {
      case EACCES:
        fRefused = true;
        break;
      case ENOENT:
      case ESTALE:
      case ENOTDIR:
      case ENODEV:
      case ETIMEDOUT:
        break;
      default:
        return err;
    }
  }
  return fRefused ? EACCES : err;
}

// What a start hands the starter thread, and what it gets back.
struct StartRequest {
  std::vector<const char*> files[2];  // the path's candidates, then the bare name's
  char* const* argv[2];
  char* const* envp;
  pid_t pid = -1;
  int err = 0;
  bool fDone = false;
};

// Forks and execs the request's program. The child is signalled SIGKILL when
// the thread that forked it ends, which is why the starter thread does it: it
// lives as long as the process, so the downloader dies with the program
// however the program ends (SIGKILL and a crash included), never with the
// thread that asked. The exec's error comes back through a pipe that closes
// on exec.
void StartOne(StartRequest* r) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    r->err = errno;
    return;
  }
  pid_t pidParent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The program may have died between the fork and the line above.
    if (getppid() != pidParent) _exit(127);
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = SIG_DFL;
    for (int sig : kChildDefaultSignals) sigaction(sig, &sa, nullptr);
    sigset_t empty;
    sigemptyset(&empty);
    sigprocmask(SIG_SETMASK, &empty, nullptr);
    int err = ExecSearch(r->files[0], r->argv[0], r->envp);
    if ((err == ENOENT || err == EACCES) && !r->files[1].empty()) {
      int errBare = ExecSearch(r->files[1], r->argv[1], r->envp);
      if (errBare != ENOENT) err = errBare;
    }
    ssize_t n = write(fds[1], &err, sizeof err);
    (void)n;
    _exit(127);
  }
  close(fds[1]);
  if (pid < 0) {
    r->err = errno;
    close(fds[0]);
    return;
  }
  int err = 0;
  ssize_t n;
  do {
    n = read(fds[0], &err, sizeof err);
  } while (n < 0 && errno == EINTR);
  close(fds[0]);
  if (n == (ssize_t)sizeof err) {
    waitpid(pid, nullptr, 0);
    r->err = err ? err : ENOEXEC;
    return;
  }
  r->pid = pid;
}

// The starter thread, made at the first start: it takes one request at a
// time and never ends. Its signals are blocked, so that no handler of the
// program runs on it. Its record is never destroyed: the thread still waits
// on it while the process exits.
struct Starter {
  std::mutex mx;
  std::condition_variable cv;
  StartRequest* pRequest = nullptr;  // mx: the request waiting, or null
  pid_t pid = 0;                     // mx: the process whose starter thread runs
};
alignas(Starter) unsigned char g_starterStore[sizeof(Starter)];
Starter& g_starter = *new (g_starterStore) Starter;

void StarterThread() {
  std::unique_lock<std::mutex> lock(g_starter.mx);
  for (;;) {
    g_starter.cv.wait(lock, [] { return g_starter.pRequest && !g_starter.pRequest->fDone; });
    StartOne(g_starter.pRequest);
    g_starter.pRequest->fDone = true;
    g_starter.cv.notify_all();
  }
}

// A forked copy of the process (a test's) has none of its threads, and the
// starter's lock and condition as they were: it starts afresh.
void ForgetStarterInChild() { new (g_starterStore) Starter; }
const int g_starterForkHook = pthread_atfork(nullptr, nullptr, ForgetStarterInChild);

void StartOnStarter(StartRequest* r) {
  std::unique_lock<std::mutex> lock(g_starter.mx);
  if (g_starter.pid != getpid()) {
    g_starter.pid = getpid();
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    std::thread(StarterThread).detach();
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }
  // One request at a time: a second caller waits for the first to be done.
  g_starter.cv.wait(lock, [] { return g_starter.pRequest == nullptr; });
  g_starter.pRequest = r;
  g_starter.cv.notify_all();
  g_starter.cv.wait(lock, [r] { return r->fDone; });
  g_starter.pRequest = nullptr;
  g_starter.cv.notify_all();
}

int SendThroughPidfd(PID pid, int sig) {
  std::lock_guard<std::mutex> lock(g_childMx);
  auto it = g_children.find(pid);
  if (it == g_children.end() || it->second.fReaped) return ERROR_INVALID_PROCID;
  if (syscall(SYS_pidfd_send_signal, it->second.pidfd, sig, nullptr, 0) != 0)
    return ERROR_INVALID_PROCID;
  return NO_ERROR;
}

}  // namespace

PID DosSpawnAsync(PCSZ pszPath, const char* const argv[], const char* const envEdits[],
                  int* pErrno) {
  *pErrno = 0;
  if (!pszPath || !*pszPath) {
    *pErrno = ENOENT;
    return -1;
  }
  std::vector<std::string> env = EditedEnvironment(envEdits);
  std::vector<char*> envp;
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);

  // A name without "/" is looked up along PATH; what cannot be started gives
  // its error number (ENOENT, EACCES, ENOEXEC, ...). A child whose first
  // argument is the path asked for gets the name actually started there.
  std::string path = pszPath;
  // The settings name the downloader "wget.exe"; here it is "wget". A search
  // that met a directory of PATH it may not enter says EACCES, not ENOENT;
  // when the bare name is not found either, the first answer tells more.
  std::string bare = EndsWithExe(path) ? path.substr(0, path.size() - 4) : "";
  ExecPlan plans[2];
  for (int i = 0; i < 2; i++) {
    const std::string& name = i == 0 ? path : bare;
    if (name.empty()) continue;
    plans[i].files = SearchCandidates(name);
    for (const char* const* ppsz = argv; *ppsz; ppsz++) plans[i].argv.push_back(*ppsz);
    plans[i].argv.push_back(nullptr);
    if (plans[i].argv[0] && strcmp(plans[i].argv[0], pszPath) == 0) plans[i].argv[0] = name.c_str();
  }
  StartRequest req;
  for (int i = 0; i < 2; i++) {
    for (auto& f : plans[i].files) req.files[i].push_back(f.c_str());
    req.argv[i] = const_cast<char* const*>(plans[i].argv.data());
  }
  req.envp = envp.data();

  std::lock_guard<std::mutex> lock(g_childMx);
  StartOnStarter(&req);
  if (req.pid < 0) {
    *pErrno = req.err ? req.err : ENOMEM;
    return -1;
  }
  pid_t pid = req.pid;
  // Nobody reaps it before we hold its pidfd: the pid is still ours.
  int pidfd = (int)syscall(SYS_pidfd_open, pid, 0);
  if (pidfd < 0) {
    // Without a pidfd it could never be signalled safely: stop it now.
    int err = errno ? errno : ENOMEM;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    *pErrno = err;
    return -1;
  }
  g_children[pid].pidfd = pidfd;
  RecordLiveLocked(pid, pidfd);
  return pid;
}

APIRET DosSendInterrupt(PID pid) { return SendThroughPidfd(pid, SIGINT); }

APIRET DosKillProcess(ULONG action, PID pid) {
  if (action == DKP_PROCESS) return SendThroughPidfd(pid, SIGKILL);
  if (action != DKP_PROCESSTREE) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::mutex> lock(g_childMx);
  auto it = g_children.find(pid);
  if (it == g_children.end() || it->second.fReaped) return ERROR_INVALID_PROCID;
  // The child leads its own group; while it is not reaped the group id is ours.
  syscall(SYS_pidfd_send_signal, it->second.pidfd, SIGKILL, nullptr, 0);
  kill(-pid, SIGKILL);
  return NO_ERROR;
}

BOOL DosQueryChildEnded(PID pid, int* pStatus) {
  std::lock_guard<std::mutex> lock(g_childMx);
  auto it = g_children.find(pid);
  if (it == g_children.end()) return FALSE;
  Child& c = it->second;
  if (!c.fReaped) {
    // Reaped as soon as it is seen to have ended, so no zombie waits for the
    // program's next start; the lock keeps every signal of ours away meanwhile.
    siginfo_t info;
    memset(&info, 0, sizeof info);
    if (waitid(P_PID, (id_t)pid, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0)
      return FALSE;
    // Out of the table of the ends' guard before its pid may go to another.
    ForgetLiveLocked(pid);
    waitid(P_PID, (id_t)pid, &info, WEXITED | WNOHANG);
    c.fReaped = true;
    c.status = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
  }
  if (pStatus) *pStatus = c.status;
  return TRUE;
}

HFILE DosOpenChildEndHandle(PID pid) {
  std::lock_guard<std::mutex> lock(g_childMx);
  auto it = g_children.find(pid);
  if (it == g_children.end()) return -1;
  // A copy of its own: the caller's wait outlives whatever DosReapChild does.
  return fcntl(it->second.pidfd, F_DUPFD_CLOEXEC, 3);
}

APIRET DosReapChild(PID pid, ULONG msec) {
  int pidfd;
  {
    std::lock_guard<std::mutex> lock(g_childMx);
    auto it = g_children.find(pid);
    if (it == g_children.end()) return ERROR_INVALID_PROCID;
    pidfd = it->second.pidfd;
    if (it->second.fReaped) {
      close(pidfd);
      g_children.erase(it);
      return NO_ERROR;
    }
  }
  // Only the main thread reaps, so the pidfd stays valid while we wait.
  struct pollfd p = {pidfd, POLLIN, 0};
  int rc;
  do {
    rc = poll(&p, 1, (int)msec);
  } while (rc < 0 && errno == EINTR);
  if (rc <= 0) return ERROR_TIMEOUT;
  std::lock_guard<std::mutex> lock(g_childMx);
  ForgetLiveLocked(pid);
  int status;
  waitpid(pid, &status, 0);
  close(pidfd);
  g_children.erase(pid);
  return NO_ERROR;
}

void PmKillChildren() {
  int saved = errno;
  for (LiveChild& c : g_live) {
    pid_t pid = c.pid.load();
    if (pid == 0) continue;
    // The child leads its group, which holds what it started in turn.
    syscall(SYS_pidfd_send_signal, c.pidfd.load(), SIGKILL, nullptr, 0);
    kill(-pid, SIGKILL);
  }
  errno = saved;
}

ULONG DosQueryProcessId() { return (ULONG)getpid(); }

APIRET DosQueryProgramPath(char* pszBuf, ULONG cbBuf) {
  if (!pszBuf || cbBuf == 0) return ERROR_INVALID_PARAMETER;
  pszBuf[0] = '\0';
  ssize_t n = readlink("/proc/self/exe", pszBuf, cbBuf);
  if (n <= 0) return ERROR_FILE_NOT_FOUND;
  // A path that fills the buffer may have been cut: none rather than another.
  if ((size_t)n >= cbBuf) {
    pszBuf[0] = '\0';
    return ERROR_BUFFER_OVERFLOW;
  }
  pszBuf[n] = '\0';
  return NO_ERROR;
}

namespace {

// An opener at work: the main thread's event loop watches its pidfd and posts
// the verdict when it ends. Main thread only.
struct OpenerWatch {
  pid_t pid = -1;
  int pidfd = -1;
  int64_t dueNs = 0;  // an end after this is taken for success
  HWND hwndNotify = 0;
  ULONG msgNotify = 0;
  ULONG ulTag = 0;
  QSocketNotifier* notifier = nullptr;
};

std::list<OpenerWatch> g_openers;  // main thread only

void OnOpenerEnded(std::list<OpenerWatch>::iterator it) {
  int status = 0;
  if (waitpid(it->pid, &status, WNOHANG) != it->pid) return;
  bool failed = !(WIFEXITED(status) && WEXITSTATUS(status) == 0) && pm::NowNs() <= it->dueNs;
  // The opener's exit codes: 2 no such file, 3 no tool or application for
  // it, 4 the opening failed (which is how desktops answer a file that no
  // application is set for).
  ULONG rc = NO_ERROR;
  if (failed) {
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    rc = code == 2                  ? ERROR_FILE_NOT_FOUND
         : (code == 3 || code == 4) ? ERROR_NO_ASSOCIATION
                                    : ERROR_OPEN_FAILED;
  }
  if (it->hwndNotify)
    WinPostMsg(it->hwndNotify, it->msgNotify, MPFROMLONG(rc), MPFROMLONG(it->ulTag));
  it->notifier->setEnabled(false);
  it->notifier->deleteLater();
  close(it->pidfd);
  g_openers.erase(it);
}

}  // namespace

APIRET DosOpenWithDesktop(PCSZ pszPath, ULONG msec, HWND hwndNotify, ULONG msgNotify, ULONG ulTag) {
  if (!pszPath) return ERROR_FILE_NOT_FOUND;
  // The path is one argument, never a shell text; what the opener says goes to
  // the diagnostics, not into the downloader's pipe.
  const char* argv[] = {"xdg-open", pszPath, nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, pm::DiagnosticFd(), 2);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawnattr_t attr;
  InitChildAttributes(&attr);
  pid_t pid;
  // Looked up along PATH; without an opener there nothing is started.
  int rc = posix_spawnp(&pid, "xdg-open", &fa, &attr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return ERROR_FILE_NOT_FOUND;
  // Nothing else reaps it, so the pid is still ours for pidfd_open.
  int pidfd = pm::OnMainThread() && QCoreApplication::instance()
                  ? (int)syscall(SYS_pidfd_open, pid, 0)
                  : -1;
  if (pidfd < 0) {
    // No event loop to tell: it is collected when it ends, its verdict unheard.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    return NO_ERROR;
  }
  g_openers.emplace_back();
  auto it = std::prev(g_openers.end());
  it->pid = pid;
  it->pidfd = pidfd;
  it->dueNs = pm::NowNs() + (int64_t)msec * 1000000;
  it->hwndNotify = hwndNotify;
  it->msgNotify = msgNotify;
  it->ulTag = ulTag;
  it->notifier = new QSocketNotifier(pidfd, QSocketNotifier::Read);
  QObject::connect(it->notifier, &QSocketNotifier::activated, [it] { OnOpenerEnded(it); });
  return NO_ERROR;
}

void DosExit(ULONG result) {
  fflush(nullptr);
#ifdef QM_LEAK_CHECK
  // _exit skips the leak check that a normal end of a sanitized build runs.
  __lsan_do_leak_check();
#endif
  _exit((int)result);
}
