// pm_opener.cc: the desktop's opener (DosOpenWithDesktop): a file or folder
// handed to "xdg-open" as one argument, never run by the program itself; the
// main thread's event loop watches the opener's pidfd and posts its verdict.

#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <list>
#include <thread>

#include "platform/desktop/pm_desktop_internal.h"
#include "platform/files/pm_files_internal.h"

extern char** environ;

using pm::InitChildAttributes;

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

