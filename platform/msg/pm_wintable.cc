// pm_wintable.cc: the window table of the message room: which thread owns a
// window, its procedure, its record (looked up, made, taken out), running a
// procedure on the owner thread, and the default handling every window gets
// last (its text, WM_CLOSE). No widget is made or touched here: the windows
// room does that.

#include <QVariant>
#include <QWidget>
#include <functional>

#include "platform/msg/pm_msg_internal.h"

namespace pm {

namespace {

std::unordered_map<HWND, WindowRec*> g_windows;  // g_mx
HWND g_nextHwnd = 0x1000;                        // g_mx

}  // namespace

bool AnyWindowOwnedByLocked(const ThreadRec* t) {
  for (const auto& [hwnd, w] : g_windows)
    if (w->thread == t) return true;
  return false;
}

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

WindowRec* FindWindow(HWND hwnd) {
  std::lock_guard<std::mutex> lock(g_mx);
  return FindWindowLocked(hwnd);
}

WindowRec* FindWindowWithWidget(HWND hwnd) {
  WindowRec* w = FindWindow(hwnd);
  return w && w->widget ? w : nullptr;
}

void EraseWindowLocked(WindowRec* w) {
  w->destroyed = true;
  g_windows.erase(w->hwnd);
  if (w->freeExtra) w->freeExtra(w->extra);
  delete w;
}

namespace {
thread_local int tls_procDepth = 0;  // window procedures running on this thread
struct ProcDepth {
  ProcDepth() { tls_procDepth++; }
  ~ProcDepth() { tls_procDepth--; }
};
}  // namespace

int WindowProcDepth() { return tls_procDepth; }

MRESULT CallWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  ProcDepth depth;
  if (msg == WM_PMCALL) return (*static_cast<const std::function<MRESULT()>*>(mp1))();
  if (msg == WM_PMPOSTCALL) return reinterpret_cast<PFNPOSTCALL>(mp1)(hwnd, mp2);
  PFNWP proc;
  {
    std::lock_guard<std::mutex> lock(g_mx);
    WindowRec* w = FindWindowLocked(hwnd);
    if (!w) return nullptr;
    proc = w->proc ? w->proc : w->kindProc;
  }
  if (!proc) return GenericDefProc(hwnd, msg, mp1, mp2);
  return proc(hwnd, msg, mp1, mp2);
}

MRESULT OnOwner(HWND hwnd, const std::function<MRESULT()>& fn) {
  ThreadRec* owner;
  {
    std::lock_guard<std::mutex> lock(g_mx);
    WindowRec* w = FindWindowLocked(hwnd);
    if (!w) return nullptr;
    owner = w->thread;
  }
  if (owner == Self()) return fn();
  return WinSendMsg(hwnd, WM_PMCALL, MPFROMP(&fn), nullptr);
}

BOOL PostToOwner(HWND hwnd, PFNPOSTCALL pfn, MPARAM mp) {
  ThreadRec* owner;
  {
    std::lock_guard<std::mutex> lock(g_mx);
    WindowRec* w = FindWindowLocked(hwnd);
    if (!w) return FALSE;
    owner = w->thread;
  }
  if (owner == Self()) {
    pfn(hwnd, mp);
    return TRUE;
  }
  return WinPostMsg(hwnd, WM_PMPOSTCALL, reinterpret_cast<MPARAM>(pfn), mp);
}

QWidget* WidgetOf(HWND hwnd) {
  std::lock_guard<std::mutex> lock(g_mx);
  WindowRec* w = FindWindowLocked(hwnd);
  return w ? w->widget : nullptr;
}

HWND HwndOfWidget(const QWidget* widget) {
  if (!widget) return 0;
  QVariant v = widget->property("pmHwnd");
  return v.isValid() ? (HWND)v.toUInt() : 0;
}

MRESULT GenericDefProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM) {  if (msg == WM_SETWINDOWPARAMS) {
    std::lock_guard<std::mutex> lock(g_mx);
    WindowRec* w = FindWindowLocked(hwnd);
    if (!w) return MRFROMLONG(FALSE);
    w->text = static_cast<const char*>(PVOIDFROMMP(mp1));
    return MRFROMLONG(TRUE);
  }
  if (msg == WM_CLOSE) {
    // A window nobody handles closing for ends its thread's message loop.
    std::lock_guard<std::mutex> lock(g_mx);
    WindowRec* w = FindWindowLocked(hwnd);
    if (w && w->thread) PostLocked(w->thread->queue, 0, WM_QUIT, nullptr, nullptr, nullptr);
  }
  return nullptr;
}

}  // namespace pm
