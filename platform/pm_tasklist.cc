// pm_tasklist.cc: the entries of the desktop's task list. An entry's title is
// its window's title.

#include <string.h>

#include <mutex>
#include <vector>

#include "platform/pm_internal.h"

namespace {

// The handle is stored beside the caller's data, so the list can be searched by hsw without asking
// anything of SWCNTRL.
struct SwitchEntry {
  HSWITCH hsw;
  SWCNTRL ctl;
};
std::mutex g_switchMx;
std::vector<SwitchEntry> g_switches;  // g_switchMx
// Counts up from 1, because WinQuerySwitchHandle answers 0 for no match.
HSWITCH g_nextSwitch = 1;             // g_switchMx

}  // namespace

HSWITCH WinAddSwitchEntry(const SWCNTRL* pswctl) {
  HSWITCH hsw;
  {
    std::lock_guard<std::mutex> lock(g_switchMx);
    hsw = g_nextSwitch++;
    SwitchEntry e{hsw, *pswctl};
    e.ctl.szSwtitle[sizeof e.ctl.szSwtitle - 1] = '\0';
    g_switches.push_back(e);
  }
  // Runs after the lock's scope has closed: setting the text sends a message, and a window
  // procedure that called back into this list would block on g_switchMx.
  WinSetWindowText(pswctl->hwnd, pswctl->szSwtitle);
  return hsw;
}

ULONG WinRemoveSwitchEntry(HSWITCH hswitch) {
  std::lock_guard<std::mutex> lock(g_switchMx);
  for (size_t i = 0; i < g_switches.size(); i++) {
    if (g_switches[i].hsw == hswitch) {
      g_switches.erase(g_switches.begin() + (long)i);
      return NO_ERROR;
    }
  }
  return ERROR_INVALID_HANDLE;
}

HSWITCH WinQuerySwitchHandle(HWND hwnd, PID pid) {
  std::lock_guard<std::mutex> lock(g_switchMx);
  // Searched from the newest entry back, so of two entries for one window the later wins. A
  // nonzero hwnd decides alone; pid counts only when hwnd is 0.
  for (auto it = g_switches.rbegin(); it != g_switches.rend(); ++it) {
    if (hwnd ? it->ctl.hwnd == hwnd : it->ctl.idProcess == pid) return it->hsw;
  }
  return 0;
}

ULONG WinQuerySwitchEntry(HSWITCH hswitch, SWCNTRL* pswctl) {
  std::lock_guard<std::mutex> lock(g_switchMx);
  for (auto& e : g_switches) {
    if (e.hsw == hswitch) {
      *pswctl = e.ctl;
      return NO_ERROR;
    }
  }
  return ERROR_INVALID_HANDLE;
}

ULONG WinChangeSwitchEntry(HSWITCH hswitch, const SWCNTRL* pswctl) {
  HWND hwnd = 0;
  char title[64];
  {
    std::lock_guard<std::mutex> lock(g_switchMx);
    for (auto& e : g_switches) {
      if (e.hsw == hswitch) {
        e.ctl = *pswctl;
        e.ctl.szSwtitle[sizeof e.ctl.szSwtitle - 1] = '\0';
        hwnd = e.ctl.hwnd;
        // Copied out under the lock, so the title can be sent after it is released.
        memcpy(title, e.ctl.szSwtitle, sizeof title);
      }
    }
  }
  if (!hwnd) return ERROR_INVALID_HANDLE;
  // The entry is the window's title in the task bar.
  WinSetWindowText(hwnd, title);
  return NO_ERROR;
}
