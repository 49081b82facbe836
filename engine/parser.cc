// parser.cc: the output parser's loop and thread: a pass for every line the
// downloader prints until a phrase or the downloader's end ends the run, what
// the downloader's end and its exit status say, the parser thread of the
// running program with its outlets, and its stop (engine/parser.h). What a
// pass looks for is in parser_steps.cc, parser_errors.cc and
// parser_progress.cc.
#include "engine/parser.h"

#include <cstdio>
#include <cstring>

#include "core/runstate.h"
#include "core/worker.h"
#include "engine/display.h"
#include "engine/downloader.h"
#include "engine/mirror.h"
#include "engine/parser_internal.h"
#include "platform/pm.h"
#include "report/events.h"
#include "report/tasktitle.h"

using namespace parser;

namespace {

// The downloader ended with a failure that no error shown tells.
void FailByExitStatus(PARSER* p, int status) {
  snprintf(p->szMessage, sizeof p->szMessage,
           "Error->'wget exited with status %d' Download failed!", status);
  Fail(p, p->szMessage);
}

// The downloader ended and everything it printed has been read, but no phrase
// ended the run. Exit status 0 ends it like a finished transfer (shown as
// finished unless this run showed it so already, with the count as far as it
// is known); any other status is an error, unless the error it printed was
// reported.
void DownloaderEnded(PARSER* p) {
  int status = p->pr->status;
  p->fStop = 1;
  if (p->fRefusal && status != 0) {
    RefusalEndsTheRun(p);
  } else if (status == 0) {
    if (!p->pt->pfComplete->load()) {
      p->ppo->pfnShowTransferred(p->pt->pcbDone->load(), TRUE);
      p->ppo->pfnShowPercent(1, 1);
      p->pt->pfFinished->store(1);
      if (!p->in.fList) PostFinished(p);
    }
    p->pt->pfSessionOver->store(1);
  } else if (p->fErrorShown) {
    p->pt->pfSessionOver->store(1);
  } else {
    FailByExitStatus(p, status);
  }
}

// Outlives every parser thread: bytes read from the pipe and not yet handed
// out go to the next one. No pipe until the first parser starts.
PIPEREADER g_pipeReader{-1, nullptr, -1, nullptr, nullptr, {}, 0, 0, 0, 0, 0, 0, 0};

// The running downloader's end handle, for the parser thread's reader: -1
// until the first start (the workers start with the main window, just before
// it), READER_NO_CHILD after a failed start.
HFILE OpenDownloaderEnd() {
  PID pid = RUNSTATE.pidWget.load();
  if (pid < 0) return READER_NO_CHILD;
  return pid == 0 ? -1 : DosOpenChildEndHandle(pid);
}

}  // namespace

const PARSERTRANSFER kRunStateTransfer = {
    &RUNSTATE.cbDone,        &RUNSTATE.cbDoneLastTick, &RUNSTATE.cbOnDiskAtStart,
    &RUNSTATE.cbTotal,       &RUNSTATE.fInProgress,    &RUNSTATE.fComplete,
    &RUNSTATE.fSessionOver,  &RUNSTATE.fFailed,        &RUNSTATE.fFinished,
    &RUNSTATE.szUrl,         &RUNSTATE.szFile,         &RUNSTATE.szAverageRate,
};

const PARSEROUTLETS kParserOutlets = {
    SetStatusLine, ReportError, ShowUrl, ShowFile, ShowLength, ShowTransferred, ShowPercent,
    ShowRates, ConsoleLine, ConsoleText, PostStatusEvent, SetTaskTitle, &kRunStateTransfer,
};

PARSERINPUT ParserInputOf(const DOWNLOADERREQUEST& request, bool fInputFile, bool fDialogUrl,
                          bool fNamedByUrl, bool fRestartFromZero) {
  int cAddresses = request.cAddresses + (fDialogUrl ? 1 : 0);
  PARSERINPUT in;
  in.fList = request.fList || fInputFile || cAddresses > 1;
  in.fNamedByUrl = fNamedByUrl;
  in.fRestartFromZero = fRestartFromZero;
  return in;
}

PARSERINPUT ParserInputOfThisStart() {
  // A "-x" of the settings puts the files into folders named by their hosts.
  bool fNamedByUrl = RUNSTATE.request.fNamedByUrl && !DownloaderSavesWithPath();
  return ParserInputOf(RUNSTATE.request, RUNSTATE.fOptInputFile.load() != 0,
                       RUNSTATE.fDialogUrl.load() != 0, fNamedByUrl,
                       RUNSTATE.fRestartFromZero.load() != 0);
}

ParserEnd RunParser(HAB hab, const PARSEROUTLETS* ppo, PIPEREADER* pr, const PARSERINPUT& in) {
  static_assert(sizeof(PARSER) < 8192, "lives on the thread's stack");
  PARSER state;
  memset(&state, 0, sizeof state);
  PARSER* p = &state;
  p->fLengthResumes = -1;
  p->ppo = ppo;
  p->pt = ppo->pTransfer;
  p->pr = pr;
  p->pszCur = p->szLine;
  p->in = in;
  // A stop of the thread (woken in a wait for output or in a send) unwinds
  // through here: the console bytes not yet handed on and the line it has
  // begun go to the Console and the log as they stand. The next parser then
  // starts on a fresh line.
  struct BegunText {
    PARSER* p;
    ~BegunText() {
      FlushConsole(p);
      if (p->cbBegun > 0) p->ppo->pfnConsoleText(p->szLine, (size_t)p->cbBegun);
      p->cbBegun = 0;
    }
  } begun{p};
  bool fEnded = false;   // the downloader has ended and its output is read
  bool fByExit = false;  // ... before a phrase ended the run
  while (!p->fStop) {
    // The pause of a pass: a wait for output, the downloader's end or a
    // message (a quit), none when bytes are waiting.
    int output = WaitForOutput(pr, SEM_INDEFINITE_WAIT);
    QMSG qmsg;
    if (WinPeekMsg(hab, &qmsg, 0, 0, 0, PM_NOREMOVE) && qmsg.msg == WM_QUIT) return ParserEnd::Quit;
    if (output < 0) {
      DownloaderEnded(p);
      fEnded = fByExit = true;
      break;
    }
    if (output > 0) RunPass(p);
  }
  // The run is over, but the downloader may still be printing (a summary, the
  // rest of a transfer): whatever it prints still reaches the Console and the
  // log, so that it never waits on a full pipe.
  while (!fEnded) {
    int output = WaitForOutput(pr, SEM_INDEFINITE_WAIT);
    QMSG qmsg;
    if (WinPeekMsg(hab, &qmsg, 0, 0, 0, PM_NOREMOVE) && qmsg.msg == WM_QUIT) return ParserEnd::Quit;
    if (output < 0) fEnded = true;
    if (output > 0) {
      int fStopped = 0;
      p->cbLine = ReadLine(p, &fStopped);
      ppo->pfnConsoleLine(p->szLine, (size_t)p->cbLine, fStopped);
      p->cbBegun = 0;
    }
  }
  // A phrase ended the run, but the downloader's exit status has the last
  // word: a list whose failures it printed in no words the parser knows, or a
  // run that went on after its first file, failed all the same.
  if (!fByExit && pr->status != 0 && !p->fErrorShown) FailByExitStatus(p, pr->status);
  if (p->fEndsSession) p->pt->pfSessionOver->store(1);
  return fByExit ? ParserEnd::DownloaderEnded : ParserEnd::SessionOver;
}

void StopParser(TID tid) {
  if (tid) DosKillThread(tid);
  PIPEREADER* pr = &g_pipeReader;
  if (pr->hfPipe < 0) return;
  // The downloader has been stopped: what it printed and no parser read is
  // its own (the next parser starts on the next downloader's first line).
  if (pr->ibNext < pr->cbBlock) ConsoleText(pr->abBlock + pr->ibNext, pr->cbBlock - pr->ibNext);
  pr->ibNext = pr->cbBlock = 0;
  // Bounded: whatever still writes into the pipe cannot hold the caller.
  for (int i = 0; i < 16 && DosWaitForInput(pr->hfPipe, 0); i++) {
    ULONG cb = 0;
    if (DosRead(pr->hfPipe, pr->abBlock, sizeof pr->abBlock, &cb) != NO_ERROR || cb == 0) break;
    ConsoleText(pr->abBlock, cb);
  }
  FlushMirror();
}

void ParserThread(ULONG) {
  HAB hab;
  HMQ hmq;
  if (!BeginWorker(&hab, &hmq)) return;
  WinSetWindowULong(RUNSTATE.hwndConsole.load(), QWL_USER, hmq);
  // What a block read changes (texts, events, the Console) wakes the main
  // and the status-pipe thread once, when this thread waits again.
  WinDeferWakes(TRUE);
  // A new downloader: what the last one left unread in the block stays.
  g_pipeReader.hfPipe = RUNSTATE.hfPipeRead.load();
  g_pipeReader.pfnChildEnded = DownloaderEndedByItself;
  g_pipeReader.pfnBeforeWait = FlushMirror;
  g_pipeReader.fEnded = 0;
  g_pipeReader.status = 0;
  g_pipeReader.fEndIgnored = 0;
  g_pipeReader.fNoChild = 0;
  // The wait for output wakes at the downloader's end; the handle is this
  // thread's, closed however it ends.
  g_pipeReader.hfChildEnd = -1;
  g_pipeReader.pfnOpenChildEnd = OpenDownloaderEnd;
  struct EndHandle {
    ~EndHandle() {
      if (g_pipeReader.hfChildEnd >= 0) DosClose(g_pipeReader.hfChildEnd);
      g_pipeReader.hfChildEnd = -1;
    }
  } end;
  SetStdoutIsTheDocument(RUNSTATE.request.fDocumentToStdout != 0);
  // What the mirror gathered goes out however the thread ends (a stop
  // unwinds through here after the parser has handed on its begun line).
  struct Flush {
    ~Flush() { FlushMirror(); }
  } flush;
  RunParser(hab, &kParserOutlets, &g_pipeReader, ParserInputOfThisStart());
  FlushMirror();
  EndWorker(hab, hmq);
}
