// The start-up order, the message loop and the shut-down order of the program.

#include "app/lifecycle.h"

#include <cstdio>
#include <cstring>

#include "core/cmdline.h"
#include "core/ids.h"
#include "core/log.h"
#include "core/runstate.h"
#include "engine/downloader.h"
#include "report/statuspipe.h"
#include "report/tasktitle.h"
#include "ui/mainwin.h"
#include "ui/resources.h"

namespace {

// The current directory as an absolute path; empty when it does not fit.
void QueryCurrentDir(char* pszOut, size_t cbOut) {
  if (!cbOut) return;
  // A directory longer than the buffer gives an empty text, never a cut path.
  if (DosQueryCurrentDir(pszOut, (ULONG)cbOut) != NO_ERROR) pszOut[0] = '\0';
}

}  // namespace

int QuillmarkMain(int argc, char** argv) {
  // 1. The log, in the directory current at start.
  RUNSTATE.fStatusPipe = 0;
  OpenLog();

  // 2. The main thread's connection to the window system and its queue.
  HAB hab = WinInitialize(0);
  RUNSTATE.hab = hab;
  HMQ hmqMain = WinCreateMsgQueue(hab, 0);
  PmInstallCloseSignals();

  // 3.
  RUNSTATE.fTallCaption = 0;
  RUNSTATE.fRestartFromZero = 1;
  RUNSTATE.fSessionOver = 0;
  RUNSTATE.fOptInputFile = 0;
  RUNSTATE.fOptAutoClose = 0;
  RUNSTATE.fFailed = 0;
  RUNSTATE.fCancelled = 0;
  RUNSTATE.fFinished = 0;
  RUNSTATE.fDialogUrl = 0;

  // 4. The command line; "-d" may change the current directory.
  ParseCommandLine(argc, argv);

  // 5. The start directory.
  QueryCurrentDir(RUNSTATE.szStartDir, sizeof RUNSTATE.szStartDir);

  // 6.
  if (!RUNSTATE.execSettings.fUseWgetPath)
    strcpy(RUNSTATE.execSettings.szWgetPath, "wget.exe");

  // 7. The status pipe, when "-p" named one.
  StartStatusPipe();

  // 8. The program icon.
  RegisterResources();
  WinLoadPointer(HWND_DESKTOP, 0, ID_RESOURCE);

  // 11. Without a URL nothing is started.
  if (!RUNSTATE.fSkipUrlDialog && !RUNSTATE.fDialogUrl) {
    FinishStatusPipe();
    WinTerminate(hab);
    return 0;
  }

  // 12., 13. Start time; the output pipe exists before the parser starts.
  DosGetDateTime(&RUNSTATE.dtStart);
  RUNSTATE.secElapsed = 1;
  HFILE hfSavedStderr = -1;
  SetUpOutputPipe(&hfSavedStderr);

  // 14. The main window; its creation starts the clock and parser threads.
  if (!CreateMainWindow()) {
    FinishStatusPipe();
    WinTerminate(hab);
    return 0;
  }
  HWND hwndFrame = RUNSTATE.hwndFrame.load();
  PmSetCloseTarget(hwndFrame);

  // 15. Its task-list entry stays until the end.
  SWCNTRL swctl = {};
  swctl.hwnd = hwndFrame;
  WinQueryWindowProcess(hwndFrame, &swctl.idProcess, nullptr);
  swctl.uchVisibility = SWL_VISIBLE;
  swctl.fbJump = SWL_JUMPABLE;
  snprintf(swctl.szSwtitle, sizeof swctl.szSwtitle, "%s", "Tavrek's Quillmark 0.31");
  WinAddSwitchEntry(&swctl);
  SetTaskTitle(TASKTITLE_SAVE, nullptr, 0);

  // 16., 17. The downloader runs in the current directory.
  char szDir[260];
  QueryCurrentDir(szDir, sizeof szDir);
  RUNSTATE.szDownloadDir.Set(szDir);
  LaunchDownloader(RUNSTATE.execSettings.szWgetPath, szDir[0] ? szDir : nullptr,
                   RUNSTATE.fOptContinue);

  // 18.
  SetTaskTitle(TASKTITLE_RESTORE, nullptr, 0);

  // 19. The message loop, until WM_QUIT.
  QMSG qmsg;
  while (WinGetMsg(hab, &qmsg, 0, 0, 0)) WinDispatchMsg(hab, &qmsg);

  // Shut-down.
  TearDownOutputPipe(hfSavedStderr);
  StopDownloaderAtShutdown();
  DosKillThread(RUNSTATE.tidParser.load());
  DosKillThread(RUNSTATE.tidClock.load());
  // The status-pipe thread writes what the close posted, then ends.
  FinishStatusPipe();
  CloseLog();
  PmSetCloseTarget(0);
  WinDestroyWindow(hwndFrame);
  WinDestroyMsgQueue(hmqMain);
  WinTerminate(hab);
  return ComputeExitCode();
}
