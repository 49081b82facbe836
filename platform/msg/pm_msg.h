// pm_msg.h: the message room of the platform layer: anchor blocks, queues,
// posted and sent messages, timers, threads and their stop, sleeps, the date,
// the main thread's wait (Qt's event loop), close requests from signals, the
// modal hook, where diagnostics go and writes that never wait. It keeps the
// window table (which thread owns a window, its procedure) and runs a
// window's procedure, but makes no widget: the windows room fills in what the
// main thread's start needs of it. Links only the text room.
#pragma once

#include "platform/pm_base.h"
#include "platform/text/pm_text.h"

// ---- Anchor blocks and message queues -------------------------------------
// WinInitialize on the first thread that calls it creates the application (the
// main thread). Every other thread gets an anchor of its own. Without a
// display to show windows on (DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM
// all unset or empty) it answers 0, and PmWindowSystemError says why in one
// line. A display that is named but cannot be opened ends the process with
// status 1 after that one line on standard error.
// Any thread; the first successful call makes its thread the main thread.
// Returns the calling thread's anchor, or 0 without a display.
HAB WinInitialize(ULONG flOptions);
// Why WinInitialize gave 0, in one line; "" once the application exists. Any
// thread.
PCSZ PmWindowSystemError();
// Ends a thread's use of its anchor; the application lives until the process
// ends. Any thread. FALSE for anchor 0.
BOOL WinTerminate(HAB hab);
// One queue per thread; cmsg 0 is the default size (4096 posted messages).
// Any thread: the calling thread's queue. 0 for anchor 0, or when the thread
// has a queue already.
HMQ WinCreateMsgQueue(HAB hab, LONG cmsg);
// Destroys the calling thread's own queue; sends still waiting in it return
// null to their senders. (A thread's queue also goes when the thread ends.)
// FALSE for a queue that is gone or belongs to another thread.
BOOL WinDestroyMsgQueue(HMQ hmq);
// Posts to a queue. FALSE when the queue does not exist (any more) or is full.
// Any thread; never waits.
BOOL WinPostQueueMsg(HMQ hmq, ULONG msg, MPARAM mp1, MPARAM mp2);
// Posts a message that carries its own copy of text as its first parameter
// (second parameter 0). The receiver finds the copy in mp1; it stays valid
// until the receiver's next WinGetMsg or removing WinPeekMsg. Any thread;
// never waits. FALSE as for WinPostQueueMsg.
BOOL WinPostQueueText(HMQ hmq, ULONG msg, PCSZ pszText);
// Posts to the queue of the thread that owns the window. Any thread; never
// waits. FALSE when the window is gone or its thread has no queue, or a full
// one.
BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// Runs the window's procedure and returns its result. For a window of another
// thread the call waits until the owner has run it; while it waits it serves
// sends that arrive for its own thread. Any thread. Null when the window is
// gone, when its thread has no queue, or when that queue goes before the send
// has run. A stop request of the calling thread ends the wait: the send is
// given up (or, when the owner runs it already, waited for) and the thread
// unwinds.
MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// WinSendMsg for a message whose result nobody needs and whose parameters are
// values, never pointers: for a window of another thread it is handed over
// without waiting, behind the sends already waiting (TRUE then); on the
// window's own thread the procedure runs at once. Only once 64 sends wait for
// the owner does the caller wait as for WinSendMsg. FALSE for a window that
// is gone. Any thread.
BOOL WinSendMsgNoWait(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// The same for a message that carries a text in mp2 (and a value in mp1): the
// receiver gets a copy of the text.
BOOL WinSendMsgTextNoWait(HWND hwnd, ULONG msg, MPARAM mp1, PCSZ pszText);
// fDefer TRUE: what the calling thread posts, sends without waiting or sets
// as a window text goes into the receiver's queue at once, in order, but the
// receiving threads are woken only when the caller next waits in this layer
// (for input, a message, a send's result, a sleep) or ends, once each: a
// worker that makes many changes in a burst wakes the others once for all of
// them. FALSE: every receiver is woken at once again (and those held are).
// Any thread.
void WinDeferWakes(BOOL fDefer);
// WinSendMsg to the dialog's control idItem; null when there is none. Any
// thread.
MRESULT WinSendDlgItemMsg(HWND hwndDlg, ULONG idItem, ULONG msg, MPARAM mp1, MPARAM mp2);
// Serves waiting sends, then returns the oldest posted message, then a due
// timer; otherwise waits (on the main thread: runs Qt's event loop). FALSE for
// WM_QUIT. The window and range filters are not supported (pass 0). Any
// thread, on its own queue; FALSE (with WM_QUIT in *pqmsg) also when the
// thread has none. A stop request ends the wait: the thread unwinds.
BOOL WinGetMsg(HAB hab, QMSG* pqmsg, HWND hwndFilter, ULONG msgFirst, ULONG msgLast);
#define PM_REMOVE 1
#define PM_NOREMOVE 0
// WinGetMsg without the wait: serves waiting sends, then copies the oldest
// posted message or due timer into *pqmsg, taking it out of the queue with
// PM_REMOVE. Any thread, on its own queue. FALSE when nothing is there or the
// thread has no queue; a stop request of the calling thread unwinds it.
BOOL WinPeekMsg(HAB hab, QMSG* pqmsg, HWND hwndFilter, ULONG msgFirst, ULONG msgLast, ULONG fl);
// Runs the procedure of the message's window on the calling thread, the one
// that took the message, and returns its result; null for a message without
// a window (one posted to a queue).
MRESULT WinDispatchMsg(HAB hab, QMSG* pqmsg);
// Timers. With hwnd 0 the timer belongs to the calling thread's queue and the
// call returns the identifier it chose (the requested one when free); with a
// window it is that window's timer with the given id. Periodic; a due timer is
// delivered once however late it is (WM_TIMER, mp1 = id); a window's timer
// started again restarts with the new period. Any thread. 0 when the window
// is gone, or there is no queue to hold the timer (the calling thread's, or
// the window's thread's).
ULONG WinStartTimer(HAB hab, HWND hwnd, ULONG idTimer, ULONG dtTimeout);
// Any thread. FALSE when no such timer runs.
BOOL WinStopTimer(HAB hab, HWND hwnd, ULONG idTimer);

// ---- Threads ----------------------------------------------------------------
typedef void (*PFNTHREAD)(ULONG param);
// Starts a thread with at least cbStack bytes of stack, and never less than
// 256 KiB (what the C library's number formatting and the unwinder need): a
// smaller cbStack gets 256 KiB. 0 on success. Any thread.
// ERROR_NOT_ENOUGH_MEMORY, with *ptid 0, when the system starts no thread.
APIRET DosCreateThread(TID* ptid, PFNTHREAD pfn, ULONG param, ULONG cbStack);
// Asks the thread to stop, wakes it and joins it. A thread that has ended by
// itself is joined at once. Returns once the thread has ended, serving nothing
// meanwhile; when the caller is itself running a send that thread waits for,
// the thread is joined once that send's handler has returned. Any thread.
// ERROR_INVALID_THREADID for an unknown id, for the calling thread, for a
// thread this layer did not start and for one that was killed already.
APIRET DosKillThread(TID tid);
// Sleeps. On a worker thread a stop request ends the sleep (the thread
// unwinds). Nothing is served while the thread sleeps (no sends, no Qt
// events). Any thread; NO_ERROR.
APIRET DosSleep(ULONG msec);
// The calling thread's id; a thread this layer did not start gets one at its
// first call. Any thread; never 0.
TID DosQueryThreadId();
// Milliseconds of a clock that only goes forward (not the time of day). Any
// thread.
ULONG WinGetCurrentTime(HAB hab);

// ---- Date and time ----------------------------------------------------------
typedef struct DATETIME {
  UCHAR hours;
  UCHAR minutes;
  UCHAR seconds;
  UCHAR hundredths;
  UCHAR day;
  UCHAR month;
  USHORT year;
  SHORT timezone;
  UCHAR weekday;
} DATETIME;
// The local date and time. Any thread; NO_ERROR.
APIRET DosGetDateTime(DATETIME* pdt);

// ---- Diagnostics and closing the program ------------------------------------
// Where the program's own diagnostics (Qt's messages, our warnings) go. It is
// the saved standard error while standard error feeds the downloader's pipe.
// Any thread.
void PmSetDiagnosticHandle(HFILE hf);
// Writes "quillmark: " and the formatted text as one line (at most 1 KiB) to
// the diagnostics. Any thread; never waits for a lock. A failed write is not
// reported.
void PmWarning(PCSZ pszFormat, ...) __attribute__((format(printf, 1, 2)));
// SIGTERM, SIGINT and SIGHUP become a close request on the main thread: every
// open modal loop ends, then WM_CLOSE is posted to the close target when one
// is set, else WM_QUIT to the main thread's queue. Main thread, after
// WinInitialize (before, a signal ends the process as it always does). A
// second call does nothing; without a pipe for the signals (no handle free)
// none is taken over, and they end the process as before.
void PmInstallCloseSignals();
// The window (0: none) that a close request sends WM_CLOSE to. Any thread.
void PmSetCloseTarget(HWND hwnd);
// TRUE once a close request has arrived: from the moment the signal came, so
// that code that runs no message loop (start-up between its steps) can end
// in order. Any thread.
BOOL PmCloseRequested();

// ---- Test hook for modal loops ------------------------------------------------
// Called on the main thread each time a modal loop begins (message box,
// dialog, file dialog) with its kind, window and text. Returning a value other
// than -1 ends the loop at once with that result. For a file dialog the hook
// may write the chosen path into pszText (up to 260 bytes, terminated) before
// it returns 1 (OK) or 0 (cancel).
#define PMMODAL_MESSAGEBOX 1
#define PMMODAL_DIALOG 2
#define PMMODAL_FILEDLG 3
typedef LONG (*PFNMODALHOOK)(ULONG kind, HWND hwnd, char* pszText);
// Sets the hook (null: none). Any thread.
void PmSetModalHook(PFNMODALHOOK pfn);

// ---- Writes that never wait --------------------------------------------------
// Writes what hf takes at once and returns without waiting: *pcbActual bytes,
// 0 when the other side is full (a pipe nobody reads, a terminal stopped with
// Ctrl+S). The flags of hf itself stay as they are (it may be shared with
// other programs). Any thread. ERROR_INVALID_HANDLE for a handle that is not
// open, ERROR_BROKEN_PIPE for any other fault.
APIRET DosWriteNoWait(HFILE hf, const void* pBuffer, ULONG cbWrite, ULONG* pcbActual);
// What writes a handle without waiting (DosWriteNoWaitPrepared): the kind of
// file found once, so that every write after is a single call. Made by
// DosPrepareNoWait; its twin descriptor is the layer's to keep.
struct NOWAITOUT {
  HFILE hf;
  ULONG kind;  // the layer's: how the handle is written
  HFILE hfTwin;
};
// Finds how hf is written without waiting, as DosWriteNoWait does for every
// write. Call it again when hf may name another file now. Any thread.
void DosPrepareNoWait(HFILE hf, NOWAITOUT* pnw);
// DosWriteNoWait on a prepared handle: the same results, without looking at
// the handle again.
APIRET DosWriteNoWaitPrepared(const NOWAITOUT* pnw, const void* pBuffer, ULONG cbWrite,
                              ULONG* pcbActual);
