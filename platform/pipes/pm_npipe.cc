// pm_npipe.cc: named pipes as Unix domain sockets of type SOCK_SEQPACKET in a
// directory private to the user. Every call here returns at once; none of
// them waits, so they need no stop handling.
//
// This file uses pm.h alone (no Qt, no other file of the layer), so small
// tools outside the program can build it in to find a pipe's socket.

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "platform/pm.h"

namespace {

const char kPipePrefix[] = "\\PIPE\\";

struct NPipe {
  int fdListen = -1;
  int fdClient = -1;
  int fdClaim = -1;  // the lock on the name, held while the pipe lives
  std::string path;
  dev_t dev = 0;  // the socket file this pipe bound, so that closing removes
  ino_t ino = 0;  // only its own
};

std::mutex g_npipeMx;
std::map<HPIPE, NPipe> g_npipes;  // g_npipeMx
HPIPE g_nextHpipe = 1;            // g_npipeMx

// The files of the open pipes for PmRemovePipeFiles, which a signal handler
// may call and which so takes no lock: a slot is filled and then marked used
// when a pipe is made, and marked free before the pipe is closed, both under
// g_npipeMx.
struct LivePipe {
  std::atomic<bool> fUsed{false};
  char szPath[sizeof(((struct sockaddr_un*)nullptr)->sun_path)];
  char szLock[sizeof(((struct sockaddr_un*)nullptr)->sun_path) + 8];
  dev_t dev;
  ino_t ino;
  int fdClaim;
};
LivePipe g_livePipes[8];
static_assert(std::atomic<bool>::is_always_lock_free, "read inside a signal handler");

void RecordLivePipeLocked(const NPipe& p) {
  for (LivePipe& l : g_livePipes) {
    if (l.fUsed.load()) continue;
    snprintf(l.szPath, sizeof l.szPath, "%s", p.path.c_str());
    snprintf(l.szLock, sizeof l.szLock, "%s.lock", p.path.c_str());
    l.dev = p.dev;
    l.ino = p.ino;
    l.fdClaim = p.fdClaim;
    l.fUsed.store(true);
    return;
  }
}

void ForgetLivePipeLocked(const NPipe& p) {
  for (LivePipe& l : g_livePipes)
    if (l.fUsed.load() && p.path == l.szPath) l.fUsed.store(false);
}

// The directory that holds PIPE/, and whether it is the fallback under /tmp
// (which anybody could have made before us).
std::string BaseDir(bool* pfFallback) {
  const char* pszRuntime = getenv("XDG_RUNTIME_DIR");
  if (pszRuntime && pszRuntime[0] == '/') {
    *pfFallback = false;
    return pszRuntime;
  }
  *pfFallback = true;
  return "/tmp/quillmark-" + std::to_string((unsigned long)getuid());
}

bool FillAddress(const std::string& path, struct sockaddr_un* psun) {
  memset(psun, 0, sizeof *psun);
  psun->sun_family = AF_UNIX;
  if (path.size() >= sizeof psun->sun_path) return false;
  memcpy(psun->sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Whether a server still listens on the socket file at the address.
bool SocketIsLive(const struct sockaddr_un& sun) {
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return true;  // cannot tell: leave it alone
  int rc = connect(fd, (const struct sockaddr*)&sun, sizeof sun);
  int err = errno;
  close(fd);
  // Only a refused connection shows that nobody is behind the file any more.
  return !(rc != 0 && err == ECONNREFUSED);
}

// Claims the pipe's name for this process in one step: a lock on the file
// path + ".lock" beside the socket, held until the pipe is closed. The file
// descriptor, or -1 with rc set: ERROR_PIPE_BUSY while another pipe holds the
// name, ERROR_ACCESS_DENIED when the file cannot be made.
int ClaimName(const std::string& path, APIRET* pRc) {
  std::string lock = path + ".lock";
  for (int attempt = 0; attempt < 8; attempt++) {
    int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
      *pRc = ERROR_ACCESS_DENIED;
      return -1;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      *pRc = errno == EWOULDBLOCK ? ERROR_PIPE_BUSY : ERROR_ACCESS_DENIED;
      close(fd);
      return -1;
    }
    // The holder before may have removed the file as it let go: the claim
    // counts only on the file that is there now.
    struct stat st, stNow;
    if (fstat(fd, &st) == 0 && lstat(lock.c_str(), &stNow) == 0 && st.st_dev == stNow.st_dev &&
        st.st_ino == stNow.st_ino)
      return fd;
    close(fd);
  }
  *pRc = ERROR_PIPE_BUSY;
  return -1;
}

// Lets the claim go; the lock file goes first, while it is still held.
void ReleaseName(const std::string& path, int fdClaim) {
  if (fdClaim < 0) return;
  std::string lock = path + ".lock";
  struct stat st, stNow;
  if (fstat(fdClaim, &st) == 0 && lstat(lock.c_str(), &stNow) == 0 && st.st_dev == stNow.st_dev &&
      st.st_ino == stNow.st_ino)
    unlink(lock.c_str());
  close(fdClaim);
}

NPipe* FindLocked(HPIPE hpipe) {
  auto it = g_npipes.find(hpipe);
  return it == g_npipes.end() ? nullptr : &it->second;
}

void DropClient(NPipe* p) {
  if (p->fdClient >= 0) close(p->fdClient);
  p->fdClient = -1;
}

}  // namespace

BOOL PmIsPipeNamePart(PCSZ pszPart) {
  return pszPart && *pszPart && strcmp(pszPart, ".") != 0 && strcmp(pszPart, "..") != 0 &&
         !strchr(pszPart, '/');
}

APIRET DosQueryNPipePath(PCSZ pszName, char* pszPath, ULONG cbPath) {
  size_t cchPrefix = sizeof kPipePrefix - 1;
  if (!pszName || strncasecmp(pszName, kPipePrefix, cchPrefix) != 0) return ERROR_INVALID_NAME;
  const char* pszLast = pszName + cchPrefix;
  if (!PmIsPipeNamePart(pszLast)) return ERROR_INVALID_NAME;
  bool fFallback;
  std::string path = BaseDir(&fFallback) + "/PIPE/" + pszLast;
  struct sockaddr_un sun;
  if (!FillAddress(path, &sun) || path.size() >= cbPath) return ERROR_FILENAME_EXCED_RANGE;
  memcpy(pszPath, path.c_str(), path.size() + 1);
  return NO_ERROR;
}

BOOL DosIsPrivateDir(PCSZ pszPath) {
  struct stat st;
  if (lstat(pszPath, &st) != 0 || !S_ISDIR(st.st_mode)) return FALSE;
  return st.st_uid == getuid() && (st.st_mode & 077) == 0 ? TRUE : FALSE;
}

namespace {

// Why a directory cannot hold the pipes: "" when it can (it is there, or made,
// a directory, not a link, the user's own and, for the fallback under /tmp,
// closed to others).
std::string DirectoryRefusal(const std::string& dir, bool fPrivate) {
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return "cannot make " + dir + ": " + strerror(errno);
  struct stat st;
  if (lstat(dir.c_str(), &st) != 0) return dir + ": " + strerror(errno);
  if (S_ISLNK(st.st_mode)) return dir + " is a symbolic link";
  if (!S_ISDIR(st.st_mode)) return dir + " is not a directory";
  if (st.st_uid != getuid()) return dir + " is another user's directory";
  if (fPrivate && (st.st_mode & 077)) return dir + " is open to other users";
  return "";
}

APIRET Refuse(APIRET rc, const std::string& why, char* pszWhy, ULONG cbWhy) {
  if (pszWhy && cbWhy) PmCopyText(pszWhy, cbWhy, why.c_str());
  return rc;
}

}  // namespace

APIRET DosCreateNPipe(PCSZ pszName, HPIPE* phpipe) {
  return DosCreateNPipeWhy(pszName, phpipe, nullptr, 0);
}

APIRET DosCreateNPipeWhy(PCSZ pszName, HPIPE* phpipe, char* pszWhy, ULONG cbWhy) {
  *phpipe = 0;
  if (pszWhy && cbWhy) pszWhy[0] = '\0';
  char szPath[sizeof(((struct sockaddr_un*)nullptr)->sun_path)];
  APIRET rc = DosQueryNPipePath(pszName, szPath, sizeof szPath);
  bool fFallback;
  std::string base = BaseDir(&fFallback);
  if (rc == ERROR_FILENAME_EXCED_RANGE)
    return Refuse(
        rc,
        "the path of " + std::string(pszName) + " in " + base + "/PIPE is too long for a socket",
        pszWhy, cbWhy);
  if (rc != NO_ERROR)
    return Refuse(rc,
                  "the name " + std::string(pszName ? pszName : "") +
                      " may hold no \"/\" and may not be \".\" or \"..\"",
                  pszWhy, cbWhy);

  // Under /tmp the directory may have been made by someone else, or opened up;
  // XDG_RUNTIME_DIR is the user's own by the desktop's rule.
  std::string why;
  struct stat stBase;
  if (fFallback)
    why = DirectoryRefusal(base, true);
  else if (mkdir(base.c_str(), 0700) != 0 && errno != EEXIST)
    why = "cannot make " + base + ": " + strerror(errno);
  else if (stat(base.c_str(), &stBase) != 0 || !S_ISDIR(stBase.st_mode))
    why = base + " is not a directory";
  if (why.empty()) why = DirectoryRefusal(base + "/PIPE", false);
  if (!why.empty()) return Refuse(ERROR_ACCESS_DENIED, why, pszWhy, cbWhy);

  // Whoever holds the name serves it; a socket file found at the path after
  // the claim is left from a run that has ended (unless a server that claims
  // no name still listens there).
  int fdClaim = ClaimName(szPath, &rc);
  if (fdClaim < 0) {
    int err = errno;
    return Refuse(rc,
                  rc == ERROR_PIPE_BUSY
                      ? std::string(szPath) + " is served by another run of the program"
                      : std::string(szPath) + ".lock: " + strerror(err),
                  pszWhy, cbWhy);
  }
  struct sockaddr_un sun;
  FillAddress(szPath, &sun);
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    int err = errno;
    ReleaseName(szPath, fdClaim);
    return Refuse(ERROR_NOT_ENOUGH_MEMORY, std::string("no socket: ") + strerror(err), pszWhy,
                  cbWhy);
  }
  // The file takes its mode from the socket at bind time; set again below.
  fchmod(fd, 0600);
  int rcBind = bind(fd, (const struct sockaddr*)&sun, sizeof sun);
  if (rcBind != 0 && errno == EADDRINUSE) {
    struct stat st;
    if (lstat(szPath, &st) != 0 || !S_ISSOCK(st.st_mode)) {
      close(fd);
      ReleaseName(szPath, fdClaim);
      return Refuse(ERROR_ACCESS_DENIED,
                    std::string(szPath) + (S_ISLNK(st.st_mode) ? " is a symbolic link"
                                                               : " is there and is no socket"),
                    pszWhy, cbWhy);
    }
    if (SocketIsLive(sun)) {
      close(fd);
      ReleaseName(szPath, fdClaim);
      return Refuse(ERROR_PIPE_BUSY,
                    std::string(szPath) + (st.st_uid != getuid() ? " is served by another user"
                                                                 : " is served by another program"),
                    pszWhy, cbWhy);
    }
    unlink(szPath);  // left by a run that has ended
    rcBind = bind(fd, (const struct sockaddr*)&sun, sizeof sun);
  }
  if (rcBind != 0) {
    int err = errno;
    close(fd);
    ReleaseName(szPath, fdClaim);
    return Refuse(err == EADDRINUSE ? ERROR_PIPE_BUSY : ERROR_ACCESS_DENIED,
                  std::string(szPath) + ": " + strerror(err), pszWhy, cbWhy);
  }
  struct stat st;
  if (chmod(szPath, 0600) != 0 || lstat(szPath, &st) != 0 || listen(fd, 8) != 0) {
    int err = errno;
    unlink(szPath);
    close(fd);
    ReleaseName(szPath, fdClaim);
    return Refuse(ERROR_ACCESS_DENIED, std::string(szPath) + ": " + strerror(err), pszWhy, cbWhy);
  }

  std::lock_guard<std::mutex> lock(g_npipeMx);
  HPIPE hpipe = g_nextHpipe++;
  NPipe& p = g_npipes[hpipe];
  p.fdListen = fd;
  p.fdClaim = fdClaim;
  p.path = szPath;
  p.dev = st.st_dev;
  p.ino = st.st_ino;
  RecordLivePipeLocked(p);
  *phpipe = hpipe;
  return NO_ERROR;
}

APIRET DosConnectNPipe(HPIPE hpipe) {
  std::lock_guard<std::mutex> lock(g_npipeMx);
  NPipe* p = FindLocked(hpipe);
  if (!p) return ERROR_INVALID_HANDLE;
  if (p->fdClient >= 0) return NO_ERROR;
  int fd = accept4(p->fdListen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd >= 0) {
    p->fdClient = fd;
    return NO_ERROR;
  }
  switch (errno) {
    case EAGAIN:
    case EINTR:
    case ECONNABORTED:
    case EPROTO:
    // Out of descriptors or memory for now: nobody is taken, try again later.
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
      return ERROR_PIPE_NOT_CONNECTED;
    default:
      return ERROR_BAD_PIPE;
  }
}

APIRET DosPeekNPipe(HPIPE hpipe, ULONG* pulState) {
  std::lock_guard<std::mutex> lock(g_npipeMx);
  NPipe* p = FindLocked(hpipe);
  if (!p) {
    *pulState = NP_STATE_DISCONNECTED;
    return ERROR_INVALID_HANDLE;
  }
  if (p->fdClient < 0) {
    *pulState = NP_STATE_LISTENING;
    return NO_ERROR;
  }
  struct pollfd pfd = {p->fdClient, 0, 0};
  int rc;
  do {
    rc = poll(&pfd, 1, 0);
  } while (rc < 0 && errno == EINTR);
  *pulState = rc > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) ? NP_STATE_CLOSING
                                                                       : NP_STATE_CONNECTED;
  return NO_ERROR;
}

APIRET DosWriteNPipe(HPIPE hpipe, const void* pBuffer, ULONG cb, ULONG* pcbActual) {
  if (pcbActual) *pcbActual = 0;
  // A message without bytes would read like the end of the pipe.
  if (cb == 0) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::mutex> lock(g_npipeMx);
  NPipe* p = FindLocked(hpipe);
  if (!p) return ERROR_INVALID_HANDLE;
  if (p->fdClient < 0) return ERROR_PIPE_NOT_CONNECTED;
  ssize_t n;
  do {
    n = send(p->fdClient, pBuffer, cb, MSG_DONTWAIT | MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  if (n >= 0) {
    if (pcbActual) *pcbActual = (ULONG)n;
    return NO_ERROR;
  }
  if (errno == EAGAIN || errno == ENOBUFS || errno == ENOMEM) return ERROR_PIPE_BUSY;
  return ERROR_BROKEN_PIPE;
}

APIRET DosDisConnectNPipe(HPIPE hpipe) {
  std::lock_guard<std::mutex> lock(g_npipeMx);
  NPipe* p = FindLocked(hpipe);
  if (!p) return ERROR_INVALID_HANDLE;
  DropClient(p);
  return NO_ERROR;
}

APIRET DosCloseNPipe(HPIPE hpipe) {
  std::lock_guard<std::mutex> lock(g_npipeMx);
  NPipe* p = FindLocked(hpipe);
  if (!p) return ERROR_INVALID_HANDLE;
  ForgetLivePipeLocked(*p);
  struct stat st;
  if (lstat(p->path.c_str(), &st) == 0 && st.st_dev == p->dev && st.st_ino == p->ino)
    unlink(p->path.c_str());
  DropClient(p);
  close(p->fdListen);
  ReleaseName(p->path, p->fdClaim);
  g_npipes.erase(hpipe);
  return NO_ERROR;
}

void PmRemovePipeFiles() {
  int saved = errno;
  for (LivePipe& l : g_livePipes) {
    if (!l.fUsed.load()) continue;
    // Only the files of our own: the socket this pipe bound, the lock file
    // this claim holds.
    struct stat st, stClaim;
    if (lstat(l.szPath, &st) == 0 && st.st_dev == l.dev && st.st_ino == l.ino) unlink(l.szPath);
    if (fstat(l.fdClaim, &stClaim) == 0 && lstat(l.szLock, &st) == 0 &&
        st.st_dev == stClaim.st_dev && st.st_ino == stClaim.st_ino)
      unlink(l.szLock);
  }
  errno = saved;
}

APIRET PmClaimFile(PCSZ pszPath, HFILE* phfClaim) {
  APIRET rc = NO_ERROR;
  int fd = ClaimName(pszPath, &rc);
  *phfClaim = fd;
  return fd < 0 ? rc : NO_ERROR;
}

void PmReleaseClaim(PCSZ pszPath, HFILE hfClaim) { ReleaseName(pszPath, hfClaim); }
