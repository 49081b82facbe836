// pm_nowait.cc: writes that never wait, the diagnostics' and the program's
// standard output's (DosWriteNoWait): what the other side does not take at
// once is left to the caller.

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <string>

#include "platform/msg/pm_msg_internal.h"

namespace {

// A pipe or terminal is written through a descriptor of its own, opened
// without waiting, so that O_NONBLOCK never reaches the description the
// program shares with its parent. One at a time; a handle that now names
// another file gets a new one.
struct NoWaitTwin {
  HFILE hf = -1;
  dev_t dev = 0;
  ino_t ino = 0;
  int fd = -1;  // -1: none could be opened
};
std::mutex g_twinMx;
NoWaitTwin g_twin;  // g_twinMx

int TwinOf(HFILE hf, const struct stat& st) {
  std::lock_guard<std::mutex> lock(g_twinMx);
  if (g_twin.hf == hf && g_twin.dev == st.st_dev && g_twin.ino == st.st_ino) return g_twin.fd;
  if (g_twin.fd >= 0) close(g_twin.fd);
  std::string path = "/proc/self/fd/" + std::to_string(hf);
  g_twin = {hf, st.st_dev, st.st_ino,
            open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
  return g_twin.fd;
}

// How a prepared handle is written (NOWAITOUT::kind).
enum : ULONG { kNoWaitClosed, kNoWaitSocket, kNoWaitTwin, kNoWaitPlain };

}  // namespace

void DosPrepareNoWait(HFILE hf, NOWAITOUT* pnw) {
  pnw->hf = hf;
  pnw->hfTwin = -1;
  struct stat st;
  if (fstat(hf, &st) != 0) {
    pnw->kind = kNoWaitClosed;
  } else if (S_ISSOCK(st.st_mode)) {
    pnw->kind = kNoWaitSocket;
  } else if (S_ISFIFO(st.st_mode) || (S_ISCHR(st.st_mode) && isatty(hf))) {
    pnw->kind = kNoWaitTwin;
    pnw->hfTwin = TwinOf(hf, st);
  } else {
    pnw->kind = kNoWaitPlain;  // a file: never waits
  }
}

APIRET DosWriteNoWait(HFILE hf, const void* pBuffer, ULONG cbWrite, ULONG* pcbActual) {
  NOWAITOUT nw;
  DosPrepareNoWait(hf, &nw);
  return DosWriteNoWaitPrepared(&nw, pBuffer, cbWrite, pcbActual);
}

APIRET DosWriteNoWaitPrepared(const NOWAITOUT* pnw, const void* pBuffer, ULONG cbWrite,
                              ULONG* pcbActual) {
  *pcbActual = 0;
  HFILE hf = pnw->hf;
  ssize_t n;
  if (pnw->kind == kNoWaitClosed) {
    return ERROR_INVALID_HANDLE;
  } else if (pnw->kind == kNoWaitSocket) {
    n = send(hf, pBuffer, cbWrite, MSG_DONTWAIT | MSG_NOSIGNAL);
  } else if (pnw->kind == kNoWaitTwin) {
    int fd = pnw->hfTwin;
    if (fd >= 0) {
      n = write(fd, pBuffer, cbWrite);
    } else {
      // No descriptor of its own (no reader yet, or no /proc): as much as
      // the kernel promises to take without waiting.
      struct pollfd pfd = {hf, POLLOUT, 0};
      if (poll(&pfd, 1, 0) != 1 || !(pfd.revents & (POLLOUT | POLLERR))) return NO_ERROR;
      n = write(hf, pBuffer, std::min<ULONG>(cbWrite, PIPE_BUF));
    }
  } else {
    n = write(hf, pBuffer, cbWrite);
  }
  if (n >= 0) {
    *pcbActual = (ULONG)n;
    return NO_ERROR;
  }
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return NO_ERROR;
  return errno == EBADF ? ERROR_INVALID_HANDLE : ERROR_BROKEN_PIPE;
}

