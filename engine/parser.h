// parser.h: the output parser, the thread that turns what the downloader
// prints on its standard error into run state. It reads the output pipe
// (RUNSTATE.hfPipeRead) line by line, mirrors every line to the Console page,
// standard output and the log, and looks in each line for the phrases of a
// retrieval: the URL line, the file line, the connection, the FTP commands,
// the HTTP request, the length, the progress dots, the final rate line, the
// error messages and the end of a URL-list run. A downloader that ends without
// such a phrase ends the session by its exit status.
//
// Its files: the byte source (engine/pipereader.h), where the running
// program's lines go (engine/mirror.h), the blanking of what the downloader
// echoes (engine/echoes.h); the loop and the thread (parser.cc), the phrase
// steps (parser_steps.cc), the error phrases (parser_errors.cc) and the
// progress phase (parser_progress.cc), which share engine/parser_internal.h.
//
// The recognition reaches windows only through the outlets below, and the
// run state only through the transfer record they carry, so it runs on any
// byte stream: ParserThread gives it the display operations, the Console page
// and RUNSTATE's counters and flags; tests give it recorders, a pipe and a
// record of their own. Started by StartWorkers; publishes its queue in window word 0 of
// RUNSTATE.hwndConsole, where StopWorkers posts WM_QUIT.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/runstate.h"
#include "engine/pipereader.h"
#include "platform/pm.h"
#include "report/tasktitle.h"

// Where the parser reports a transfer's outcome: its counters and flags,
// and the texts the display operations keep, which it reads back (the URL,
// the file, the average rate). The running program's record points at those
// of RUNSTATE, which the clock and shut-down read; a test points at a record
// of its own. The parser's thread writes them while it runs (the clock also
// writes cbDoneLastTick and the average rate, as RUNSTATE says); the parser
// takes the record at its start and keeps it, so that a progress byte costs
// one store.
struct PARSERTRANSFER {
  std::atomic<int64_t>* pcbDone;
  std::atomic<int64_t>* pcbDoneLastTick;
  std::atomic<int64_t>* pcbOnDiskAtStart;
  std::atomic<int64_t>* pcbTotal;  // read: the display's ShowLength writes it
  FLAG* pfInProgress;
  FLAG* pfComplete;
  FLAG* pfSessionOver;
  FLAG* pfFailed;
  FLAG* pfFinished;
  decltype(RUNSTATE_T::szUrl)* pszUrl;                // read back
  decltype(RUNSTATE_T::szFile)* pszFile;              // read back
  decltype(RUNSTATE_T::szAverageRate)* pszAverageRate;  // read back
};

// The transfer record of the running program: RUNSTATE's fields.
extern const PARSERTRANSFER kRunStateTransfer;

struct PARSEROUTLETS {
  // The display operations (engine/display.h).
  void (*pfnSetStatusLine)(const char* pszText);
  void (*pfnReportError)(const char* pszMessage);
  void (*pfnShowUrl)(const char* pszUrl);
  void (*pfnShowFile)(const char* pszName);
  void (*pfnShowLength)(const char* pszLength);
  void (*pfnShowTransferred)(int64_t cbDone, int fFinished);
  void (*pfnShowPercent)(int64_t total, int64_t done);
  void (*pfnShowRates)(double current, double average);
  // The console sink. A line read outside the progress phase, without the LF
  // that ended it (fLineEnd: it ended with one): to standard output as
  // "%s\n", to the Console page and the log with its LF. Bytes of the
  // progress phase, as they came: to the Console page and the log.
  void (*pfnConsoleLine)(const char* pch, size_t cb, int fLineEnd);
  void (*pfnConsoleText)(const char* pch, size_t cb);
  // The event post (report/events.h).
  void (*pfnPostEvent)(ULONG qmsg, const char* pszText);
  // The task-list title (report/tasktitle.h).
  void (*pfnSetTaskTitle)(TaskTitle mode, const char* pszFile, int percent);
  // The transfer's outcome (PARSERTRANSFER).
  const PARSERTRANSFER* pTransfer;
};

// The outlets of the running program.
extern const PARSEROUTLETS kParserOutlets;

// What the parser follows of one start of the downloader, decided before the
// start: from what the command line asked of it (RUNSTATE.request, read once
// by core/cmdline.h), the URL dialog's choices and the start's own. RunParser
// reads no other input of the run state.
struct PARSERINPUT {
  // More than one file, followed like a list: what the command line asked
  // for, "-i" from the URL dialog, or the dialog's address beside those of
  // the command line.
  bool fList;
  // Every file is named by its URL alone: the command line's request, and no
  // "-x" of the settings.
  bool fNamedByUrl;
  // This start fetches from zero (start-up, ReTransfer): every URL line
  // starts the counts over.
  bool fRestartFromZero;
};
// The input for a start: what the command line asked (request), whether the
// URL dialog asked for "-i" (fInputFile) or gave an address of its own
// (fDialogUrl), and the start's own choices. Pure; any thread.
PARSERINPUT ParserInputOf(const DOWNLOADERREQUEST& request, bool fInputFile, bool fDialogUrl,
                          bool fNamedByUrl, bool fRestartFromZero);
// The input of the start under way, from the run state; the parser thread
// takes it as it starts. Any thread, once the downloader has been started.
PARSERINPUT ParserInputOfThisStart();

// Why RunParser returned. After a phrase ended the run the parser goes on
// reading (to the Console and the log only) until the downloader has ended.
enum class ParserEnd {
  SessionOver,      // a phrase or an error ended the run
  Quit,             // WM_QUIT was found in the calling thread's queue
  DownloaderEnded,  // the downloader ended before any phrase ended the run
};

// The recognition loop on the calling thread, which has a message queue
// (hab): one line per pass from the reader pr, until the run is over or
// WM_QUIT comes; what it follows of the start is in.
ParserEnd RunParser(HAB hab, const PARSEROUTLETS* ppo, PIPEREADER* pr, const PARSERINPUT& in);

// The thread entry; param unused.
void ParserThread(ULONG param);

// Stops the parser thread tid (0: none runs) and joins it; then writes what
// the downloader printed and no parser has read to the Console page and the
// log, as it stands and without waiting, so that the next parser starts on
// the next downloader's output. Main thread, once the downloader is stopped.
void StopParser(TID tid);
