#include "engine/downloader.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "core/log.h"
#include "core/runstate.h"
#include "core/worker.h"
#include "engine/clock.h"
#include "engine/parser.h"
#include "report/errorbox.h"

void SetUpOutputPipe(HFILE* phfSavedStderr) {
  HFILE hfSaved = -1;
  DosDupHandle(2, &hfSaved);
  *phfSavedStderr = hfSaved;
  // The program's own warnings keep going where standard error went before.
  if (hfSaved >= 0) PmSetDiagnosticHandle(hfSaved);
  HFILE hfRead = -1, hfWrite = -1;
  DosCreatePipe(&hfRead, &hfWrite, 10);
  RUNSTATE.hfPipeRead = hfRead;
  RUNSTATE.hfPipeWrite = hfWrite;
  HFILE hfTarget = 2;
  DosDupHandle(hfWrite, &hfTarget);
}

void TearDownOutputPipe(HFILE hfSavedStderr) {
  DosClose(RUNSTATE.hfPipeWrite.load());
  HFILE hfTarget = 2;
  DosDupHandle(hfSavedStderr, &hfTarget);
  DosClose(hfSavedStderr);
  PmSetDiagnosticHandle(2);
}

bool DownloaderSavesWithPath() {
  return !RUNSTATE.fDlgNoSavePath && (RUNSTATE.runtimeSettings.fSavePath || RUNSTATE.fDlgSavePath);
}

std::vector<std::string> BuildDownloaderArgs(const char* pszPath, int fContinue) {
  // Every argument is kept, however many the command line had.
  std::vector<std::string> args;
  args.emplace_back(pszPath);
  if (fContinue) args.emplace_back("-c");
  if (DownloaderSavesWithPath()) args.emplace_back("-x");
  if (RUNSTATE.execSettings.fPassiveFtp) args.emplace_back("--passive-ftp");
  for (char** ppsz = RUNSTATE.apszUserArgs; ppsz && *ppsz; ppsz++) args.emplace_back(*ppsz);
  if (RUNSTATE.fDialogUrl) args.emplace_back(RUNSTATE.szDialogUrl);
  return args;
}

namespace {

bool NamesUtf8(const char* pszLocale) {
  std::string s;
  for (const char* pch = pszLocale; *pch; pch++) s += (char)tolower((unsigned char)*pch);
  return s.find("utf-8") != std::string::npos || s.find("utf8") != std::string::npos;
}

// The first of the variables that is set and not empty, or null.
const char* FirstSet(std::initializer_list<const char*> names) {
  for (const char* pszName : names) {
    const char* psz = getenv(pszName);
    if (psz && *psz) return psz;
  }
  return nullptr;
}

}  // namespace

std::vector<std::string> DownloaderEnvironmentEdits() {
  // The parser looks for English phrases: messages in English, whatever the
  // user's locale; a user's LC_ALL keeps only its character set. That set is
  // UTF-8: in any other the downloader writes names with plain apostrophes
  // and octal escapes for every byte it cannot show, and the name shown would
  // not be the name on disk.
  std::vector<std::string> edits;
  const char* pszAll = FirstSet({"LC_ALL"});
  const char* pszCtype = FirstSet({"LC_ALL", "LC_CTYPE", "LANG"});
  if (!pszCtype || !NamesUtf8(pszCtype))
    edits.emplace_back("LC_CTYPE=C.UTF-8");
  else if (pszAll)
    edits.push_back(std::string("LC_CTYPE=") + pszAll);
  edits.emplace_back("LC_ALL");
  edits.emplace_back("LANGUAGE");
  edits.emplace_back("LC_MESSAGES=C");
  // Its numbers with a point, as the parser reads them ("(1.48 MB/s)").
  edits.emplace_back("LC_NUMERIC=C");
  return edits;
}

void LaunchDownloader(const char* pszPath, const char* pszDir, int fContinue) {
  if (pszDir) DosSetCurrentDir(pszDir);
  std::vector<std::string> args = BuildDownloaderArgs(pszPath, fContinue);

  int n = 1;
  for (char** ppsz = RUNSTATE.apszUserArgs; ppsz && *ppsz; ppsz++, n++)
    LogPrintf("spawnarg %i: %s", n, MaskPasswords(*ppsz).c_str());

  // A downloader that ended by itself is reaped before the next one starts.
  PID pidOld = RUNSTATE.pidWget.load();
  if (pidOld > 0 && DosQueryChildEnded(pidOld, nullptr)) DosReapChild(pidOld, 0);

  std::vector<const char*> argv;
  for (auto& s : args) argv.push_back(s.c_str());
  argv.push_back(nullptr);
  std::vector<std::string> edits = DownloaderEnvironmentEdits();
  std::vector<const char*> envEdits;
  for (auto& s : edits) envEdits.push_back(s.c_str());
  envEdits.push_back(nullptr);

  int err = 0;
  PID pid = DosSpawnAsync(pszPath, argv.data(), envEdits.data(), &err);
  RUNSTATE.pidWget = pid;
  if (pid == -1) {
    std::string why = std::string(pszPath) + ": " + strerror(err);
    SayRefusal("downloader not started", why.c_str());
    ShowStartError(err, pszPath);
  }
}

std::string StartErrorText(int err, const char* pszPath) {
  std::string text = "Ooops, GNU wGet could not be started because: ";
  switch (err) {
    case ENOENT:
      text += "The path or filename of wget.exe is invalid. This is what I got: \"";
      text += pszPath;
      text += "\"";
      break;
    case ENOEXEC:
      text += "The executable has wrong format. Please check if the wget.exe works from the commmandline!";
      break;
    case ENOMEM:
      text += "Well it seems that there is not enough memory, which is quite unlikely!";
      break;
    case EINVAL:
      text += "There was an invalid argument";
      break;
    default:
      // Not executable, a directory, ...: say what the system said, and of what.
      text += strerror(err);
      text += ": \"";
      text += pszPath;
      text += "\"";
      break;
  }
  return text;
}

void ShowStartError(int err, const char* pszPath) {
  ShowErrorBox(StartErrorText(err, pszPath).c_str());
}

void KillDownloader() {
  PID pid = RUNSTATE.pidWget.load();
  if (pid == -1) return;
  RUNSTATE.pidStopped = pid;  // the parser does not take its end for the session's
  DosSendInterrupt(pid);
  DosKillProcess(DKP_PROCESS, pid);
  DosKillProcess(DKP_PROCESSTREE, pid);
  DosReapChild(pid, 1000);
}

// A downloader that the program stopped itself (Pause, Reconnect, ReTransfer,
// shut-down) did not end by itself: its workers are being stopped as well.
BOOL DownloaderEndedByItself(int* pStatus) {
  PID pid = RUNSTATE.pidWget.load();
  return pid > 0 && pid != RUNSTATE.pidStopped.load() && DosQueryChildEnded(pid, pStatus);
}

void StopDownloaderAtShutdown() {
  PID pid = RUNSTATE.pidWget.load();
  if (pid == -1) return;
  RUNSTATE.pidStopped = pid;
  DosSendInterrupt(pid);
  DosKillProcess(DKP_PROCESS, pid);
  DosSendInterrupt(pid);
  DosKillProcess(DKP_PROCESS, pid);
  DosKillProcess(DKP_PROCESSTREE, pid);
  DosReapChild(pid, 1000);
}

void StopWorkers() {
  HWND hwndFrame = RUNSTATE.hwndFrame.load();
  HWND hwndConsole = RUNSTATE.hwndConsole.load();
  HMQ hmqClock = hwndFrame ? WinQueryWindowULong(hwndFrame, QWL_USER) : 0;
  HMQ hmqParser = hwndConsole ? WinQueryWindowULong(hwndConsole, QWL_USER) : 0;
  WinPostQueueMsg(hmqClock, WM_QUIT, nullptr, nullptr);
  WinPostQueueMsg(hmqParser, WM_QUIT, nullptr, nullptr);
  DosSleep(250);
  StopParser(RUNSTATE.tidParser.load());
  DosKillThread(RUNSTATE.tidClock.load());
  // No worker runs now; WorkersStarted() tells.
  RUNSTATE.tidParser = 0;
  RUNSTATE.tidClock = 0;
}

bool WorkersStarted() { return RUNSTATE.tidParser.load() != 0 || RUNSTATE.tidClock.load() != 0; }

void StartWorkers() {
  RUNSTATE.tidClock = StartWorker(ClockThread);
  RUNSTATE.tidParser = StartWorker(ParserThread);
}

void RestartDownload(int fContinue) {
  char szDir[CCHMAXPATH];
  RUNSTATE.szDownloadDir.Get(szDir, sizeof szDir);
  LaunchDownloader(RUNSTATE.execSettings.szWgetPath, szDir[0] ? szDir : nullptr, fContinue);
  DosSleep(250);
  StartWorkers();
}
