// parserrun.h: the output parser on a byte stream, through recording
// outlets, for the tests of the parser's files: Parse writes the bytes into a
// real pipe from a writer that then "ends" with an exit status, runs
// RunParser on this thread until it stops, and leaves in g_rec every outlet
// call as a line ("url:http://a/x", "event:CONNECTED:OK "), what reached the
// Console page and what went to standard output. Header only, like
// transferstate.h: it knows the engine, which the parser's tests link.
#pragma once

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/cmdline.h"
#include "core/runstate.h"
#include "engine/display.h"
#include "engine/parser.h"
#include "platform/pm.h"
#include "report/events.h"
#include "report/eventtable.h"
#include "tests/support/testutil.h"
#include "tests/support/transferstate.h"

namespace qmtest {

using Calls = std::vector<std::string>;

struct Recording {
  Calls calls;          // every outlet call but the console's, in order
  std::string console;  // what reached the Console page (and the log)
  std::string out;      // what went to standard output
};
inline Recording g_rec;

// Set: the clock takes its second tick just as a length line is read.
inline bool g_fTickAtLength = false;
// At least 0: the run is a restart after Pause or Reconnect, with this count
// from before.
inline int64_t g_cbRestartedAt = -1;
// The count when the last file line was read (for today's HTTP inside the
// progress phase, before its first dot).
inline int64_t g_cbDoneAtFile = -1;

// The test's own transfer record, where the parser reports its outcome: a
// new one for every run, so that no run sees what the one before left. This
// thread only (the parser runs on it).
struct TransferRecord {
  std::atomic<int64_t> cbDone{0};
  std::atomic<int64_t> cbDoneLastTick{0};
  std::atomic<int64_t> cbOnDiskAtStart{0};
  std::atomic<int64_t> cbTotal{0};
  FLAG fInProgress{0};
  FLAG fComplete{0};
  FLAG fSessionOver{0};
  FLAG fFailed{0};
  FLAG fFinished{0};
  decltype(RUNSTATE_T::szUrl) szUrl;
  decltype(RUNSTATE_T::szFile) szFile;
  decltype(RUNSTATE_T::szAverageRate) szAverageRate;
};
inline TransferRecord g_run;
inline const PARSERTRANSFER g_transfer = {
    &g_run.cbDone,       &g_run.cbDoneLastTick, &g_run.cbOnDiskAtStart,
    &g_run.cbTotal,      &g_run.fInProgress,    &g_run.fComplete,
    &g_run.fSessionOver, &g_run.fFailed,        &g_run.fFinished,
    &g_run.szUrl,        &g_run.szFile,         &g_run.szAverageRate,
};

// A new record for the next run, in the same place.
inline void NewTransferRecord() {
  std::destroy_at(&g_run);
  std::construct_at(&g_run);
}

// The recorders keep in the test's record what the real operations keep in
// RUNSTATE (the parser reads the URL, the file, the length and the average
// rate back): each calls the real operation, which sets its field of
// RUNSTATE, and takes that field's new value; with no Status page and no
// status pipe the real operations touch nothing else.
inline const PARSEROUTLETS kRecorder = {
    [](const char* psz) { RecordCall(&g_rec.calls, "status:%s", psz); },
    // A failure is recorded before its report, which waits for the main
    // window (a close at that moment stops the parser inside the wait).
    [](const char* psz) {
      RecordCall(&g_rec.calls, g_run.fFailed.load() ? "error:%s" : "unrecorded error:%s", psz);
    },
    [](const char* psz) {
      RecordCall(&g_rec.calls, "url:%s", psz);
      ShowUrl(psz);
      char sz[decltype(RUNSTATE_T::szUrl)::kCapacity];
      RUNSTATE.szUrl.Get(sz, sizeof sz);
      g_run.szUrl.Set(sz);
    },
    [](const char* psz) {
      RecordCall(&g_rec.calls, "file:%s", psz);
      ShowFile(psz);
      char sz[decltype(RUNSTATE_T::szFile)::kCapacity];
      RUNSTATE.szFile.Get(sz, sizeof sz);
      g_run.szFile.Set(sz);
      g_cbDoneAtFile = g_run.cbDone.load();
    },
    [](const char* psz) {
      RecordCall(&g_rec.calls, "length:%s", psz);
      ShowLength(psz);
      g_run.cbTotal = RUNSTATE.cbTotal.load();
      if (g_fTickAtLength) g_run.cbDoneLastTick = g_run.cbDone.load();
    },
    [](int64_t cb, int f) { RecordCall(&g_rec.calls, "transferred:%lld,%d", (long long)cb, f); },
    [](int64_t total, int64_t done) {
      RecordCall(&g_rec.calls, "percent:%lld,%lld", (long long)total, (long long)done);
    },
    [](double current, double average) {
      RecordCall(&g_rec.calls, "rates:%.10g,%.10g", current, average);
      ShowRates(current, average);
      char sz[decltype(RUNSTATE_T::szAverageRate)::kCapacity];
      RUNSTATE.szAverageRate.Get(sz, sizeof sz);
      g_run.szAverageRate.Set(sz);
    },
    [](const char* pch, size_t cb, int fLineEnd) {
      g_rec.out.append(pch, cb).append("\n");
      g_rec.console.append(pch, cb);
      if (fLineEnd) g_rec.console += '\n';
    },
    [](const char* pch, size_t cb) { g_rec.console.append(pch, cb); },
    [](ULONG qmsg, const char* psz) {
      RecordCall(&g_rec.calls, "event:%s:%s", EventNameOfCode(EventCodeFromQueueMsg(qmsg)), psz);
    },
    [](TaskTitle mode, const char*, int) {
      RecordCall(&g_rec.calls, "title:%d", static_cast<int>(mode));
    },
    &g_transfer,
};

// The pretend downloader: a writer thread puts the bytes into a real pipe,
// then "ends" with its exit status once everything is written.
inline std::atomic<bool> g_fWritten{false};
inline std::atomic<int> g_status{0};
inline BOOL WriterEnded(int* pStatus) {
  if (!g_fWritten.load()) return FALSE;
  *pStatus = g_status.load();
  return TRUE;
}

struct Result {
  ParserEnd rc;
  bool fEndedByExit;  // the run ended because the downloader ended
};

inline HMQ g_hmqTest = 0;
inline HAB TestAnchor() { return EnsureAppQueue(&g_hmqTest); }

// What the real display operations of the recorders look at: no Status
// page, no status pipe, a download folder.
inline void ResetDisplayState() {
  RUNSTATE.hwndStatus = 0;
  RUNSTATE.hwndFrame = 0;
  RUNSTATE.hmqStatusPipe = 0;
  RUNSTATE.szDownloadDir.Set("/dl");
}

// A new transfer record for a run through the recorders, with a restart's
// count from before.
inline void NewRun() {
  ResetDisplayState();
  NewTransferRecord();
  g_cbDoneAtFile = -1;
  if (g_cbRestartedAt >= 0) {
    g_run.cbDone = g_cbRestartedAt;
    g_run.cbDoneLastTick = g_cbRestartedAt;
  }
}

// The whole run state of a start, for the parser thread of the running
// program, which reports into RUNSTATE.
inline void ResetRunState() {
  ResetDisplayState();
  ResetTransferState();
  RUNSTATE.apszUserArgs = nullptr;
  RUNSTATE.request = {};
  RUNSTATE.fOptInputFile = 0;
  RUNSTATE.fDialogUrl = 0;
}

// Runs the parser on bytes until it stops. The downloader ends with status
// after its last byte. apszArgs: the command line's arguments for wget.
inline Result Parse(const std::string& bytes, int status = 0, bool fList = false,
                    char** apszArgs = nullptr) {
  HAB hab = TestAnchor();
  NewRun();
  // What the parser follows of this start is its input: the arguments as the
  // command line reads them, the list asked for, a restart's count kept.
  DOWNLOADERREQUEST request = ReadDownloaderRequest(apszArgs);
  PARSERINPUT in = ParserInputOf(request, fList, false, request.fNamedByUrl != 0,
                                 g_cbRestartedAt < 0);
  g_rec = Recording();
  HFILE hfRead = -1, hfWrite = -1;
  DosCreatePipe(&hfRead, &hfWrite, 65536);
  g_fWritten = false;
  g_status = status;
  std::thread writer([&] {
    ULONG cb;
    DosWrite(hfWrite, bytes.data(), (ULONG)bytes.size(), &cb);
    DosClose(hfWrite);
    g_fWritten = true;
  });
  PIPEREADER* pr = new PIPEREADER;
  InitPipeReader(pr, hfRead, WriterEnded);
  Result r;
  r.rc = RunParser(hab, &kRecorder, pr, in);
  r.fEndedByExit = r.rc == ParserEnd::DownloaderEnded;
  // A parser that stopped early leaves bytes in the pipe: read them away so
  // that the writer ends.
  char ab[4096];
  ULONG cb = 0;
  while (DosRead(hfRead, ab, sizeof ab, &cb) == NO_ERROR && cb > 0) {
  }
  writer.join();
  DosClose(hfRead);
  delete pr;
  return r;
}

inline std::string Transcript(const std::string& name) {
  return ReadFile(std::string(QUILLMARK_SOURCE_DIR) + "/tests/transcripts/" + name);
}

inline int RecordedExit(const std::string& name) {
  return atoi(Transcript(name + ".exit").c_str());
}

// The calls but the stream of transferred/percent/rate refreshes that a
// test does not look at.
inline Calls Without(const Calls& calls, const std::string& prefix) {
  Calls v;
  for (const std::string& s : calls)
    if (s.rfind(prefix, 0) != 0) v.push_back(s);
  return v;
}

// The outcome flags and counters after a run, in one line for a readable
// failure: cbDone cbTotal fFinished fSessionOver fFailed fInProgress.
inline std::string Outcome() {
  char sz[160];
  snprintf(sz, sizeof sz, "done=%lld total=%lld finished=%d over=%d failed=%d inprogress=%d",
           (long long)g_run.cbDone.load(), (long long)g_run.cbTotal.load(),
           g_run.fFinished.load(), g_run.fSessionOver.load(), g_run.fFailed.load(),
           g_run.fInProgress.load());
  return sz;
}

// The calls of one kind (their prefix taken off).
inline Calls Only(const Calls& calls, const std::string& prefix) {
  Calls v;
  for (const std::string& s : calls)
    if (s.rfind(prefix, 0) == 0) v.push_back(s.substr(prefix.size()));
  return v;
}

// The calls that start, change, end or fail a stage: what a phrase makes the
// parser do (the status line, the title and the end's figures left out).
inline Calls Stages(const Calls& calls) {
  Calls v;
  for (const std::string& s : calls)
    for (const char* pszKind :
         {"url:", "file:", "length:", "error:", "event:CONNECTED", "event:REQUEST"})
      if (s.rfind(pszKind, 0) == 0) v.push_back(s);
  return v;
}

}  // namespace qmtest
