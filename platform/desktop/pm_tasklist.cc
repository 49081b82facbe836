// pm_tasklist.cc: the entries of the desktop's task list. The desktop's task
// bar shows a window's own title, so an entry stands for its window's title: a
// new entry leaves the window's title as it is, and every change of the entry
// gives the window the entry's title.

#include <string.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/windows/pm_windows_internal.h"

namespace {

struct SwitchEntry {
  HSWITCH hsw;
  SWCNTRL ctl;
};
// Guards the entries. No pointer into them leaves the lock: callers get
// copies, and the window gets its title through ShowLatestTitle. Never held across a
// send.
std::mutex g_switchMx;
std::vector<SwitchEntry> g_switches;  // g_switchMx
HSWITCH g_nextSwitch = 1;             // g_switchMx

// Gives the window the entry's title as it stands when the window's owner
// thread takes it, so that of two changes made one after the other the later
// title is the one the window keeps, whichever change reaches it last. Owner
// thread.
MRESULT ShowLatestTitle(HWND hwnd, MPARAM mpHsw) {
  HSWITCH hsw = (HSWITCH)LONGFROMMP(mpHsw);
  char title[sizeof(SWCNTRL::szSwtitle)];
  {
    std::lock_guard<std::mutex> lock(g_switchMx);
    auto it = std::find_if(g_switches.begin(), g_switches.end(),
                           [hsw](const SwitchEntry& e) { return e.hsw == hsw; });
    if (it == g_switches.end() || it->ctl.hwnd != hwnd) return nullptr;
    memcpy(title, it->ctl.szSwtitle, sizeof title);
  }
  WinSetWindowText(hwnd, title);
  return nullptr;
}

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
  // The window keeps its own title (the URL dialog's question) until the
  // program changes the entry.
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
  {
    std::lock_guard<std::mutex> lock(g_switchMx);
    for (auto& e : g_switches) {
      if (e.hsw == hswitch) {
        e.ctl = *pswctl;
        e.ctl.szSwtitle[sizeof e.ctl.szSwtitle - 1] = '\0';
        hwnd = e.ctl.hwnd;
      }
    }
  }
  if (!hwnd) return ERROR_INVALID_HANDLE;
  // The entry is the window's title in the task bar. Another thread's change
  // does not wait for the window's thread to show it, so a caller may change
  // the entry under a lock of its own.
  pm::PostToOwner(hwnd, ShowLatestTitle, MPFROMLONG(hswitch));
  return NO_ERROR;
}
