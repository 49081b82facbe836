// The download on the session bus: the interface's tables, the state read
// from the run state, the names claimed.

#include "report/downloadbus.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "core/ids.h"
#include "core/log.h"
#include "core/runstate.h"
#include "core/sharedtext.h"
#include "report/busnames.h"
#include "report/events.h"

namespace {

// The interface's properties, in the order ReadDownloadState fills them.
enum {
  P_STATE,
  P_URL,
  P_FILE,
  P_DIRECTORY,
  P_TOTAL,
  P_DONE,
  P_PERCENT,
  P_RATE,
  P_AVERAGERATE,
  P_ELAPSED,
  P_REMAINING,
  P_ERROR,
  P_ISLIST,
  P_EXITCODE,
  P_COUNT
};
const PMBUSPROPERTY kBusProperties[P_COUNT] = {
    {"State", 's'},     {"Url", 's'},     {"File", 's'},   {"Directory", 's'},   {"Total", 'x'},
    {"Done", 'x'},      {"Percent", 'i'}, {"Rate", 'd'},   {"AverageRate", 'd'}, {"Elapsed", 'x'},
    {"Remaining", 'x'}, {"Error", 's'},   {"IsList", 'b'}, {"ExitCode", 'i'},
};

// The methods and the Status page's command each one gives; Close is the
// menu's ~Quit.
const PMBUSMETHOD kBusMethods[] = {
    {"Pause", ID_ST_PAUSE},         {"Resume", ID_ST_RESUME},
    {"Reconnect", ID_ST_RECONNECT}, {"ReTransfer", ID_ST_RETRANSFER},
    {"Cancel", ID_ST_CANCELQUIT},   {"Close", CMD_QUIT},
    {"OpenFile", ID_ST_OPENFILE},   {"RevealLocation", ID_ST_REVEAL},
};

// What the display operations and the window note. Each word is written by
// the thread its Note call names, read by the bus thread; the error text is
// replaced whole under its lock.
std::atomic<int32_t> g_phase{PHASE_RUNNING};  // main
std::atomic<double> g_rate{0}, g_average{0};  // parser and clock (ShowRates)
std::atomic<int64_t> g_cbDone{0};             // parser and clock (ShowTransferred)
std::atomic<int32_t> g_percent{-1};           // parser and clock (ShowPercent)
std::atomic<int32_t> g_secRemaining{-1};      // clock (ShowRemaining)
std::atomic<int32_t> g_exitCode{-1};          // main, at shut-down
SharedText<256> g_szError;                    // parser (ReportError)

const char* StateText() {
  switch (g_phase.load()) {
    case PHASE_CLOSING:
      return "closing";
    case PHASE_PAUSED:
      return "paused";
    case PHASE_ENDED:
      return RUNSTATE.fFailed.load() ? "failed" : "finished";
    default:
      return RUNSTATE.szUrl.IsEmpty() && !RUNSTATE.fInProgress.load() ? "starting" : "running";
  }
}

}  // namespace

int BusPropertyIndex(const char* pszName) {
  for (int i = 0; i < P_COUNT; i++)
    if (strcmp(kBusProperties[i].pszName, pszName) == 0) return i;
  return -1;
}

void ReadDownloadState(PMBUSVALUE* a) {
  snprintf(a[P_STATE].sz, CCHBUSTEXT, "%s", StateText());
  RUNSTATE.szUrl.Get(a[P_URL].sz, CCHBUSTEXT);
  char szDir[decltype(RUNSTATE.szDownloadDir)::kCapacity];
  size_t cchDir = RUNSTATE.szDownloadDir.Get(szDir, sizeof szDir);
  snprintf(a[P_DIRECTORY].sz, CCHBUSTEXT, "%s", szDir);
  // The file as far as known: the downloader's name, joined to the download
  // directory unless it is absolute.
  char szFile[decltype(RUNSTATE.szFile)::kCapacity];
  RUNSTATE.szFile.Get(szFile, sizeof szFile);
  const char* pszSep = cchDir > 0 && szDir[cchDir - 1] == '/' ? "" : "/";
  if (!szFile[0])
    a[P_FILE].sz[0] = '\0';
  else if (szFile[0] == '/' || !szDir[0])
    snprintf(a[P_FILE].sz, CCHBUSTEXT, "%s", szFile);
  else
    snprintf(a[P_FILE].sz, CCHBUSTEXT, "%s%s%s", szDir, pszSep, szFile);
  int64_t cbTotal = RUNSTATE.cbTotal.load();
  a[P_TOTAL].l = cbTotal > 0 ? cbTotal : -1;
  a[P_DONE].l = g_cbDone.load();
  // The percentage shown ("(0%)" until the first is); none while the length
  // is not known, unless the end showed it.
  int32_t percent = g_percent.load();
  if (cbTotal > 0 && percent < 0) percent = 0;
  a[P_PERCENT].l = cbTotal > 0 || RUNSTATE.fComplete.load() ? percent : -1;
  a[P_RATE].d = g_rate.load();
  a[P_AVERAGERATE].d = g_average.load();
  a[P_ELAPSED].l = RUNSTATE.secElapsed.load();
  int32_t phase = g_phase.load();
  // A remaining time only while the transfer runs; none is left at its end.
  if (phase == PHASE_ENDED && !RUNSTATE.fFailed.load())
    a[P_REMAINING].l = 0;
  else if (phase == PHASE_RUNNING && RUNSTATE.fInProgress.load() && !RUNSTATE.fComplete.load())
    a[P_REMAINING].l = g_secRemaining.load();
  else
    a[P_REMAINING].l = -1;
  g_szError.Get(a[P_ERROR].sz, CCHBUSTEXT);
  a[P_ISLIST].l = RUNSTATE.fOptInputFile.load();
  a[P_EXITCODE].l = g_exitCode.load();
}

void StartDownloadBus() {
  char szProcess[kcchMaxBusName + 1], szPipe[kcchMaxBusName + 1] = "";
  QueryBusNameOfProcess((long)DosQueryProcessId(), szProcess, sizeof szProcess);
  bool fNoPipeName = RUNSTATE.fStatusPipe.load() &&
                     !QueryBusNameOfPipe(RUNSTATE.szPipeName, szPipe, sizeof szPipe);
  PMBUSSERVICE svc = {};
  svc.pszInterface = kBusInterface;
  svc.pszPath = kBusPath;
  svc.apszNames[0] = szProcess;
  svc.apszNames[1] = szPipe[0] ? szPipe : nullptr;
  svc.aProps = kBusProperties;
  svc.cProps = P_COUNT;
  svc.pfnRead = ReadDownloadState;
  svc.pszSignal = "Event";
  svc.aMethods = kBusMethods;
  svc.cMethods = sizeof kBusMethods / sizeof kBusMethods[0];
  svc.msgMethod = UM_BUSCOMMAND;
  svc.pszRefusalName = kBusErrorNotNow;
  svc.pszRefusalText = "The download window is not open.";
  g_exitCode = -1;
  // With a bus, a -p name that cannot be one on it is said, once.
  if (PmBusStartService(&svc) && fNoPipeName) {
    const char kWhy[] = "only letters, digits, \"_\" and \"-\", not beginning with a digit";
    PmWarning("no session-bus name for -p %s: %s", RUNSTATE.szPipeName, kWhy);
    LogPrintf("no session-bus name for -p %s: %s\n", RUNSTATE.szPipeName, kWhy);
  }
}

void SetBusCommandWindow(HWND hwndStatus) { PmBusSetMethodWindow(hwndStatus); }

void AnswerBusCommand(ULONG ulToken, const char* pszWhyNot) {
  PmBusReply(ulToken, pszWhyNot ? kBusErrorNotNow : nullptr, pszWhyNot);
}

void FinishDownloadBus(int exitCode) {
  g_exitCode = exitCode;
  g_phase = PHASE_CLOSING;
  PmBusStopService();
}

void SendBusEvent(ULONG qmsg, const char* pszText) {
  int code = EventCodeFromQueueMsg(qmsg);
  if (!code) return;
  // The text as the status pipe carries it: at most 254 bytes.
  char szText[255];
  PmCopyText(szText, sizeof szText, pszText);
  PmBusSignal((ULONG)code, szText);
}

void NoteDownloadPhase(DOWNLOADPHASE phase) { g_phase = phase; }

void NoteDownloadRates(double current, double average) {
  if (current != -1.0) g_rate = std::isfinite(current) ? current : 0;
  g_average = std::isfinite(average) ? average : 0;
}

void NoteDownloadDone(int64_t cbDone) { g_cbDone = cbDone; }

void NoteDownloadPercent(int percent) { g_percent = percent; }

void NoteDownloadRemaining(int secRemaining) { g_secRemaining = secRemaining; }

void NoteDownloadError(const char* pszError) { g_szError.Set(pszError); }
