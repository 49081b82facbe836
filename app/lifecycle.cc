// The start-up order, the message loop and the shut-down order of the program.

#include "app/lifecycle.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/cmdline.h"
#include "core/ids.h"
#include "core/log.h"
#include "core/runstate.h"
#include "core/settings.h"
#include "core/unfinished.h"
#include "core/version.h"
#include "engine/downloader.h"
#include "engine/parser.h"
#include "report/downloadbus.h"
#include "report/statuspipe.h"
#include "report/tasktitle.h"
#include "ui/mainwin.h"
#include "ui/resources.h"
#include "ui/urldialog.h"

namespace {

// The current directory as an absolute path; empty when it does not fit.
void QueryCurrentDir(char* pszOut, size_t cbOut) {
  if (!cbOut) return;
  // A directory longer than the buffer gives an empty text, never a cut path.
  if (DosQueryCurrentDir(pszOut, (ULONG)cbOut) != NO_ERROR) pszOut[0] = '\0';
}

const char kProgramTitle[] = QUILLMARK_TITLE;

// Gives a window a task-list entry of its own with the program's title.
HSWITCH AddTaskEntry(HWND hwnd) {
  SWCNTRL swctl = {};
  swctl.hwnd = hwnd;
  WinQueryWindowProcess(hwnd, &swctl.idProcess, nullptr);
  swctl.uchVisibility = SWL_VISIBLE;
  swctl.fbJump = SWL_JUMPABLE;
  snprintf(swctl.szSwtitle, sizeof swctl.szSwtitle, "%s", kProgramTitle);
  HSWITCH hsw = WinAddSwitchEntry(&swctl);
  SetTaskTitle(TaskTitle::Save, nullptr, 0);
  return hsw;
}

// The URL dialog, on the desktop with an entry of its own in the task list;
// its countdown stops and its entry goes once it has ended.
void ChooseUrl(HAB hab, HPOINTER hptrIcon) {
  HWND hwndDlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, UrlDialogProc, 0, DLG_URL, nullptr);
  if (!hwndDlg) return;
  WinSendMsg(hwndDlg, WM_SETICON, MPFROMLONG(hptrIcon), nullptr);
  TrimSystemMenu(hwndDlg);
  HSWITCH hsw = AddTaskEntry(hwndDlg);
  WinProcessDlg(hwndDlg);
  WinStopTimer(hab, hwndDlg, ID_TIMER_COUNTDOWN);
  WinRemoveSwitchEntry(hsw);
  // Gone with it: a tick or a command still queued for it.
  WinDestroyWindow(hwndDlg);
}

// The display went away under the running program: the downloader has been
// killed and the status socket removed already; the log and standard error
// say why the program ends.
void SayDisplayLost() {
  LogPrintf("\nthe display went away: the download is stopped, exit code %d\n", kExitDisplayLost);
  PmWarning("the display went away: the download is stopped (exit code %d)", kExitDisplayLost);
}

// Start-up ends before the message loop (no URL, no main window): what it
// opened goes as at the normal end.
int EndBeforeTheLoop(HAB hab, HMQ hmqMain) {
  FinishStatusPipe();
  FinishDownloadBus(0);
  CloseLog();
  WinDestroyMsgQueue(hmqMain);
  WinTerminate(hab);
  return 0;
}

}  // namespace

int QuillmarkMain(int argc, char** argv) {
  // "--help" or "--version" alone is answered on standard output, before the
  // log or the window system is touched.
  if (AnswerHelpOrVersion(argc, argv)) return 0;
  // "--unfinished" alike; "--resume" goes on as the command line of the
  // download it takes up, in that download's directory.
  int exitEarly = 0;
  if (AnswerUnfinished(argc, argv, &exitEarly)) return exitEarly;
  std::vector<std::string> resumedArgs;
  std::vector<char*> resumedArgv;
  if (TakeUpUnfinished(argc, argv, &resumedArgs, &exitEarly)) {
    if (exitEarly >= 0) return exitEarly;
    for (std::string& arg : resumedArgs) resumedArgv.push_back(arg.data());
    resumedArgv.push_back(nullptr);
    argc = (int)resumedArgs.size();
    argv = resumedArgv.data();
  }

  // The log, in the directory current at start (before "-d" can change it).
  RUNSTATE.fStatusPipe = 0;
  OpenLog();

  // The main thread's connection to the window system and its queue.
  HAB hab = WinInitialize(0);
  if (!hab) {
    // No screen to show the window on: say so in one line, and fail.
    PmWarning("%s", PmWindowSystemError());
    CloseLog();
    return 1;
  }
  RUNSTATE.hab = hab;
  HMQ hmqMain = WinCreateMsgQueue(hab, 0);
  PmInstallCloseSignals();
  // From here on no end leaves a downloader or the status socket behind:
  // the display's loss ends the program with a code of its own, a fatal
  // signal kills the downloader before it takes its course.
  PmGuardEnds(SayDisplayLost, kExitDisplayLost);

  // The flags start-up owns start from a known state; only the restart
  // from zero begins set (the first retrieval line resets the count).
  RUNSTATE.fTallCaption = 0;
  RUNSTATE.fRestartFromZero = 1;
  RUNSTATE.fSessionOver = 0;
  RUNSTATE.fOptInputFile = 0;
  RUNSTATE.fOptAutoClose = 0;
  RUNSTATE.fFailed = 0;
  RUNSTATE.fCancelled = 0;
  RUNSTATE.fFinished = 0;
  RUNSTATE.fDialogUrl = 0;

  // The command line; "-d" may change the current directory.
  ParseCommandLine(argc, argv);

  // The start directory: where the program looks for its own files. The
  // first run records it in the user profile and every later run uses the
  // recorded one; the settings come from the private profile there. Without
  // a downloader path in use, "wget.exe": the process layer also tries it
  // without ".exe", looked up on PATH.
  QueryCurrentDir(RUNSTATE.szStartDir, sizeof RUNSTATE.szStartDir);
  HINI hiniPrivate = LoadSettings(hab);
  // The field holds any directory the system can name. One it cannot name
  // (deeper than that, or removed), with none recorded, is no start
  // directory: no profile is read or kept, and the log says so.
  if (!RUNSTATE.szStartDir[0])
    LogPrintf("no start directory: the settings are neither read nor kept\n");

  // The status pipe, when "-p" named one; the download on the session bus.
  StartStatusPipe();
  StartDownloadBus();

  // The program icon.
  RegisterResources();
  HPOINTER hptrIcon = WinLoadPointer(HWND_DESKTOP, 0, ID_RESOURCE);

  // Without a URL or list file on the command line the user chooses one. A
  // close request (SIGTERM, SIGINT, SIGHUP) that came during the steps before
  // is a cancelled dialog; later ones are served by the message loop, once
  // the start is done (no step of it waits).
  if (!RUNSTATE.fSkipUrlDialog && !PmCloseRequested()) ChooseUrl(hab, hptrIcon);

  // Stored whether or not the dialog ran: changes made from it are kept even
  // when it gave no URL.
  StoreSettings(hiniPrivate);

  // Without a URL nothing is started.
  if (!RUNSTATE.fSkipUrlDialog && !RUNSTATE.fDialogUrl) return EndBeforeTheLoop(hab, hmqMain);

  // The start time, and the elapsed seconds at 1 so that the average rate
  // never divides by 0. The output pipe exists before the main window: its
  // creation starts the parser, which reads the pipe at once.
  DosGetDateTime(&RUNSTATE.dtStart);
  RUNSTATE.secElapsed = 1;
  HFILE hfSavedStderr = -1;
  SetUpOutputPipe(&hfSavedStderr);

  // The main window; its creation starts the clock and parser threads.
  // Without it, standard error gets its file back, and workers its creation
  // started are stopped.
  if (!CreateMainWindow()) {
    TearDownOutputPipe(hfSavedStderr);
    if (WorkersStarted()) StopWorkers();
    return EndBeforeTheLoop(hab, hmqMain);
  }
  HWND hwndFrame = RUNSTATE.hwndFrame.load();
  PmSetCloseTarget(hwndFrame);

  // Its task-list entry stays until the end.
  AddTaskEntry(hwndFrame);

  // The downloader runs in the current directory ("-d" may have changed it),
  // which is also where the Status page finds the downloaded file.
  char szDir[CCHMAXPATH];
  QueryCurrentDir(szDir, sizeof szDir);
  RUNSTATE.szDownloadDir.Set(szDir);
  BeginUnfinishedRecord(szDir);
  LaunchDownloader(RUNSTATE.execSettings.szWgetPath, szDir[0] ? szDir : nullptr,
                   RUNSTATE.fOptContinue);

  // The task list shows the saved program title again, as it does after
  // every connection.
  SetTaskTitle(TaskTitle::Restore, nullptr, 0);

  // The message loop, until WM_QUIT.
  QMSG qmsg;
  while (WinGetMsg(hab, &qmsg, 0, 0, 0)) WinDispatchMsg(hab, &qmsg);

  // Shut-down. A downloader that failed before the parser got to its end
  // failed the run all the same.
  int status = 0;
  bool fEndedByItself = DownloaderEndedByItself(&status);
  if (fEndedByItself && status != 0) RUNSTATE.fFailed = 1;
  // A signal (SIGTERM, SIGINT, SIGHUP) that closed the program before the
  // download had ended stopped it unfinished, a list's later files too: never
  // a success. After the end the end's code stands; the Close button and
  // ~Quit are no signal.
  if (PmCloseRequested() && !RUNSTATE.fSessionOver.load() && !fEndedByItself)
    RUNSTATE.fStoppedBySignal = 1;
  // Only a finished download's record goes: wget ended by itself with 0.
  bool fFinished = fEndedByItself && status == 0 && !RUNSTATE.fFailed;
  TearDownOutputPipe(hfSavedStderr);
  // Changes made in the Settings dialog of the main window.
  StoreSettings(hiniPrivate);
  StopDownloaderAtShutdown();
  StopParser(RUNSTATE.tidParser.load());
  DosKillThread(RUNSTATE.tidClock.load());
  EndUnfinishedRecord(fFinished);
  // The status-pipe thread writes what the close posted, then ends.
  FinishStatusPipe();
  // The bus tells the exit code, what is left to send, and the name goes.
  FinishDownloadBus(ComputeExitCode());
  // The task-bar entry's progress goes with the window; no worker shows it again.
  PmCloseSessionBus();
  CloseLog();
  PmSetCloseTarget(0);
  WinDestroyWindow(hwndFrame);
  WinDestroyMsgQueue(hmqMain);
  WinTerminate(hab);
  return ComputeExitCode();
}
