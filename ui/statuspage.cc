#include "ui/statuspage.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/ids.h"
#include "core/runstate.h"
#include "engine/downloader.h"
#include "report/downloadbus.h"
#include "report/errorbox.h"
#include "ui/mainwin.h"

namespace {

// How long the desktop's opener has to say it failed; still at it after that,
// it has opened the file.
const ULONG kOpenerVerdictMs = 3000;

// The message of every Open file request whose verdict is still to come, by
// request number. Main thread only.
std::map<ULONG, std::string> g_openRequests;
ULONG g_idNextOpen = 1;
// Which of Pause and Resume the page shows (ShowInPlaceOf). Main thread only.
bool g_fResumeShown = false;

HWND Control(HWND hwnd, ULONG id) { return WinWindowFromID(hwnd, id); }

void Pause(HWND hwnd) {
  RUNSTATE.fRestartFromZero = 0;
  RUNSTATE.fCancelled = 1;
  KillDownloader();
  StopWorkers();
  WinEnableWindow(Control(hwnd, ID_ST_RECONNECT), FALSE);
  ShowInPlaceOf(hwnd, ID_ST_RESUME, ID_ST_PAUSE);
  // Paused is a change of state, told at once.
  PmTellTextNow(Control(hwnd, ID_ST_STATUSLINE));
  NoteDownloadPhase(PHASE_PAUSED);
}

// Reconnect (continue) and ReTransfer (from zero) stop the transfer and start
// it again; the Pause and Resume buttons stay as they are.
void Restart(HWND hwnd, int fContinue) {
  if (fContinue) {
    RUNSTATE.fRestartFromZero = 0;
  } else {
    RUNSTATE.fRestartFromZero = 1;
    RUNSTATE.cbDoneLastTick = 0;
  }
  KillDownloader();
  WinEnableWindow(Control(hwnd, ID_ST_RECONNECT), FALSE);
  StopWorkers();
  RUNSTATE.fSessionOver = 0;
  RestartDownload(fContinue);
  WinEnableWindow(Control(hwnd, ID_ST_RECONNECT), TRUE);
  NoteDownloadPhase(PHASE_RUNNING);
}

void Resume(HWND hwnd) {
  RUNSTATE.fCancelled = 0;
  WinEnableWindow(Control(hwnd, ID_ST_RECONNECT), TRUE);
  // A downloader that Reconnect or ReTransfer started while paused, or the
  // workers of a download that ended, go first: there is never a second
  // downloader nor a second pair of workers.
  if (WorkersStarted()) {
    KillDownloader();
    StopWorkers();
  }
  RUNSTATE.fSessionOver = 0;
  RestartDownload(1);
  ShowInPlaceOf(hwnd, ID_ST_PAUSE, ID_ST_RESUME);
  NoteDownloadPhase(PHASE_RUNNING);
}

void CancelAndQuit() {
  WinPostMsg(RUNSTATE.hwndFrame.load(), WM_CLOSE, nullptr, nullptr);
  RUNSTATE.fCancelled = 1;
}

// Why the opener could not open a file or folder, in a sentence for the box.
std::string OpenerReason(ULONG rc, const std::string& name) {
  switch (rc) {
    case ERROR_FILE_NOT_FOUND:
      return name + " is not there (any more).";
    case ERROR_NO_ASSOCIATION:
      return "No application is set to open " + name + ".";
    default:
      return "The application set to open " + name + " reported a failure.";
  }
}

// The box of an open that failed: the first words the window has always
// said, then why.
void ShowOpenFailed(const std::string& name, const std::string& reason) {
  std::string text = "Could not launch " + name + ", is it really an .exe file?\n" + reason;
  ShowErrorBox(text.c_str());
}

// Hands a path to the desktop's opener; the verdict comes later
// (UM_OPENVERDICT, the window goes on answering meanwhile), and a failure
// is shown with the name.
void OpenWithDesktop(HWND hwnd, const std::string& path, const std::string& name) {
  ULONG id = g_idNextOpen++;
  if (DosOpenWithDesktop(path.c_str(), kOpenerVerdictMs, hwnd, UM_OPENVERDICT, id) != NO_ERROR) {
    ShowOpenFailed(name, "There is no desktop opener (xdg-open) to open it with.");
    return;
  }
  g_openRequests[id] = name;
}

// An absolute path with "." and ".." taken out and no empty parts, as the
// letters give it (nothing on disk is asked); empty when ".." would climb
// above the root.
std::string PlainAbsolutePath(const std::string& path) {
  std::vector<std::string> parts;
  size_t from = 0;
  while (from <= path.size()) {
    size_t slash = path.find('/', from);
    if (slash == std::string::npos) slash = path.size();
    std::string part = path.substr(from, slash - from);
    if (part == "..") {
      if (parts.empty()) return "";
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    from = slash + 1;
  }
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  return out.empty() ? "/" : out;
}

// The downloaded file goes to the desktop's opener, which picks the program
// for it; it is never started as a program itself. Only a file inside the
// download folder goes: a name the server or the downloader chose cannot
// send the opener elsewhere.
void OpenFile(HWND hwnd) {
  char szFile[256], szDir[CCHMAXPATH];
  RUNSTATE.szFile.Get(szFile, sizeof szFile);
  RUNSTATE.szDownloadDir.Get(szDir, sizeof szDir);
  std::string path = szFile;
  if (path.empty()) {
    ShowOpenFailed(szFile, "No file has been downloaded yet.");
    return;
  }
  std::string dir = szDir[0] == '/' ? PlainAbsolutePath(szDir) : "";
  if (path[0] != '/') path = dir + "/" + path;
  path = PlainAbsolutePath(path);
  std::string inside = dir == "/" ? dir : dir + "/";
  if (dir.empty() || path.size() <= inside.size() || path.compare(0, inside.size(), inside) != 0) {
    ShowOpenFailed(szFile,
                   std::string(szFile) + " does not lie in the download folder " + szDir + ".");
    return;
  }
  OpenWithDesktop(hwnd, path, szFile);
}

void OnOpenVerdict(ULONG rc, ULONG id) {
  auto it = g_openRequests.find(id);
  if (it == g_openRequests.end()) return;
  std::string name = std::move(it->second);
  g_openRequests.erase(it);
  if (rc != NO_ERROR) ShowOpenFailed(name, OpenerReason(rc, name));
}

// One request opens the folder once (a second one would open a second window).
void RevealLocation(HWND hwnd) {
  char szDir[CCHMAXPATH];
  RUNSTATE.szDownloadDir.Get(szDir, sizeof szDir);
  if (!szDir[0]) return;
  if (szDir[0] != '/' || !DosIsDirectory(szDir)) {
    ShowOpenFailed(szDir, OpenerReason(ERROR_FILE_NOT_FOUND, szDir));
    return;
  }
  OpenWithDesktop(hwnd, szDir, szDir);
}

// Why the page would not take the command now, as a sentence; null when it
// would. Only what the page itself shows decides: the buttons shown and
// enabled, the file named, the directory there.
const char* WhyNotNow(HWND hwnd, ULONG cmd) {
  char szText[CCHMAXPATH];
  switch (cmd) {
    case ID_ST_PAUSE:
      return g_fResumeShown ? "The download is not running: there is nothing to pause." : nullptr;
    case ID_ST_RESUME:
      return g_fResumeShown ? nullptr : "The download is running: there is nothing to resume.";
    case ID_ST_RECONNECT:
      return WinIsWindowEnabled(Control(hwnd, ID_ST_RECONNECT))
                 ? nullptr
                 : "The download is paused: Resume goes on with it.";
    case ID_ST_OPENFILE:
      RUNSTATE.szFile.Get(szText, sizeof szText);
      return szText[0] ? nullptr : "No file has been named yet.";
    case ID_ST_REVEAL:
      RUNSTATE.szDownloadDir.Get(szText, sizeof szText);
      return szText[0] && DosIsDirectory(szText) ? nullptr : "The download directory is not there.";
    default:
      return nullptr;
  }
}

// A command asked for on the session bus: the same WM_COMMAND as its button's
// (Close: the menu's ~Quit, to the main window), then the answer, once it has
// been taken.
void TakeBusCommand(HWND hwnd, ULONG cmd, ULONG ulToken) {
  const char* pszWhyNot = WhyNotNow(hwnd, cmd);
  if (!pszWhyNot && cmd == CMD_QUIT)
    WinSendMsg(WinWindowFromID(RUNSTATE.hwndFrame.load(), FID_CLIENT), WM_COMMAND,
               MPFROMSHORT(CMD_QUIT), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
  else if (!pszWhyNot)
    WinSendMsg(hwnd, WM_COMMAND, MPFROMSHORT(cmd), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
  AnswerBusCommand(ulToken, pszWhyNot);
}

}  // namespace

void ShowInPlaceOf(HWND hwndPage, ULONG idShow, ULONG idHide) {
  HWND hwndShow = Control(hwndPage, idShow), hwndHide = Control(hwndPage, idHide);
  // Shown first and given the focus before the other goes, so that the focus
  // never passes through another control on its way.
  BOOL fFocus = WinQueryFocus(HWND_DESKTOP) == hwndHide;
  WinShowWindow(hwndShow, TRUE);
  if (fFocus) WinSetFocus(HWND_DESKTOP, hwndShow);
  WinShowWindow(hwndHide, FALSE);
  if (idShow == ID_ST_RESUME || idShow == ID_ST_PAUSE) g_fResumeShown = idShow == ID_ST_RESUME;
}

MRESULT StatusPageProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG:
      if (Control(hwnd, ID_ST_RESUME)) g_fResumeShown = false;
      WinShowWindow(Control(hwnd, ID_ST_RESUME), FALSE);
      WinSetFocus(HWND_DESKTOP, Control(hwnd, ID_ST_RECONNECT));
      return nullptr;
    case WM_COMMAND:
      // Every other id, Enter's and Esc's among them, is ignored: the page
      // never dismisses itself.
      switch (SHORT1FROMMP(mp1)) {
        case ID_ST_PAUSE:
          Pause(hwnd);
          break;
        case ID_ST_RECONNECT:
          Restart(hwnd, 1);
          break;
        case ID_ST_RETRANSFER:
          Restart(hwnd, 0);
          break;
        case ID_ST_CANCELQUIT:
          CancelAndQuit();
          break;
        case ID_ST_OPENFILE:
          OpenFile(hwnd);
          break;
        case ID_ST_REVEAL:
          RevealLocation(hwnd);
          break;
        case ID_ST_RESUME:
          Resume(hwnd);
          break;
        case CMD_TOGGLEVIEW:
          ToggleView();
          break;
        default:
          break;
      }
      return nullptr;
    case UM_BUSCOMMAND:
      TakeBusCommand(hwnd, LONGFROMMP(mp1), LONGFROMMP(mp2));
      return nullptr;
    case UM_OPENVERDICT:
      OnOpenVerdict(LONGFROMMP(mp1), LONGFROMMP(mp2));
      return nullptr;
    case WM_CONTROL:
      if (SHORT1FROMMP(mp1) == ID_ST_SMALL)
        WinSendMsg(RUNSTATE.hwndStatus.load(), WM_COMMAND, MPFROMSHORT(CMD_TOGGLEVIEW),
                   MPFROM2SHORT(CMDSRC_OTHER, FALSE));
      return nullptr;
    default:
      return WinDefDlgProc(hwnd, msg, mp1, mp2);
  }
}
