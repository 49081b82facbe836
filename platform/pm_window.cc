// pm_window.cc: the window table, window classes, window words and the
// default window procedure.

#include <string.h>

#include <algorithm>
#include <map>
#include <string>

#include "platform/pm_internal.h"

namespace pm {

namespace {

struct ClassRec {
  PFNWP proc = nullptr;
  ULONG style = 0;
};

std::unordered_map<HWND, WindowRec*> g_windows;  // g_mx
std::map<std::string, ClassRec> g_classes;       // g_mx
HWND g_nextHwnd = 0x1000;                        // g_mx

}  // namespace

WindowRec* FindWindowLocked(HWND hwnd) {
  auto it = g_windows.find(hwnd);
  return it == g_windows.end() || it->second->destroyed ? nullptr : it->second;
}

WindowRec* NewWindowLocked(HWND parent, HWND owner, ULONG id, PFNWP proc) {
  WindowRec* w = new WindowRec;
  w->hwnd = g_nextHwnd++;
  w->id = id;
  w->parent = parent;
  w->owner = owner;
  w->proc = proc;
  w->thread = Self();
  g_windows[w->hwnd] = w;
  if (WindowRec* p = FindWindowLocked(parent)) p->children.push_back(w->hwnd);
  return w;
}

MRESULT CallWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  PFNWP proc;
  {
    std::lock_guard<std::mutex> lock(g_mx);
    WindowRec* w = FindWindowLocked(hwnd);
    if (!w) return nullptr;
    proc = w->proc ? w->proc : w->ctlProc;
  }
  if (!proc) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  return proc(hwnd, msg, mp1, mp2);
}

}  // namespace pm

using namespace pm;

BOOL WinRegisterClass(HAB, PCSZ pszClassName, PFNWP pfnWndProc, ULONG flStyle, ULONG) {
  if (!pszClassName || !*pszClassName) return FALSE;
  std::lock_guard<std::mutex> lock(g_mx);
  ClassRec& c = g_classes[pszClassName];
  c.proc = pfnWndProc;
  c.style = flStyle;
  return TRUE;
}

HWND WinCreateWindow(HWND hwndParent, PCSZ pszClass, PCSZ, ULONG, LONG, LONG, LONG, LONG,
                     HWND hwndOwner, HWND, ULONG id, void* pCtlData, void*) {
  HWND hwnd;
  {
    std::lock_guard<std::mutex> lock(g_mx);
    auto it = g_classes.find(pszClass ? pszClass : "");
    if (it == g_classes.end()) return 0;
    hwnd = NewWindowLocked(hwndParent, hwndOwner, id, it->second.proc)->hwnd;
  }
  if (LONGFROMMR(CallWindowProc(hwnd, WM_CREATE, pCtlData, nullptr)) != 0) {
    WinDestroyWindow(hwnd);
    return 0;
  }
  return hwnd;
}

BOOL WinDestroyWindow(HWND hwnd) {
  std::vector<HWND> children;
  {
    std::lock_guard<std::mutex> lock(g_mx);
    WindowRec* w = FindWindowLocked(hwnd);
    if (!w || w->thread != Self()) return FALSE;
    children = w->children;
  }
  for (HWND c : children) WinDestroyWindow(c);
  CallWindowProc(hwnd, WM_DESTROY, nullptr, nullptr);
  std::lock_guard<std::mutex> lock(g_mx);
  WindowRec* w = FindWindowLocked(hwnd);
  if (!w) return FALSE;
  w->destroyed = true;
  if (WindowRec* p = FindWindowLocked(w->parent)) {
    auto& v = p->children;
    for (size_t i = 0; i < v.size(); i++)
      if (v[i] == hwnd) {
        v.erase(v.begin() + (long)i);
        break;
      }
  }
  g_windows.erase(hwnd);
  delete w;
  return TRUE;
}

BOOL WinIsWindow(HAB, HWND hwnd) {
  std::lock_guard<std::mutex> lock(g_mx);
  return FindWindowLocked(hwnd) ? TRUE : FALSE;
}

BOOL WinSetWindowULong(HWND hwnd, LONG index, ULONG ul) {
  std::lock_guard<std::mutex> lock(g_mx);
  WindowRec* w = FindWindowLocked(hwnd);
  if (!w || index < 0 || index / 4 >= 4 || index % 4) return FALSE;
  w->words[index / 4] = ul;
  return TRUE;
}

ULONG WinQueryWindowULong(HWND hwnd, LONG index) {
  std::lock_guard<std::mutex> lock(g_mx);
  WindowRec* w = FindWindowLocked(hwnd);
  if (!w || index < 0 || index / 4 >= 4 || index % 4) return 0;
  return w->words[index / 4];
}

HWND WinWindowFromID(HWND hwndParent, ULONG id) {
  std::lock_guard<std::mutex> lock(g_mx);
  WindowRec* p = FindWindowLocked(hwndParent);
  if (!p) return 0;
  for (HWND c : p->children) {
    WindowRec* w = FindWindowLocked(c);
    if (w && w->id == id) return c;
  }
  return 0;
}

HWND WinQueryWindow(HWND hwnd, LONG cmd) {
  std::lock_guard<std::mutex> lock(g_mx);
  WindowRec* w = FindWindowLocked(hwnd);
  if (!w) return 0;
  if (cmd == QW_PARENT) return w->parent;
  if (cmd == QW_OWNER) return w->owner;
  return 0;
}

ULONG WinQueryWindowId(HWND hwnd) {
  std::lock_guard<std::mutex> lock(g_mx);
  WindowRec* w = FindWindowLocked(hwnd);
  return w ? w->id : 0;
}

MRESULT WinSendDlgItemMsg(HWND hwndDlg, ULONG idItem, ULONG msg, MPARAM mp1, MPARAM mp2) {
  return WinSendMsg(WinWindowFromID(hwndDlg, idItem), msg, mp1, mp2);
}

BOOL WinSetWindowText(HWND hwnd, PCSZ pszText) {
  return LONGFROMMR(WinSendMsg(hwnd, WM_SETWINDOWPARAMS, MPFROMP(pszText ? pszText : ""), nullptr))
             ? TRUE
             : FALSE;
}

LONG WinQueryWindowText(HWND hwnd, LONG cchBuf, char* pszBuf) {
  if (cchBuf <= 0 || !pszBuf) return 0;
  std::lock_guard<std::mutex> lock(g_mx);
  WindowRec* w = FindWindowLocked(hwnd);
  size_t cch = w ? std::min(w->text.size(), (size_t)cchBuf - 1) : 0;
  if (w) memcpy(pszBuf, w->text.data(), cch);
  pszBuf[cch] = '\0';
  return (LONG)cch;
}

BOOL WinSetDlgItemText(HWND hwndDlg, ULONG idItem, PCSZ pszText) {
  return WinSetWindowText(WinWindowFromID(hwndDlg, idItem), pszText);
}

ULONG WinQueryDlgItemText(HWND hwndDlg, ULONG idItem, LONG cchBuf, char* pszBuf) {
  return (ULONG)WinQueryWindowText(WinWindowFromID(hwndDlg, idItem), cchBuf, pszBuf);
}

MRESULT WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM) {
  if (msg == WM_SETWINDOWPARAMS) {
    std::lock_guard<std::mutex> lock(g_mx);
    WindowRec* w = FindWindowLocked(hwnd);
    if (!w) return MRFROMLONG(FALSE);
    w->text = static_cast<const char*>(PVOIDFROMMP(mp1));
    return MRFROMLONG(TRUE);
  }
  if (msg == WM_CLOSE) {
    std::lock_guard<std::mutex> lock(g_mx);
    WindowRec* w = FindWindowLocked(hwnd);
    if (w && w->thread && w->thread->queue) {
      Posted p;
      p.qmsg.msg = WM_QUIT;
      w->thread->queue->posted.push_back(std::move(p));
      WakeThreadLocked(w->thread);
    }
  }
  return nullptr;
}

MRESULT WinDefDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}
