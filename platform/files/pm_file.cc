// pm_file.cc: pipes, handles, reads that a stop request can end, the
// current directory, and files found by name (opened without waiting, only
// when regular, through no link somebody else planted).

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <string>

#include "platform/files/pm_files_internal.h"

using namespace pm;

// Both ends are close-on-exec, so a child started by exec inherits neither unless it is duplicated
// for it. The size is only a request: if the kernel refuses it, the pipe keeps its default
// capacity and the call still succeeds.
APIRET DosCreatePipe(HFILE* phfRead, HFILE* phfWrite, ULONG cb) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return ERROR_NOT_ENOUGH_MEMORY;
  // The kernel rounds the size up to its smallest pipe (one page).
  fcntl(fds[1], F_SETPIPE_SZ, (int)(cb ? cb : 1));
  *phfRead = fds[0];
  *phfWrite = fds[1];
  return NO_ERROR;
}

// With *phfNew at -1 the system picks a free handle from 3 up, leaving 0 to 2 for the standard
// streams, and marks it close-on-exec. Otherwise hf is put onto the given number, closing what was
// open there; dup2 leaves that copy inheritable across exec.
APIRET DosDupHandle(HFILE hf, HFILE* phfNew) {
  if (*phfNew == -1) {
    int fd = fcntl(hf, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) return ERROR_INVALID_HANDLE;
    *phfNew = fd;
    return NO_ERROR;
  }
  int rc;
  do {
    rc = dup2(hf, *phfNew);
  } while (rc < 0 && errno == EINTR);
  return rc < 0 ? ERROR_INVALID_HANDLE : NO_ERROR;
}

// Waits until hf is readable or msec passed (-1: no limit); throws when the
// calling thread is asked to stop. TRUE when readable.
static bool WaitReadable(HFILE hf, int msec) {
  ThreadRec* t = Self();
  CheckStop(t);
  if (msec != 0) ReleaseWakes();
  struct pollfd p[2];
  p[0].fd = hf;
  p[0].events = POLLIN;
  p[1].fd = t->stopFd;
  p[1].events = POLLIN;
  int64_t due = msec < 0 ? 0 : NowNs() + (int64_t)msec * 1000000;
  for (;;) {
    p[0].revents = p[1].revents = 0;
    // Rounded up to whole milliseconds: with 1.2 ms left poll gets 2, where rounding down would
    // make it spin with a zero timeout during the last fraction.
    int wait = msec < 0 ? -1 : (int)std::max<int64_t>(0, (due - NowNs() + 999999) / 1000000);
    int rc = poll(p, t->stopFd >= 0 ? 2 : 1, wait);
    if (rc < 0 && errno == EINTR) continue;
    // Checked before the input, so a stop request wins even when data is waiting too.
    CheckStop(t);
    if (rc < 0) return true;  // let the read report the fault
    // Any event counts, including a hangup, so a reader at the end of a pipe wakes and gets its
    // zero-byte read.
    if (p[0].revents) return true;
    if (msec >= 0 && NowNs() >= due) return false;
  }
}

APIRET DosRead(HFILE hf, void* pBuffer, ULONG cbRead, ULONG* pcbActual) {
  if (pcbActual) *pcbActual = 0;
  for (;;) {
    WaitReadable(hf, -1);
    ssize_t n = read(hf, pBuffer, cbRead);
    if (n >= 0) {
      // End of file is also NO_ERROR, with a count of 0; a caller that passes no pcbActual cannot
      // tell it from data.
      if (pcbActual) *pcbActual = (ULONG)n;
      return NO_ERROR;
    }
    if (errno == EINTR || errno == EAGAIN) continue;
    return errno == EBADF ? ERROR_INVALID_HANDLE : ERROR_BROKEN_PIPE;
  }
}

// Waits up to msecWait for the first bytes, then, if they are few, pauses msecGather so that more
// can collect, and takes them in one read. With cbRead 4096 the threshold is 1024: 1000 waiting
// bytes bring the pause, 1024 are read at once.
APIRET DosReadGathered(HFILE hf, void* pBuffer, ULONG cbRead, ULONG* pcbActual, ULONG msecWait,
                       ULONG msecGather) {
  if (pcbActual) *pcbActual = 0;
  // What is waiting already needs no wait for it.
  int cbWaiting = 0;
  CheckStop(Self());
  if (ioctl(hf, FIONREAD, &cbWaiting) != 0 || cbWaiting <= 0) {
    if (!WaitReadable(hf, (int)msecWait)) return ERROR_TIMEOUT;
    // An unknown amount is taken as a full buffer, which skips the pause below.
    if (ioctl(hf, FIONREAD, &cbWaiting) != 0) cbWaiting = (int)cbRead;
  }
  if (msecGather && (ULONG)cbWaiting < cbRead / 4) {
    struct pollfd hup = {hf, POLLIN, 0};
    // Nothing more can come once every writer has gone.
    if (poll(&hup, 1, 0) >= 0 && !(hup.revents & POLLHUP)) {
      ThreadRec* t = Self();
      ReleaseWakes();
      struct pollfd p = {t->stopFd, POLLIN, 0};
      int64_t due = NowNs() + (int64_t)msecGather * 1000000;
      for (int64_t now = NowNs(); now < due; now = NowNs()) {
        // Only the stop handle is polled, so arriving input does not cut the pause short; a stop
        // request does.
        if (poll(&p, t->stopFd >= 0 ? 1 : 0, (int)((due - now + 999999) / 1000000)) > 0) break;
      }
      CheckStop(t);
    }
  }
  // Readable: one read takes what is there.
  ssize_t n = read(hf, pBuffer, cbRead);
  if (n >= 0) {
    if (pcbActual) *pcbActual = (ULONG)n;
    return NO_ERROR;
  }
  // The failed read is left to DosRead, which waits and tries again after an interruption or an
  // empty non-blocking handle, and turns other faults into a return code.
  return DosRead(hf, pBuffer, cbRead, pcbActual);
}

APIRET DosWrite(HFILE hf, const void* pBuffer, ULONG cbWrite, ULONG* pcbActual) {
  const char* p = static_cast<const char*>(pBuffer);
  ULONG done = 0;
  // A pipe may take only part of the data, so the rest is offered until all is written. On failure
  // pcbActual tells how much went out before it.
  while (done < cbWrite) {
    ssize_t n = write(hf, p + done, cbWrite - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (pcbActual) *pcbActual = done;
      return errno == EBADF ? ERROR_INVALID_HANDLE : ERROR_BROKEN_PIPE;
    }
    done += (ULONG)n;
  }
  if (pcbActual) *pcbActual = done;
  return NO_ERROR;
}

APIRET DosClose(HFILE hf) { return close(hf) == 0 ? NO_ERROR : ERROR_INVALID_HANDLE; }

BOOL DosWaitForInput(HFILE hf, ULONG msec) { return WaitReadable(hf, (int)msec) ? TRUE : FALSE; }

// Returns the set of WAIT_ bits that are ready, several at once if need be, or 0 when msec ran
// out. A negative hf or hfEnd is left out of the wait.
ULONG DosWaitForEvents(HFILE hf, HFILE hfEnd, ULONG msec) {
  ThreadRec* t = Self();
  CheckStop(t);
  int wakeFd;
  {
    std::lock_guard<std::mutex> lock(g_mx);
    // Made at the thread's first wait and kept in its record; the lock covers its creation, and
    // the local copy lets poll run without it.
    if (t->wakeFd < 0) t->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    wakeFd = t->wakeFd;
    if (msec != 0) ReleaseWakesLocked();
  }
  struct pollfd p[4];
  int n = 0;
  auto add = [&](int fd) {
    p[n] = {fd, POLLIN, 0};
    // A negative handle does not advance n, so the next one overwrites its slot. With hf 5, hfEnd
    // -1 and wakeFd 8, the indexes are 0, -1 and 1.
    return fd >= 0 ? n++ : -1;
  };
  int iInput = add(hf), iEnd = add(hfEnd), iWake = add(wakeFd);
  add(t->stopFd);
  int64_t due = msec == SEM_INDEFINITE_WAIT ? 0 : NowNs() + (int64_t)msec * 1000000;
  for (;;) {
    int wait = msec == SEM_INDEFINITE_WAIT
                   ? -1
                   : (int)std::max<int64_t>(0, (due - NowNs() + 999999) / 1000000);
    int rc = poll(p, (nfds_t)n, wait);
    if (rc < 0 && errno == EINTR) continue;
    CheckStop(t);
    ULONG ready = 0;
    if (rc < 0) return WAIT_INPUT;  // let the read report the fault
    if (iInput >= 0 && p[iInput].revents) ready |= WAIT_INPUT;
    if (iEnd >= 0 && p[iEnd].revents) ready |= WAIT_END;
    if (iWake >= 0 && p[iWake].revents) {
      uint64_t count;
      // Reading sets the event counter back to zero; otherwise the next wait would return at once
      // for the same wake. Several wakes before this read give a single WAIT_MESSAGE.
      ssize_t cb = read(wakeFd, &count, sizeof count);
      (void)cb;
      ready |= WAIT_MESSAGE;
    }
    if (ready || (msec != SEM_INDEFINITE_WAIT && NowNs() >= due)) return ready;
  }
}

APIRET DosQueryCurrentDir(char* pszBuf, ULONG cbBuf) {
  // The failure path below writes a terminator, which needs at least one byte.
  if (!cbBuf) return ERROR_INVALID_PARAMETER;
  if (getcwd(pszBuf, cbBuf)) return NO_ERROR;
  pszBuf[0] = '\0';
  return errno == ERANGE ? ERROR_INVALID_PARAMETER : ERROR_FILE_NOT_FOUND;
}

APIRET DosSetCurrentDir(PCSZ pszDir) {
  return chdir(pszDir) == 0 ? NO_ERROR : ERROR_FILE_NOT_FOUND;
}

BOOL DosIsDirectory(PCSZ pszPath) {
  struct stat st;
  return stat(pszPath, &st) == 0 && S_ISDIR(st.st_mode) ? TRUE : FALSE;
}

APIRET DosCreateDirPath(PCSZ pszDir, ULONG mode) {
  std::string path(pszDir);
  // Makes each parent in turn: "/a/b" gives "/a", then "/a/b". Starting at 1 keeps the leading
  // slash from yielding an empty name.
  for (size_t i = 1; i <= path.size(); i++) {
    if (i == path.size() || path[i] == '/') {
      std::string part = path.substr(0, i);
      if (mkdir(part.c_str(), (mode_t)mode) != 0 && errno != EEXIST) return ERROR_ACCESS_DENIED;
    }
  }
  // EEXIST is also what a plain file of that name gives, so the result has to be checked as a
  // directory.
  return DosIsDirectory(pszDir) ? NO_ERROR : ERROR_ACCESS_DENIED;
}

APIRET DosDelete(PCSZ pszPath) {
  if (unlink(pszPath) == 0) return NO_ERROR;
  return errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;
}

APIRET PmListDir(PCSZ pszDir, PFNDIRNAME pfn, void* pv) {
  DIR* d = opendir(pszDir);
  if (!d) return ERROR_FILE_NOT_FOUND;
  while (struct dirent* e = readdir(d)) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    // The name belongs to the directory stream and may be overwritten by the next readdir, so the
    // callback must copy it to keep it.
    pfn(e->d_name, pv);
  }
  closedir(d);
  return NO_ERROR;
}

BOOL PmQueryFileSize(PCSZ pszPath, int64_t* pcb) {
  struct stat st;
  if (stat(pszPath, &st) != 0 || S_ISDIR(st.st_mode)) return FALSE;
  *pcb = (int64_t)st.st_size;
  return TRUE;
}

// ---- Files found by name ------------------------------------------------------

namespace {

std::string DirOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

namespace pm {

// Resolves a link in the last part of the path, step by step, up to 40 looks. A name that does not
// exist counts as final, which lets OpenRegular create it. On failure errno holds the reason.
bool FollowOwnLinks(const std::string& path, std::string* pFinal) {
  std::string p = path;
  for (int i = 0; i < 40; i++) {
    struct stat st;
    if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      *pFinal = p;
      return true;
    }
    // Followed only when the link is the user's own or the directory's
    // owner's: whoever else may write into the directory cannot plant one.
    std::string dir = DirOf(p);
    struct stat stDir;
    if (st.st_uid != geteuid() && (stat(dir.c_str(), &stDir) != 0 || stDir.st_uid != st.st_uid)) {
      errno = EACCES;
      return false;
    }
    char szTarget[PATH_MAX];
    ssize_t cch = readlink(p.c_str(), szTarget, sizeof szTarget);
    if (cch < 0) continue;  // gone since: look again
    // readlink adds no terminator and cuts silently, so a completely filled buffer may be a
    // shortened target.
    if ((size_t)cch >= sizeof szTarget) {
      errno = ENAMETOOLONG;
      return false;
    }
    szTarget[cch] = '\0';
    // A relative target starts from the link's own directory: "/d/l" pointing to "t" becomes
    // "/d/t".
    p = szTarget[0] == '/' ? std::string(szTarget) : dir + "/" + szTarget;
  }
  errno = ELOOP;
  return false;
}

bool MayWrite(const std::string& path, const struct stat& st) {
  if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return false;
  // The access check lets root write whatever the mode bits say, so root also needs a write bit to
  // be set: 0444 is refused, 0644 passes.
  return geteuid() != 0 || (st.st_mode & 0222) != 0;
}

int OpenRegular(const std::string& path, int flags, struct stat* pst) {
  std::string final;
  if (!FollowOwnLinks(path, &final)) return -1;
  // Nothing but a regular file is opened at all (opening some devices does
  // something); a link put there since is not followed.
  struct stat st;
  bool fThere = lstat(final.c_str(), &st) == 0;
  if (fThere && !S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return -1;
  }
  if (fThere && (flags & O_ACCMODE) != O_RDONLY && !MayWrite(final, st)) {
    errno = EACCES;
    return -1;
  }
  // O_NONBLOCK keeps the open from hanging on a FIFO that replaced the file after the lstat, and
  // O_NOFOLLOW refuses a link put there in that time.
  int fd = open(final.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == ELOOP || errno == ENXIO) errno = EINVAL;
    return -1;
  }
  // The descriptor itself is checked again, since the name may have changed hands between lstat
  // and open. errno is set after close, which could alter it.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    errno = EINVAL;
    return -1;
  }
  if (pst) *pst = st;
  return fd;
}

}  // namespace pm

FILE* PmOpenFile(PCSZ pszPath, PCSZ pszMode) {
  if (!pszPath || !pszMode) {
    errno = EINVAL;
    return nullptr;
  }
  // Only the first character counts: "w" writes, anything else reads. O_TRUNC is not passed, so
  // the open itself never empties a file.
  bool fWrite = pszMode[0] == 'w';
  int fd = OpenRegular(pszPath, fWrite ? O_WRONLY | O_CREAT : O_RDONLY, nullptr);
  if (fd < 0) return nullptr;
  // Emptied only once it is known to be a regular file of its own.
  if (fWrite && ftruncate(fd, 0) != 0) {
    close(fd);
    return nullptr;
  }
  FILE* f = fdopen(fd, fWrite ? "w" : "r");
  // Once fdopen succeeds the stream owns the descriptor and fclose closes it; until then it must
  // be closed here.
  if (!f) close(fd);
  return f;
}
