// pm_process.cc: starting the downloader and stopping it again.
//
// Every child gets a pidfd at once, and every signal goes through it, so a
// signal cannot reach another process that inherited a recycled pid. The kill
// of the process group is sent only while the child is not yet reaped: its
// zombie keeps the pid, and so the group id, reserved.

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/pm_internal.h"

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
};

// Guards the table of children. No pointer into it leaves the lock; a pidfd
// copied out stays open until the child is reaped, which only the main thread
// does (DosReapChild).
std::mutex g_childMx;
std::map<PID, Child> g_children;  // g_childMx: started and not yet reaped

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
void InitChildAttributes(posix_spawnattr_t* pattr) {
  posix_spawnattr_init(pattr);
  posix_spawnattr_setflags(pattr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  posix_spawnattr_setpgroup(pattr, 0);
  sigset_t defaults, empty;
  sigemptyset(&defaults);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGCHLD}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigdefault(pattr, &defaults);
  sigemptyset(&empty);
  posix_spawnattr_setsigmask(pattr, &empty);
}

int SendThroughPidfd(PID pid, int sig) {
  std::lock_guard<std::mutex> lock(g_childMx);
  auto it = g_children.find(pid);
  if (it == g_children.end()) return ERROR_INVALID_PROCID;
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

  posix_spawnattr_t attr;
  InitChildAttributes(&attr);

  pid_t pid = -1;
  std::lock_guard<std::mutex> lock(g_childMx);
  // A name without "/" is looked up along PATH; what cannot be started gives
  // its error number (ENOENT, EACCES, ENOEXEC, ...). A child whose first
  // argument is the path asked for gets the name actually started there.
  std::vector<const char*> args;
  for (const char* const* ppsz = argv; *ppsz; ppsz++) args.push_back(*ppsz);
  args.push_back(nullptr);
  bool fNamed = args[0] && strcmp(args[0], pszPath) == 0;
  auto spawn = [&](const std::string& path) {
    if (fNamed) args[0] = path.c_str();
    return posix_spawnp(&pid, path.c_str(), nullptr, &attr, const_cast<char* const*>(args.data()),
                        envp.data());
  };
  std::string path = pszPath;
  int rc = spawn(path);
  // The settings name the downloader "wget.exe"; here it is "wget". A search
  // that met a directory of PATH it may not enter says EACCES, not ENOENT.
  std::string bare = EndsWithExe(path) ? path.substr(0, path.size() - 4) : "";
  // When that is not found either, the first answer tells more.
  if ((rc == ENOENT || rc == EACCES) && !bare.empty()) {
    int rcBare = spawn(bare);
    if (rcBare != ENOENT) rc = rcBare;
  }
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    *pErrno = rc;
    return -1;
  }
  // Nobody reaps it before we hold its pidfd: the pid is still ours.
  int pidfd = (int)syscall(SYS_pidfd_open, pid, 0);
  if (pidfd < 0) {
    // Without a pidfd it could never be signalled safely: stop it now.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    *pErrno = rc = errno ? errno : ENOMEM;
    return -1;
  }
  g_children[pid].pidfd = pidfd;
  return pid;
}

APIRET DosSendInterrupt(PID pid) { return SendThroughPidfd(pid, SIGINT); }

APIRET DosKillProcess(ULONG action, PID pid) {
  if (action == DKP_PROCESS) return SendThroughPidfd(pid, SIGKILL);
  if (action != DKP_PROCESSTREE) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::mutex> lock(g_childMx);
  if (g_children.find(pid) == g_children.end()) return ERROR_INVALID_PROCID;
  // The child leads its own group; while it is not reaped the group id is ours.
  syscall(SYS_pidfd_send_signal, g_children[pid].pidfd, SIGKILL, nullptr, 0);
  kill(-pid, SIGKILL);
  return NO_ERROR;
}

BOOL DosQueryChildEnded(PID pid, int* pStatus) {
  std::lock_guard<std::mutex> lock(g_childMx);
  if (g_children.find(pid) == g_children.end()) return FALSE;
  siginfo_t info;
  memset(&info, 0, sizeof info);
  if (waitid(P_PID, (id_t)pid, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0)
    return FALSE;
  if (pStatus) *pStatus = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
  return TRUE;
}

APIRET DosReapChild(PID pid, ULONG msec) {
  int pidfd;
  {
    std::lock_guard<std::mutex> lock(g_childMx);
    auto it = g_children.find(pid);
    if (it == g_children.end()) return ERROR_INVALID_PROCID;
    pidfd = it->second.pidfd;
  }
  // Only the main thread reaps, so the pidfd stays valid while we wait.
  struct pollfd p = {pidfd, POLLIN, 0};
  int rc;
  do {
    rc = poll(&p, 1, (int)msec);
  } while (rc < 0 && errno == EINTR);
  if (rc <= 0) return ERROR_TIMEOUT;
  std::lock_guard<std::mutex> lock(g_childMx);
  int status;
  waitpid(pid, &status, 0);
  close(pidfd);
  g_children.erase(pid);
  return NO_ERROR;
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
