// mirror.cc: the downloader's lines to standard output, the Console page and
// the log (engine/mirror.h).
#include "engine/mirror.h"

#include <cstring>

#include "core/ids.h"
#include "core/log.h"
#include "core/runstate.h"
#include "platform/pm.h"

namespace {

HWND ConsoleField() { return WinWindowFromID(RUNSTATE.hwndConsole.load(), ID_CONSOLE_TEXT); }

// What standard output has not taken yet. Parser threads only (one at a
// time).
char g_abStdout[CB_STDOUT];
size_t g_cbStdout = 0;

void WriteStdoutLine(const char* pch, size_t cb) {
  FlushStdout();
  if (g_cbStdout + cb + 1 > CB_STDOUT) return;
  memcpy(g_abStdout + g_cbStdout, pch, cb);
  g_abStdout[g_cbStdout + cb] = '\n';
  g_cbStdout += cb + 1;
  FlushStdout();
}

// The document goes to standard output ("-O -"): nothing else may go there.
// Parser threads only.
bool g_fStdoutIsTheDocument = false;

}  // namespace

void FlushStdout() {
  size_t ib = 0;
  while (ib < g_cbStdout) {
    ULONG cb = 0;
    if (DosWriteNoWait(1, g_abStdout + ib, (ULONG)(g_cbStdout - ib), &cb) != NO_ERROR) {
      ib = g_cbStdout;  // nothing takes it any more (closed, or a broken pipe)
      break;
    }
    if (cb == 0) break;
    ib += cb;
  }
  memmove(g_abStdout, g_abStdout + ib, g_cbStdout - ib);
  g_cbStdout -= ib;
}

void SetStdoutIsTheDocument(bool fDocument) { g_fStdoutIsTheDocument = fDocument; }

void ConsoleLine(const char* pch, size_t cb, int fLineEnd) {
  if (!g_fStdoutIsTheDocument) WriteStdoutLine(pch, cb);
  // The line and its LF in one piece: the parser's lines hold at most 254
  // bytes.
  char ab[256];
  if (fLineEnd && cb < sizeof ab) {
    memcpy(ab, pch, cb);
    ab[cb++] = '\n';
    pch = ab;
  }
  WinPostMleInsert(ConsoleField(), pch, (ULONG)cb);
  LogWrite(pch, cb);
}

void ConsoleText(const char* pch, size_t cb) {
  WinPostMleInsert(ConsoleField(), pch, (ULONG)cb);
  LogWrite(pch, cb);
}
