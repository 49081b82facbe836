// pm_ends.cc: the ends the program does not choose (PmGuardEnds): the loss of
// the window system's connection, which the message room hears from Qt, and
// a fatal signal. Either way the children are killed and the pipes' files
// removed first.

#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <atomic>

#include "platform/files/pm_files_internal.h"

using namespace pm;

namespace {

// The ends the program does not choose (PmGuardEnds).
std::atomic<void (*)()> g_pfnOnDisplayLost{nullptr};  // the program's
std::atomic<ULONG> g_ulDisplayLostCode{0};
std::atomic<bool> g_fEnding{false};  // the first of the ends below has begun
std::atomic<int> g_crashLogFd{-1};
static_assert(std::atomic<int>::is_always_lock_free, "read inside a signal handler");

void EndAfterDisplayLoss() {
  void (*pfn)() = g_pfnOnDisplayLost.load();
  if (!pfn) return;
  // Another thread that found it too waits for the end the first one makes.
  if (g_fEnding.exchange(true)) {
    for (;;) pause();
  }
  PmKillChildren();
  PmRemovePipeFiles();
  pfn();
  fflush(nullptr);
  _exit((int)g_ulDisplayLostCode.load());
}

const int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT};
struct sigaction g_fatalBefore[sizeof kFatalSignals / sizeof kFatalSignals[0]];

// Async-signal-safe: system calls and the lock-free tables of the layer only.
extern "C" void OnFatalSignal(int sig, siginfo_t* info, void*) {
  if (!g_fEnding.exchange(true)) {
    PmKillChildren();
    PmRemovePipeFiles();
    int fd = g_crashLogFd.load();
    if (fd >= 0) {
      char sz[64] = "\nthe program ended on a fatal signal: SIG";
      size_t n = strlen(sz);
      const char* pszName = sigabbrev_np(sig);
      for (const char* pch = pszName ? pszName : "?"; *pch && n < sizeof sz - 5; pch++)
        sz[n++] = *pch;
      sz[n++] = '\n';
      ssize_t w = write(fd, sz, n);
      (void)w;
    }
  }
  // Then as it would have gone without us: the handler before (a sanitizer's
  // report) or the default end with its core.
  for (size_t i = 0; i < sizeof kFatalSignals / sizeof kFatalSignals[0]; i++)
    if (kFatalSignals[i] == sig) sigaction(sig, &g_fatalBefore[i], nullptr);
  // A fault comes back when the instruction runs again; a signal that was
  // sent is sent again, to be taken when this handler returns.
  if (!info || info->si_code <= 0) raise(sig);
}

}  // namespace

void PmGuardEnds(void (*pfnDisplayLost)(), ULONG ulDisplayLostCode) {
  g_ulDisplayLostCode.store(ulDisplayLostCode);
  g_pfnOnDisplayLost.store(pfnDisplayLost);
  g_pfnDisplayLost.store(EndAfterDisplayLoss);
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_sigaction = OnFatalSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_SIGINFO;
  for (size_t i = 0; i < sizeof kFatalSignals / sizeof kFatalSignals[0]; i++)
    sigaction(kFatalSignals[i], &sa, &g_fatalBefore[i]);
}

void PmSetCrashLog(FILE* pfile) { g_crashLogFd.store(pfile ? fileno(pfile) : -1); }

