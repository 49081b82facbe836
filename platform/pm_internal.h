// pm_internal.h: the records shared by the files of the platform layer:
// threads, queues, pending sends and windows. Only platform/*.cc include it.
//
// One lock, g_mx, guards every queue, every pending send and the window table;
// each thread waits on its own condition variable with that lock. The main
// thread waits in Qt's event loop instead; whoever gives it work calls
// WakeMain().
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <pthread.h>

#include "platform/pm.h"

class QWidget;

namespace pm {

// Thrown inside a thread whose stop was requested, from the blocking call it
// was in; caught by the thread's entry wrapper. Never crosses into Qt.
struct ThreadStop {};

extern std::mutex g_mx;

struct Queue;

struct ThreadRec {
  TID tid = 0;
  bool isMain = false;
  std::atomic<bool> stop{false};  // set by DosKillThread
  int stopFd = -1;                // eventfd, readable once stop is set
  std::condition_variable cv;     // waits with g_mx
  Queue* queue = nullptr;         // g_mx
  pthread_t thread{};             // set at creation (workers)
  bool started = false;           // a worker this layer started
  bool killed = false;            // g_mx: DosKillThread has joined it
  PFNTHREAD pfn = nullptr;
  ULONG param = 0;
};

// The calling thread's record, made on first use for threads this layer did
// not start (the main thread, threads of tests).
ThreadRec* Self();
// Throws ThreadStop when the calling thread is asked to stop.
void CheckStop(ThreadRec* t);
// Whether the calling thread is the application's main thread.
bool OnMainThread();

enum SendState { kPending, kRunning, kDone, kAbandoned };

struct SendRec {
  HWND hwnd = 0;
  ULONG msg = 0;
  MPARAM mp1 = nullptr;
  MPARAM mp2 = nullptr;
  MRESULT result = nullptr;
  SendState state = kPending;  // g_mx
  ThreadRec* sender = nullptr;
};

struct Posted {
  QMSG qmsg{};
  std::unique_ptr<std::string> text;  // owned copy carried in mp1
};

struct Timer {
  HWND hwnd = 0;
  ULONG id = 0;
  int64_t periodNs = 0;
  int64_t dueNs = 0;
};

struct Queue {
  HMQ hmq = 0;
  ThreadRec* owner = nullptr;
  size_t limit = 4096;
  std::deque<Posted> posted;
  std::deque<std::shared_ptr<SendRec>> sends;
  std::vector<Timer> timers;
  std::string currentText;  // text of the message last returned by WinGetMsg
};

// Window records. A window's procedure runs on its owner thread only.
struct WindowRec {
  HWND hwnd = 0;
  ULONG id = 0;
  HWND parent = 0;
  HWND owner = 0;
  PFNWP proc = nullptr;      // the program's procedure, or null
  PFNWP ctlProc = nullptr;   // the built-in control procedure, or null
  ULONG kind = 0;            // control class (pm_window.cc)
  ThreadRec* thread = nullptr;
  ULONG words[4] = {};       // window words (atomic access under g_mx)
  QWidget* widget = nullptr;  // touched on the owner thread only
  std::vector<HWND> children;
  std::string text;          // g_mx: window text, kept in step with the widget
  bool destroyed = false;
  void* extra = nullptr;     // per-kind data of pm_window.cc
};

// Looks a window up; null when it does not exist. Caller holds g_mx.
WindowRec* FindWindowLocked(HWND hwnd);
// Runs a window's procedure on the calling thread (its owner).
MRESULT CallWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// Serves every send waiting for the calling thread. Caller holds the lock in
// `lock`; it is released while a procedure runs.
void ServeSendsLocked(ThreadRec* t, std::unique_lock<std::mutex>& lock);
// Makes the main thread's event loop come round and serve its queue.
void WakeMain();
// Wakes a thread that waits in this layer (any kind of wait). Caller holds g_mx.
void WakeThreadLocked(ThreadRec* t);

int64_t NowNs();

// Modal loops. A loop runs WinGetMsg/WinDispatchMsg until *pfDone is set,
// a close request arrives, or WM_QUIT (which is put back for the outer loop).
// Returns FALSE when it ended for any reason other than *pfDone.
BOOL RunModalLoop(const bool* pfDone);
// Ends a modal loop from a Qt signal: sets the flag and wakes the loop.
void EndModalLoop(bool* pfDone);
// Called when a modal loop begins; returns the hook's answer or -1.
LONG CallModalHook(ULONG kind, HWND hwnd, char* pszText);

}  // namespace pm
