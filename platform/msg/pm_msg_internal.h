// pm_msg_internal.h: the records of the message room that the rooms above it
// share: threads, queues, pending sends, timers and the window table. Only
// the .cc files of platform/ include it.
//
// One lock, g_mx, guards every queue, every pending send and the window table;
// each thread waits on its own condition variable with that lock. The main
// thread waits in Qt's event loop instead; whoever gives it work calls
// WakeMain().
//
// The records and how long a pointer to one stays good once g_mx is released:
// - WindowRec: only WinDestroyWindow frees one, on the window's owner thread,
//   after taking it out of the table. So the owner thread may keep using a
//   record it looked up; any other thread touches a record only while it holds
//   g_mx, and a window's per-kind record (extra) likewise.
// - ThreadRec: a thread's own record lives as long as the thread; a worker's
//   is freed by whoever joins it (DosKillThread, or the thread that ran the
//   send during which it was stopped).
// - Queue: freed under g_mx when its thread ends or destroys it; used under
//   g_mx only.
// - SendRec: shared by its sender and the receiving queue (shared_ptr); its
//   parameters belong to the sender, who waits until the handler is done.
// Nothing that can send, run a procedure or emit a Qt signal into this layer
// is called with g_mx held.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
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

// Guards the thread table, every queue, send and timer, the window table and
// the fields of WindowRec marked g_mx (pm_core.cc).
extern std::mutex g_mx;

struct Queue;
struct SendRec;

struct ThreadRec {
  TID tid = 0;
  bool isMain = false;
  std::atomic<bool> stop{false};  // set by DosKillThread
  int stopFd = -1;                // eventfd, readable once stop is set
  // g_mx: eventfd made at the thread's first DosWaitForEvents, written at
  // every wake of the thread from then on (a post or a send to it), read
  // empty by that wait.
  int wakeFd = -1;
  std::condition_variable cv;     // waits with g_mx
  Queue* queue = nullptr;         // g_mx
  pthread_t thread{};             // set at creation (workers)
  bool started = false;           // a worker this layer started
  bool killed = false;            // g_mx: DosKillThread has stopped it
  // g_mx: the send this thread waits for, or null; the record lives as long
  // as that wait, which holds it.
  SendRec* waitingSend = nullptr;
  // g_mx: stopped by the handler of the send it waits for; the thread that ran
  // the send joins it once the handler has returned.
  bool joinAfterSend = false;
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
  ThreadRec* receiver = nullptr;  // g_mx: the thread running it, once kRunning
  std::string text;  // a send nobody waits for (no sender): its copy of the text in mp1
  // A text handed over without waiting: mp1 is taken when it is served, the
  // window's latest waiting text (WindowRec::pendingText), or it is skipped
  // when none waits any more.
  bool fPendingText = false;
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

// Window records. A window's procedure runs on its owner thread only. Fields
// marked g_mx are read and written under it; the others are set at creation,
// or belong to the owner thread.
struct WindowRec {
  HWND hwnd = 0;
  ULONG id = 0;
  HWND parent = 0;  // g_mx
  HWND owner = 0;
  PFNWP proc = nullptr;               // g_mx: the program's procedure, or null
  PFNWP kindProc = nullptr;           // the built-in procedure of its kind (frame, dialog, control)
  ULONG kind = 0;                     // WindowKind, below
  ThreadRec* thread = nullptr;        // the owner thread
  ULONG words[4] = {};                // g_mx: window words
  QWidget* widget = nullptr;          // owner thread; null once the window goes
  std::vector<HWND> children;         // g_mx
  std::string text;                   // g_mx: window text, kept in step with the widget
  // g_mx: the latest text set from another thread that the owner has not
  // applied yet (fTextPending), carried by one SendRec with fPendingText.
  std::string pendingText;
  bool fTextPending = false;
  // g_mx: the send whose text the owner is applying now (taken out of
  // pendingText, not yet in text), or null; a reader is given its text.
  const SendRec* textInFlight = nullptr;
  LONG x = 0, y = 0, cx = 0, cy = 0;  // owner thread: position from the parent's lower-left
  ULONG flStyle = 0;                  // owner thread
  bool enabled = true;                // g_mx
  bool topLevel = false;              // a frame or dialog whose parent is the desktop
  bool destroyed = false;             // g_mx: out of the table, about to be freed
  void* extra = nullptr;  // the kind's own record (SetExtraLocked); the owner thread's, or g_mx
  void (*freeExtra)(void*) = nullptr;  // frees extra once the window has left the table
  std::vector<std::pair<ULONG, ULONG>> presParams;  // g_mx: PP_* and PMRGB values set on it
};

// Looks a window up; null when it does not exist. Caller holds g_mx.
WindowRec* FindWindowLocked(HWND hwnd);
// Whether a window still in the table has t as its owner thread. Caller
// holds g_mx.
bool AnyWindowOwnedByLocked(const ThreadRec* t);

// A new window record owned by the calling thread. Caller holds g_mx.
WindowRec* NewWindowLocked(HWND parent, HWND owner, ULONG id, PFNWP proc);

// The default handling every window gets last (texts, WM_CLOSE).
MRESULT GenericDefProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// Internal message: mp1 points to a std::function<MRESULT()> run on the owner.
#define WM_PMCALL 0x0fff

// Internal message: mp1 is a PFNPOSTCALL run on the owner with the window and mp2.
#define WM_PMPOSTCALL 0x0ffd
typedef MRESULT (*PFNPOSTCALL)(HWND hwnd, MPARAM mp);

// Runs a window's procedure on the calling thread (its owner).
MRESULT CallWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// How many window procedures are running on the calling thread (0: none is
// on its stack, so a destroyed window's widget can be deleted).
int WindowProcDepth();

// Serves every send waiting for the calling thread. Caller holds the lock in
// `lock`; it is released while a procedure runs.
void ServeSendsLocked(ThreadRec* t, std::unique_lock<std::mutex>& lock);

// Makes the main thread's event loop come round and serve its queue.
void WakeMain();

// Posts to a queue and wakes its thread; FALSE when there is no queue or it
// is full. pszText, when given, travels as an owned copy. Caller holds g_mx.
BOOL PostLocked(Queue* q, HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, PCSZ pszText);

// A window text (WM_SETWINDOWPARAMS) for a window of another thread, handed
// over without waiting for its result: it goes behind every send already
// waiting for that thread, so a text follows the sends made before it; the
// text is copied. While one waits for the window, a new text only replaces
// it (the latest wins, applied where the first waits); a text equal to the
// latest of a static text or an entry field changes nothing. True then too.
// False, with nothing done, for a window of the calling thread, or while
// kSendsWithoutWait sends wait for that thread already (the caller then
// sends and waits, which holds it back as before).
const size_t kSendsWithoutWait = 64;
bool SetTextWithoutWait(HWND hwnd, PCSZ pszText);

// Called before a window's text is set by a send: when the caller is the
// window's owner, a text still waiting for it from another thread is older
// and is dropped.
void DropPendingText(HWND hwnd);

// The window's text as the program last set it: the one still waiting for
// the owner, else the one applied. Caller holds g_mx.
const std::string& LatestTextLocked(const WindowRec* w);

// Wakes a thread that waits in this layer (any kind of wait). Caller holds g_mx.
void WakeThreadLocked(ThreadRec* t);

// The same for a wake that the calling thread's post or send gives another
// thread: held back while the caller defers its wakes (WinDeferWakes).
// Caller holds g_mx.
void WakeReceiverLocked(ThreadRec* t);

// Gives the wakes the calling thread holds back, before it waits. The first
// takes g_mx, the second wants it held.
void ReleaseWakes();
void ReleaseWakesLocked();

// Queues a send that nobody waits for to the owner of hwnd, another thread:
// the caller fills in what it carries. Null, with nothing done, for a window
// of the calling thread or one without a queue, or while kSendsWithoutWait
// sends wait for that thread already. Caller holds g_mx.
std::shared_ptr<SendRec> QueueSendWithoutWaitLocked(HWND hwnd, ULONG msg);

// Run on the thread that found the window system's connection broken (Qt
// says so there): how the program ends then (PmGuardEnds of the files room
// sets it). Null: Qt ends the process itself.
extern std::atomic<void (*)()> g_pfnDisplayLost;

// Run on the main thread once the application object is made, before any
// window: what a room above this one needs then (the windows room sets it, to
// install what assistive technology reads, as its files are linked in). Null:
// nothing.
extern void (*g_pfnAppStarted)();

int64_t NowNs();

// Where the program's own diagnostics go (pm_app.cc).
int DiagnosticFd();

// Modal loops. A loop runs WinGetMsg/WinDispatchMsg until *pfDone is set,
// a close request arrives, or WM_QUIT (which is put back for the outer loop).
// Returns FALSE when it ended for any reason other than *pfDone.
BOOL RunModalLoop(const bool* pfDone);

// Ends a modal loop from a Qt signal: sets the flag and wakes the loop.
void EndModalLoop(bool* pfDone);

// Called when a modal loop begins; returns the hook's answer or -1.
LONG CallModalHook(ULONG kind, HWND hwnd, char* pszText);

enum WindowKind : ULONG {
  K_PLAIN = 0,   // a window of a registered class without a widget (object windows)
  K_CLIENT,      // a window of a registered class with a widget (a frame's client)
  K_FRAME,
  K_DIALOG,
  K_MENU,        // a frame's menu bar
  K_SYSMENU,     // a frame's system menu and its pull-down: items only, no widget
  K_TITLEBAR,
  K_STATIC,
  K_ENTRY,
  K_MLE,
  K_GROUPBOX,
  K_BUTTON,
  K_CHECKBOX,
  K_SLIDER,
  K_COMBO,
  K_LISTBOX,
  K_SPIN,
  K_ICON,
  K_FRAMELINE,
  K_NOTEBOOK,
};

// Looks a window up, taking g_mx.
WindowRec* FindWindow(HWND hwnd);

// The same, but null also for a window without a widget: the opening of the
// procedures of kinds with a widget, which leave a message for such a window
// to GenericDefProc.
WindowRec* FindWindowWithWidget(HWND hwnd);

// Takes a record out of the table and frees it. Caller holds g_mx.
void EraseWindowLocked(WindowRec* w);

// The per-kind record of a window, or null.
template <class T>
T* ExtraOf(WindowRec* w) {
  return w ? static_cast<T*>(w->extra) : nullptr;
}
template <class T>
T* ExtraOf(HWND hwnd) {
  return ExtraOf<T>(FindWindow(hwnd));
}

// Gives a window its per-kind record, freed once the window has left the
// table (WinDestroyWindow), so that no thread finds a window whose record is
// gone. Caller holds g_mx.
template <class T>
void SetExtraLocked(WindowRec* w, T* p) {
  w->extra = p;
  w->freeExtra = [](void* q) { delete static_cast<T*>(q); };
}

// Runs fn on the thread that owns hwnd: directly when that is the caller,
// else as a synchronous send.
MRESULT OnOwner(HWND hwnd, const std::function<MRESULT()>& fn);

// Runs pfn(hwnd, mp) on the window's owner without waiting: at once on the
// owner itself, else posted behind what its queue holds. FALSE when the window
// or its queue is gone.
BOOL PostToOwner(HWND hwnd, PFNPOSTCALL pfn, MPARAM mp);

// Main thread: the widget of a window, or null; the window of a widget, or 0.
QWidget* WidgetOf(HWND hwnd);
HWND HwndOfWidget(const QWidget* widget);

}  // namespace pm
