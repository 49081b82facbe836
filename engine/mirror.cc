// mirror.cc: the downloader's lines to standard output, the Console page and
// the log (engine/mirror.h), gathered and handed on once per block read.
#include "engine/mirror.h"

#include <cstring>
#include <mutex>

#include "core/ids.h"
#include "core/log.h"
#include "core/runstate.h"
#include "platform/pm.h"

namespace {

HWND ConsoleField() { return WinWindowFromID(RUNSTATE.hwndConsole.load(), ID_CONSOLE_TEXT); }

// Guards what waits below. The parser thread is the one writer, but a stop
// that its own send's handler asks for lets StopParser in before that thread
// has unwound.
std::mutex g_mirrorMx;

// What standard output has not taken yet (g_mirrorMx).
char g_abStdout[CB_STDOUT];
size_t g_cbStdout = 0;
// How standard output is written, found once by every parser thread as it
// starts (g_mirrorMx).
NOWAITOUT g_stdout;
bool g_fStdoutPrepared = false;

// What goes to the Console page and the log at the next flush (g_mirrorMx).
const size_t CB_ECHO = 16384;
char g_abEcho[CB_ECHO];
size_t g_cbEcho = 0;

// The document goes to standard output ("-O -"): nothing else may go there.
// Parser threads only.
bool g_fStdoutIsTheDocument = false;

void FlushEchoLocked() {
  if (g_cbEcho == 0) return;
  WinPostMleInsert(ConsoleField(), g_abEcho, (ULONG)g_cbEcho);
  LogWrite(g_abEcho, g_cbEcho);
  g_cbEcho = 0;
}

void FlushStdoutLocked() {
  if (g_cbStdout == 0) return;
  if (!g_fStdoutPrepared) {
    DosPrepareNoWait(1, &g_stdout);
    g_fStdoutPrepared = true;
  }
  size_t ib = 0;
  while (ib < g_cbStdout) {
    ULONG cb = 0;
    if (DosWriteNoWaitPrepared(&g_stdout, g_abStdout + ib, (ULONG)(g_cbStdout - ib), &cb) !=
        NO_ERROR) {
      ib = g_cbStdout;  // nothing takes it any more (closed, or a broken pipe)
      break;
    }
    if (cb == 0) break;
    ib += cb;
  }
  memmove(g_abStdout, g_abStdout + ib, g_cbStdout - ib);
  g_cbStdout -= ib;
}

// Bytes for the Console page and the log, behind those gathered before.
void EchoLocked(const char* pch, size_t cb) {
  if (g_cbEcho + cb > CB_ECHO) FlushEchoLocked();
  if (cb > CB_ECHO) {
    WinPostMleInsert(ConsoleField(), pch, (ULONG)cb);
    LogWrite(pch, cb);
    return;
  }
  memcpy(g_abEcho + g_cbEcho, pch, cb);
  g_cbEcho += cb;
}

void StdoutLineLocked(const char* pch, size_t cb) {
  if (g_cbStdout + cb + 1 > CB_STDOUT) FlushStdoutLocked();
  if (g_cbStdout + cb + 1 > CB_STDOUT) return;  // standard output does not take it
  memcpy(g_abStdout + g_cbStdout, pch, cb);
  g_abStdout[g_cbStdout + cb] = '\n';
  g_cbStdout += cb + 1;
}

}  // namespace

void FlushStdout() {
  std::lock_guard<std::mutex> lock(g_mirrorMx);
  FlushStdoutLocked();
}

void FlushMirror() {
  std::lock_guard<std::mutex> lock(g_mirrorMx);
  FlushEchoLocked();
  FlushStdoutLocked();
}

void SetStdoutIsTheDocument(bool fDocument) {
  g_fStdoutIsTheDocument = fDocument;
  std::lock_guard<std::mutex> lock(g_mirrorMx);
  DosPrepareNoWait(1, &g_stdout);
  g_fStdoutPrepared = true;
}

void ConsoleLine(const char* pch, size_t cb, int fLineEnd) {
  std::lock_guard<std::mutex> lock(g_mirrorMx);
  if (!g_fStdoutIsTheDocument) StdoutLineLocked(pch, cb);
  EchoLocked(pch, cb);
  if (fLineEnd) EchoLocked("\n", 1);
}

void ConsoleText(const char* pch, size_t cb) {
  std::lock_guard<std::mutex> lock(g_mirrorMx);
  EchoLocked(pch, cb);
}
