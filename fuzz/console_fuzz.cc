// The output parser on any byte stream, as the program runs it, windows and
// all: the bytes go through a real pipe, written by a thread that stands in
// for the downloader and then ends; the parser runs on a thread of its own
// with the program's own outlets, so its display operations reach the real
// Status page and its console text the real Console page, both served by the
// main thread here. Some 50 inputs a second; parser_fuzz runs the parser
// alone, without a window, thousands of times as fast.
//
// What must hold for every stream: the parser ends once the downloader has
// ended; the log holds a byte-exact copy of the stream; the Console field
// holds it too, as the field shows text (every kind of line end as one, a
// zero byte as a blank, UTF-8); nothing is out of bounds (ASan, UBSan).

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <QString>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

#include "core/ids.h"
#include "core/log.h"
#include "core/runstate.h"
#include "engine/mirror.h"
#include "engine/parser.h"
#include "fuzz/fuzzutil.h"
#include "platform/pm_qt.h"
#include "tests/support/transferstate.h"
#include "ui/resources.h"
#include "ui/statuspage.h"

namespace {

const ULONG UM_FUZZDONE = 0x1f00;  // posted to the main queue once the parser has ended

HAB g_hab = 0;
HMQ g_hmqMain = 0;
HWND g_hwndConsoleField = 0;
std::string g_logPath;

std::atomic<bool> g_fWritten{false};
BOOL WriterEnded(int* pStatus) {
  if (!g_fWritten.load()) return FALSE;
  *pStatus = 0;
  return TRUE;
}

PIPEREADER g_reader;

void ParserEntry(ULONG) {
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  // A phrase may end the session before the stream does; the program's next
  // parser (after Resume) goes on where this one stopped.
  while (!g_reader.fEnded) {
    RUNSTATE.fSessionOver = 0;
    RunParser(hab, &kParserOutlets, &g_reader, ParserInputOfThisStart());
  }
  // What the mirror gathered goes out, as the program's parser thread hands
  // it on when it ends.
  FlushMirror();
  WinDestroyMsgQueue(hmq);
  WinPostQueueMsg(g_hmqMain, UM_FUZZDONE, nullptr, nullptr);
}

// The text the Console field shows for a stream: a line end of any kind (CR
// LF, LF, CR) as one LF, a zero byte as a blank, the rest as UTF-8.
QString Shown(const uint8_t* data, size_t size) {
  std::string out;
  for (size_t i = 0; i < size; i++) {
    char c = (char)data[i];
    if (c == '\r') {
      out += '\n';
      if (i + 1 < size && data[i + 1] == '\n') i++;
    } else {
      out += c ? c : ' ';
    }
  }
  return QString::fromUtf8(out.data(), (qsizetype)out.size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // The parser writes every line to standard output too.
  int null = open("/dev/null", O_WRONLY);
  if (null >= 0) dup2(null, 1);
  char szDir[] = "/tmp/parserfuzzXXXXXX";
  if (!mkdtemp(szDir)) abort();
  g_logPath = std::string(szDir) + "/quillmrk.log";
  if (chdir(szDir) != 0) abort();
  g_hab = WinInitialize(0);
  g_hmqMain = WinCreateMsgQueue(g_hab, 0);
  RegisterResources();
  HWND hwndStatus = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, StatusPageProc, 0, DLG_STATUS, nullptr);
  RUNSTATE.hwndStatus = hwndStatus;
  RUNSTATE.szDownloadDir.Set(szDir);
  if (!hwndStatus) abort();
  // The pages go before the leak check at the end.
  atexit([] {
    WinDestroyWindow(RUNSTATE.hwndConsole.exchange(0));
    WinDestroyWindow(RUNSTATE.hwndStatus.exchange(0));
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qmtest::ResetTransferState();
  OpenLog();  // empties it
  // A fresh Console page for every stream: the field keeps a CR at the end of
  // the last one, to join it with an LF that follows.
  if (HWND hwndOld = RUNSTATE.hwndConsole.load()) WinDestroyWindow(hwndOld);
  HWND hwndConsole =
      WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, StatusPageProc, 0, DLG_CONSOLE, nullptr);
  RUNSTATE.hwndConsole = hwndConsole;
  g_hwndConsoleField = WinWindowFromID(hwndConsole, ID_CONSOLE_TEXT);
  if (!g_hwndConsoleField) abort();

  HFILE hfRead = -1, hfWrite = -1;
  DosCreatePipe(&hfRead, &hfWrite, 10);
  g_fWritten = false;
  std::thread writer([&] {
    ULONG cb;
    if (size) DosWrite(hfWrite, data, (ULONG)size, &cb);
    DosClose(hfWrite);
    g_fWritten = true;
  });
  InitPipeReader(&g_reader, hfRead, WriterEnded);
  g_reader.pfnBeforeWait = FlushMirror;  // as the program's parser thread has it
  TID tid = 0;
  DosCreateThread(&tid, ParserEntry, 0, 32768);

  // The main thread serves the parser's sends until it has ended; its console
  // text was posted before the end, so it is in by then.
  QMSG qmsg;
  for (;;) {
    WinGetMsg(g_hab, &qmsg, 0, 0, 0);
    if (qmsg.msg == UM_FUZZDONE) break;
    WinDispatchMsg(g_hab, &qmsg);
  }
  DosKillThread(tid);
  writer.join();
  DosClose(hfRead);
  CloseLog();

  std::string stream(reinterpret_cast<const char*>(data), size);
  std::string log = ReadWholeFile(g_logPath);
  if (log != stream) FailApart("console_fuzz: the log is not a copy of the stream", stream, log);
  // The field takes queued text in at most once a frame: the message loop
  // runs until it shows everything, for at most two seconds.
  QString want = Shown(data, size);
  QString shown = PmQueryMleText(g_hwndConsoleField);
  for (int i = 0; i < 200 && shown != want; i++) {
    WinStartTimer(g_hab, 0, 1, 10);
    WinGetMsg(g_hab, &qmsg, 0, 0, 0);
    WinDispatchMsg(g_hab, &qmsg);
    WinStopTimer(g_hab, 0, 1);
    shown = PmQueryMleText(g_hwndConsoleField);
  }
  if (shown != want)
    FailApart("console_fuzz: the Console field does not show the stream", want.toStdString(),
              shown.toStdString());
  return 0;
}
