// runstate.h: RUNSTATE, the one global record of run state that the main
// thread, the clock thread, the parser thread and the status-pipe thread share,
// and the two settings records kept in the private profile.
//
// Sharing rules: every word that more than one thread touches is a
// std::atomic (relaxed order is enough; nothing relies on the order in which
// two fields become visible), and every text that crosses threads is a
// SharedText, replaced and read whole under its own lock. Fields marked
// "main only" are touched by the main thread alone, or written before the
// thread that reads them is started. Beside each field: who writes it.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "core/sharedtext.h"
#include "platform/pm.h"

// 20 bytes, little-endian, stored whole under "runtimeSettings".
struct RUNTIMESETTINGS {
  int32_t fAutoStart;    // the URL dialog counts down and starts by itself
  int32_t secAutoStart;  // length of that countdown
  int32_t fAutoClose;    // close the main window when the download ends
  int32_t fLargeWindow;  // start in the large view
  int32_t fSavePath;     // the downloader gets "-x"
};
static_assert(sizeof(RUNTIMESETTINGS) == 20, "stored whole in the profile");

// 532 bytes, stored whole under "execSettings".
struct EXECSETTINGS {
  int32_t fUseWgetPath;  // start szWgetPath rather than "wget.exe"
  char szWgetPath[524];  // NUL-terminated; bytes after the NUL stored as they stand
  int32_t fPassiveFtp;   // the downloader gets "--passive-ftp"
};
static_assert(sizeof(EXECSETTINGS) == 532, "stored whole in the profile");

typedef std::atomic<int32_t> FLAG;  // holds 0 or 1

// What the downloader's arguments ask of it that the parser follows, read
// once by the command line's rules (ReadDownloaderRequest, core/cmdline.h).
struct DOWNLOADERREQUEST {
  int32_t fList;              // more than one file: "-i", "-r", "-m", "--recursive", ...
  int32_t cAddresses;         // arguments that name an address (a scheme's "://")
  int32_t fDocumentToStdout;  // "-O -", "-O-", "-e output_document=-": lines stay off stdout
  int32_t fNamedByUrl;        // the files are named by their URL alone: none of -O, -x, -P,
                              // -E, -e and the long options that change a name
};

struct RUNSTATE_T {
  // ---- process, windows, threads, handles ----
  std::atomic<HAB> hab{0};               // main, start-up
  std::atomic<HWND> hwndFrame{0};        // main, CreateMainWindow; word 0: clock queue
  std::atomic<HWND> hwndNotebook{0};     // main, CreateMainWindow
  std::atomic<HWND> hwndStatus{0};       // main, CreateMainWindow
  std::atomic<HWND> hwndConsole{0};      // main, CreateMainWindow; word 0: parser queue
  std::atomic<ULONG> idStatusPage{0};    // main, CreateMainWindow
  std::atomic<ULONG> idConsolePage{0};   // main, CreateMainWindow
  HWND hwndMenu = 0;                     // main only: menu bar, taken at the first toggle
  std::atomic<PID> pidWget{0};           // main, LaunchDownloader; -1 after a failed start
  std::atomic<PID> pidStopped{0};        // main: the downloader the program itself stopped
  std::atomic<TID> tidClock{0};          // main, StartWorkers
  std::atomic<TID> tidParser{0};         // main, StartWorkers
  std::atomic<HFILE> hfPipeRead{0};      // main, start-up, before the parser starts
  std::atomic<HFILE> hfPipeWrite{0};     // main, start-up
  std::atomic<HMQ> hmqStatusPipe{0};     // status-pipe thread; 0 while there is none;
                                         // main clears it once that thread has ended
  std::atomic<FILE*> pfileLog{nullptr};  // main, start-up; stdio locks each write

  // ---- paths and times ----
  // Any directory the system can name (PATH_MAX), and the profile's name in it.
  char szStartDir[4096] = {};            // main only
  char szIniFile[4096 + 16] = {};        // main only
  SharedText<CCHMAXPATH> szDownloadDir;  // main, start-up; read by the parser (ShowFile)
  DATETIME dtStart = {};                 // main, before the workers start

  // ---- settings (main only; Settings dialog and profile) ----
  RUNTIMESETTINGS runtimeSettings = {};
  EXECSETTINGS execSettings = {};

  // ---- command-line results (main, ParseCommandLine) ----
  FLAG fStatusPipe{0};
  char szPipeName[64] = {};              // main, before the status-pipe thread starts
  FLAG fOptAutoClose{0};
  FLAG fOptNoAutoClose{0};
  FLAG fOptContinue{0};
  FLAG fOptInputFile{0};                 // main (command line, URL dialog); read by the parser
  FLAG fSkipUrlDialog{0};
  char** apszUserArgs = nullptr;         // main only; null-terminated, lives for the run
  DOWNLOADERREQUEST request = {};        // main, before the workers start; read by the parser

  // ---- URL dialog results (main only) ----
  char szDialogUrl[256] = {};
  FLAG fDialogUrl{0};
  FLAG fDlgSavePath{0};
  FLAG fDlgNoSavePath{0};
  int32_t secCountdown = 0;

  // ---- transfer progress ----
  SharedText<255> szUrl;                 // parser (ShowUrl)
  SharedText<256> szFile;                // parser (ShowFile)
  std::atomic<int64_t> cbTotal{0};       // parser (ShowLength)
  std::atomic<int64_t> cbDone{0};        // parser only, while a download runs
  std::atomic<int64_t> cbDoneLastTick{0};  // clock; reset by the parser and ReTransfer
  // What was on disk before the first start when it continued a file ("-c"):
  // in cbDone, but not part of the average. Parser only.
  std::atomic<int64_t> cbOnDiskAtStart{0};
  std::atomic<int32_t> secElapsed{0};    // start-up sets 1; then the clock only
  std::atomic<int32_t> cTicks{1};        // clock only
  SharedText<32> szAverageRate;          // parser and clock (ShowRates)
  SharedText<32> szCurrentRate;          // clock (ShowRates)
  FLAG fInProgress{0};                   // parser
  FLAG fComplete{0};                     // parser
  FLAG fSessionOver{0};                  // parser; cleared by start-up and the commands
  FLAG fRestartFromZero{0};              // start-up sets 1; Pause, Reconnect, ReTransfer

  // ---- outcome: decides the exit code ----
  FLAG fFailed{0};                       // parser, before it reports the error; cleared by
                                         // start-up; set by shut-down for a failed downloader
  FLAG fCancelled{0};                    // main: Pause, Cancel&Quit set; Resume clears
  FLAG fFinished{0};                     // parser; cleared by start-up only
  FLAG fStoppedBySignal{0};              // main, shut-down: a signal closed the program
                                         // before the download had ended

  // ---- task-list entry: guarded by the task-title lock (report/tasktitle.cc) ----
  SWCNTRL swctl = {};  // the entry record, a copy of the system's
  HSWITCH hswitch = 0;
  char* pszSavedTitle = nullptr;
  char szTitleFile[60] = {};

  // ---- window layout (main only) ----
  int32_t fLargeView = 1;
  int32_t fFrameNudged = 0;
  int32_t fNotebookNudged = 1;
  int32_t fTallCaption = 0;
  int32_t cxViewDelta = 0;
  int32_t cyViewDelta = 0;
};

extern RUNSTATE_T RUNSTATE;

// The credits the About dialog lists: ten contributors with their roles and
// an empty last line, then the end marker (null).
extern const char* const apszCredits[];

// The exit code the run state gives: 127 when the downloader reported an error
// or its last start failed, otherwise 255 when a signal stopped the download
// or the transfer was paused or cancelled and not finished, otherwise 0.
int ComputeExitCode();
// The exit code when the display went away under the running program (the X
// server or the Wayland compositor ended): neither 1 (no display at start)
// nor any code ComputeExitCode gives.
const int kExitDisplayLost = 3;
