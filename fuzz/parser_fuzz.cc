// The output parser on any byte stream, without a window: the bytes go
// through a plain pipe, written whole and closed before the parser reads it
// (the downloader has ended), and the parser runs on this thread, session
// after session, until it has read everything. Its console outlets record;
// the display operations run as in the program, on no Status page, so the
// run state the parser reads back (the URL, the file, the rates) is kept.
//
// What must hold for every stream: the parser ends; the console holds a
// byte-exact copy of the stream (each line with its LF, the progress bytes
// as they came); nothing is out of bounds (ASan, UBSan). The same parser with
// its windows is console_fuzz.

#include <stdlib.h>

#include <cstdint>
#include <string>

#include "core/runstate.h"
#include "engine/display.h"
#include "engine/parser.h"
#include "fuzz/fuzzutil.h"
#include "report/events.h"
#include "report/tasktitle.h"
#include "tests/support/transferstate.h"

namespace {

HAB g_hab = 0;
std::string g_console;  // what reached the console outlets

void RecordLine(const char* pch, size_t cb, int fLineEnd) {
  g_console.append(pch, cb);
  if (fLineEnd) g_console += '\n';
}

void RecordText(const char* pch, size_t cb) { g_console.append(pch, cb); }

const PARSEROUTLETS kOutlets = {
    SetStatusLine, ReportError, ShowUrl,    ShowFile,   ShowLength,      ShowTransferred,
    ShowPercent,   ShowRates,   RecordLine, RecordText, PostStatusEvent, SetTaskTitle,
    &kRunStateTransfer,
};

// Asked only once the pipe is empty: everything was written before the
// parser started, so an empty pipe is the downloader's end.
BOOL EndsWhenEmpty(int* pStatus) {
  *pStatus = 0;
  return TRUE;
}

PIPEREADER g_reader;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  g_hab = WinInitialize(0);
  WinCreateMsgQueue(g_hab, 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The pipe holds the whole stream (the kernel allows pipes of up to 1 MiB).
  if (size > (1 << 20)) return -1;
  qmtest::ResetTransferState();
  g_console.clear();
  HFILE hfRead = -1, hfWrite = -1;
  DosCreatePipe(&hfRead, &hfWrite, (ULONG)(size ? size : 1));
  ULONG cb = 0;
  if (size && (DosWrite(hfWrite, data, (ULONG)size, &cb) != NO_ERROR || cb != size)) abort();
  DosClose(hfWrite);
  InitPipeReader(&g_reader, hfRead, EndsWhenEmpty);
  // A phrase may end the session before the stream does; the program's next
  // parser (after Resume) goes on where this one stopped.
  while (!g_reader.fEnded) {
    RUNSTATE.fSessionOver = 0;
    RunParser(g_hab, &kOutlets, &g_reader, ParserInputOfThisStart());
  }
  DosClose(hfRead);

  std::string stream(reinterpret_cast<const char*>(data), size);
  if (g_console != stream)
    FailApart("parser_fuzz: the console is no copy of the stream", stream, g_console);
  return 0;
}
