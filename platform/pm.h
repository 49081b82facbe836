// pm.h: the platform layer of Quillmark, the one header through which the
// program reaches the window system, threads, processes, pipes and files.
//
// The program above platform/ is written as plain procedures over one global
// run state, with window procedures that switch on message numbers. This
// header offers the calls those procedures make (WinSendMsg, WinGetMsg,
// DosSleep, DosKillThread, ...) with the meaning they expect, implemented on
// Qt 6 and POSIX. The declarations and values here are our own.
//
// Who may call what:
// - Queue, thread, pipe, process and file calls: any thread.
// - Window calls: any thread. A call on a window of another thread is carried
//   to the owner as a synchronous send (the caller waits until the owner has
//   run it), so widgets are only ever touched on the thread that owns them.
// - Calls marked "main thread" create Qt objects and must come from the thread
//   that called WinInitialize first.
// Every call says beside its declaration which threads may make it and what it
// returns when it fails; a call that returns nothing cannot fail.
//
// Threads are never cancelled: DosKillThread asks a thread to stop, which
// wakes every blocking call of this layer in that thread (pipe reads, queue
// waits, send waits, sleeps); the thread unwinds from that call to its entry
// and ends, and DosKillThread joins it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

typedef uint32_t ULONG;
typedef int32_t LONG;
typedef uint16_t USHORT;
typedef int16_t SHORT;
typedef uint8_t UCHAR;
typedef uint8_t BYTE;
typedef ULONG BOOL;
typedef ULONG APIRET;
typedef char* PSZ;
typedef const char* PCSZ;

typedef ULONG HAB;       // anchor block: a thread's connection to the window system
typedef ULONG HMQ;       // message queue
typedef ULONG HWND;      // window or control
typedef ULONG TID;       // thread
typedef ULONG HPOINTER;  // icon
typedef ULONG HSWITCH;   // task-list entry
typedef int32_t PID;     // process
typedef int HFILE;       // file handle
typedef void* MPARAM;
typedef void* MRESULT;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

#define NULLHANDLE 0u
#define HWND_DESKTOP ((HWND)1)
#define HWND_OBJECT ((HWND)2)

// ---- Message parameters ---------------------------------------------------
#define MPVOID ((MPARAM)0)
#define MPFROMP(p) ((MPARAM)(p))
#define MPFROMLONG(l) ((MPARAM)(uintptr_t)(ULONG)(l))
#define MPFROMSHORT(s) ((MPARAM)(uintptr_t)(USHORT)(s))
#define MPFROM2SHORT(s1, s2) \
  ((MPARAM)(uintptr_t)((ULONG)(USHORT)(s1) | ((ULONG)(USHORT)(s2) << 16)))
#define PVOIDFROMMP(mp) ((void*)(mp))
#define LONGFROMMP(mp) ((ULONG)(uintptr_t)(mp))
#define SHORT1FROMMP(mp) ((USHORT)(uintptr_t)(mp))
#define SHORT2FROMMP(mp) ((USHORT)((uintptr_t)(mp) >> 16))
#define MRFROMLONG(l) ((MRESULT)(uintptr_t)(ULONG)(l))
#define LONGFROMMR(mr) ((ULONG)(uintptr_t)(mr))
#define SHORT1FROMMR(mr) ((USHORT)(uintptr_t)(mr))

// ---- Messages -------------------------------------------------------------
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_SIZE 0x0007
#define WM_ACTIVATE 0x000d  // a dialog became (mp1 TRUE) or stopped being (FALSE) the active window
#define WM_COMMAND 0x0020
#define WM_SYSCOMMAND 0x0021
#define WM_PAINT 0x0023
#define WM_TIMER 0x0024
#define WM_CLOSE 0x0029
#define WM_QUIT 0x002a
#define WM_SETICON 0x002c
#define WM_CONTROL 0x0030
#define WM_INITDLG 0x003b
#define WM_UPDATEFRAME 0x0042
#define WM_SETWINDOWPARAMS 0x0060  // carried internally: a text set from another thread
#define WM_USER 0x1000

// WM_COMMAND's second parameter: where the command came from.
#define CMDSRC_PUSHBUTTON 1
#define CMDSRC_MENU 2
#define CMDSRC_ACCELERATOR 3
#define CMDSRC_OTHER 0

// Check-box notification codes of WM_CONTROL (second short of parameter 1).
#define BN_CLICKED 1
#define BN_DBLCLICKED 2

typedef struct QMSG {
  HWND hwnd;
  ULONG msg;
  MPARAM mp1;
  MPARAM mp2;
  ULONG time;
} QMSG;

typedef MRESULT (*PFNWP)(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// ---- Texts (pm_text.cc) ------------------------------------------------------------
// Texts are UTF-8, and every limit on one is in bytes. A text that must be cut
// is cut only where a character ends: these two are the one rule for it,
// wherever a text is cut to fit. Pure; any thread.
//
// The number of bytes of the text pszText (NUL-terminated) to keep so that
// it holds at most cbMax bytes: all of a text that fits, as it is; of a longer
// one the first cbMax bytes, less the beginning of a character that the cut
// would halve. Bytes that are no UTF-8 are taken as they are.
size_t PmTextFit(PCSZ pszText, size_t cbMax);
// Copies the text into pszOut (cbOut bytes, its NUL included), cut by
// PmTextFit to fit; returns the bytes copied without the NUL. A null text
// copies as an empty one.
size_t PmCopyText(char* pszOut, size_t cbOut, PCSZ pszText);
// The length of the well-formed UTF-8 sequence at p (n bytes left, n > 0):
// 1 to 4, or 0 when the byte there begins none (no overlong forms, no
// surrogates, nothing above U+10FFFF).
size_t PmUtf8SequenceLength(const unsigned char* p, size_t n);
// Whether the cb bytes at pch are well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF).
BOOL PmIsUtf8(const char* pch, size_t cb);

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

// ---- Pipes, handles, files --------------------------------------------------
// An anonymous pipe with the smallest buffer the kernel allows at or above cb.
// Neither end is inherited by children; a duplicate made with DosDupHandle onto
// a given target is. Any thread. ERROR_NOT_ENOUGH_MEMORY when the system gives
// no pipe (the handles are left as they are).
APIRET DosCreatePipe(HFILE* phfRead, HFILE* phfWrite, ULONG cb);
// *phfNew == -1: a new handle (not inherited by children); otherwise phfNew
// names the target, which is closed first if open. Any thread.
// ERROR_INVALID_HANDLE when hf is not open or no handle is free.
APIRET DosDupHandle(HFILE hf, HFILE* phfNew);
// Blocks until at least one byte is there (or end of file, which reads 0
// bytes); a stop request of the calling thread ends the wait without
// consuming anything (the thread unwinds). Any thread. ERROR_INVALID_HANDLE
// for a handle that is not open, ERROR_BROKEN_PIPE for any other fault of the
// read; *pcbActual is 0 then.
APIRET DosRead(HFILE hf, void* pBuffer, ULONG cbRead, ULONG* pcbActual);
// DosRead for a reader that need not wake for every byte of a writer that
// writes in tiny pieces: it waits at most msecWait for a byte (then returns
// ERROR_TIMEOUT, having read nothing); when less than a quarter of cbRead is
// waiting then, it first lets msecGather pass (a stop request ends either
// wait), then reads what has come. The gathering wait must stay well below
// the time the writer needs to fill the pipe, or the writer waits for the
// reader. Any thread; fails as DosRead does.
APIRET DosReadGathered(HFILE hf, void* pBuffer, ULONG cbRead, ULONG* pcbActual, ULONG msecWait,
                       ULONG msecGather);
// Writes all cbWrite bytes, waiting as long as the other side takes; a stop
// request does not end the wait. Any thread. ERROR_INVALID_HANDLE for a
// handle that is not open, ERROR_BROKEN_PIPE for any other fault (a pipe
// nobody reads any more); *pcbActual says what was written before.
APIRET DosWrite(HFILE hf, const void* pBuffer, ULONG cbWrite, ULONG* pcbActual);
// Writes what hf takes at once and returns without waiting: *pcbActual bytes,
// 0 when the other side is full (a pipe nobody reads, a terminal stopped with
// Ctrl+S). The flags of hf itself stay as they are (it may be shared with
// other programs). Any thread. ERROR_INVALID_HANDLE for a handle that is not
// open, ERROR_BROKEN_PIPE for any other fault.
APIRET DosWriteNoWait(HFILE hf, const void* pBuffer, ULONG cbWrite, ULONG* pcbActual);
// Any thread. ERROR_INVALID_HANDLE when hf is not open.
APIRET DosClose(HFILE hf);
// Waits at most msec for the handle to become readable. TRUE when it is
// (also at end of file, or when the handle is faulty: the read tells). Any
// thread; a stop request ends the wait (the thread unwinds).
BOOL DosWaitForInput(HFILE hf, ULONG msec);
// Waits, in one wait, until hf is readable (WAIT_INPUT; also at end of file
// or on a fault), hfEnd is readable (WAIT_END; -1: not watched, as for a
// child's end handle of DosOpenChildEndHandle) or something is posted or sent
// to the calling thread's queue since its last wait here (WAIT_MESSAGE), or
// until msec passed (SEM_INDEFINITE_WAIT: no limit; 0 then). Returns the bits
// of what happened. Any thread; a stop request ends the wait (the thread
// unwinds). Nothing wakes it but these: no polling.
#define WAIT_INPUT 1
#define WAIT_END 2
#define WAIT_MESSAGE 4
#define SEM_INDEFINITE_WAIT 0xFFFFFFFFul
ULONG DosWaitForEvents(HFILE hf, HFILE hfEnd, ULONG msec);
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
// The current directory, an absolute path. Any thread. ERROR_INVALID_PARAMETER
// when it does not fit cbBuf, ERROR_FILE_NOT_FOUND when it is gone; the text is
// empty then, never a cut path.
APIRET DosQueryCurrentDir(char* pszBuf, ULONG cbBuf);
// Changes the process's current directory, for every thread. Any thread.
// ERROR_FILE_NOT_FOUND when it cannot be entered; the current one stays.
APIRET DosSetCurrentDir(PCSZ pszDir);
// Whether path names an existing directory (links followed). Any thread.
BOOL DosIsDirectory(PCSZ pszPath);
// Creates a directory and its missing parents, each with the given mode. Any
// thread. ERROR_ACCESS_DENIED when a part cannot be made or the path is no
// directory in the end.
APIRET DosCreateDirPath(PCSZ pszDir, ULONG mode);
// Opens a file that the program finds by its name but did not make itself
// (its log, its profiles, the licence text), so that no other kind of file
// and nobody else's file can stand in for it:
// - it never waits, and only a regular file opens: a FIFO, a device, a socket
//   or a directory at the name counts as a file that cannot be opened;
// - a symbolic link at the name is followed only when it belongs to the
//   calling user or to the owner of the directory that holds it (the rule the
//   kernel keeps in sticky directories), each link of a chain; any other link
//   counts as a file that cannot be opened.
// Mode "r" reads; mode "w" writes, making a missing file as fopen does (0666
// less the umask) and emptying one that is there, when the user may write it:
// a file whose mode lets nobody write it is not written, not even by root. Returns a stream that
// children do not inherit, or null (errno set: ENOENT when nothing is there).
// Any thread.
FILE* PmOpenFile(PCSZ pszPath, PCSZ pszMode);

// ---- Small files of the user's own (pm_profile.cc, pm_file.cc) ----------------
// What the program keeps for itself beside the profiles (the records of
// unfinished downloads), under the profiles' rules. Any thread.
//
// Reads the file at pszPath whole into pBuffer (cbBuffer bytes at most) and
// sets *pcbRead. Only a regular file of the calling user's own, with no
// symbolic link at the name, is read, without waiting (a FIFO never holds
// the call). ERROR_FILE_NOT_FOUND when nothing is there; ERROR_ACCESS_DENIED
// for a link, another user's file, a FIFO or anything else that is no
// regular file, and a file that cannot be read; ERROR_BUFFER_OVERFLOW for one
// larger than cbBuffer (nothing is read then).
APIRET PmReadOwnFile(PCSZ pszPath, char* pBuffer, ULONG cbBuffer, ULONG* pcbRead);
// Replaces the file at pszPath with the cb bytes whole, as a profile is
// saved: a temporary file of the given mode beside it, flushed, then renamed
// over it, so that a crash leaves the old file or the new one. What saves
// killed before left beside it is removed. ERROR_ACCESS_DENIED when it cannot
// be saved (the file as it was).
APIRET PmSaveOwnFile(PCSZ pszPath, const void* pData, ULONG cb, ULONG mode);
// Removes the file (a link itself, never what it points to).
// ERROR_FILE_NOT_FOUND when nothing is there, ERROR_ACCESS_DENIED otherwise.
APIRET DosDelete(PCSZ pszPath);
// Calls pfn once for each name in the directory (without "." and "..") with
// pv; ERROR_FILE_NOT_FOUND when it cannot be read.
typedef void (*PFNDIRNAME)(PCSZ pszName, void* pv);
APIRET PmListDir(PCSZ pszDir, PFNDIRNAME pfn, void* pv);
// The size of the file at pszPath (links followed); FALSE when there is no
// file there.
BOOL PmQueryFileSize(PCSZ pszPath, int64_t* pcb);
// Claims pszPath for this process, by a lock on the file beside it (its path
// and ".lock", made with mode 0600), as the status pipe claims its name: held
// until PmReleaseClaim or the end of the process, however it ends; children
// do not inherit it. ERROR_PIPE_BUSY while another process holds it,
// ERROR_ACCESS_DENIED when the lock file cannot be made.
APIRET PmClaimFile(PCSZ pszPath, HFILE* phfClaim);
// Lets the claim go and removes its lock file (unless another claim holds a
// new one there).
void PmReleaseClaim(PCSZ pszPath, HFILE hfClaim);

// ---- Profiles (pm_profile.cc) ----------------------------------------------------
// Settings kept between runs: applications, each with keys, each key with a
// value of bytes. HINI_USERPROFILE is the user's profile,
// ${XDG_CONFIG_HOME:-$HOME/.config}/quillmark/userprofile.ini (its directory
// is made on the first write); PrfOpenProfile opens a private profile file.
// The text form is described in pm_profile.h. Every call reads the file
// afresh and every write saves it whole and atomically; a file that cannot be
// read counts as a profile without keys. Files are opened as PmOpenFile opens
// them. A write fails, and the file stays as it is, when the file cannot be
// read whole (larger than kProfileMaxFile, unreadable, no regular file,
// behind a link that may not be followed) or when the user may not write it
// (its mode lets nobody write, not even root). A new file gets the mode fopen
// gives it, one that was there keeps its own. Any thread.
typedef ULONG HINI;
#define HINI_USERPROFILE ((HINI)0xffffffffu)
// Opens the file, creating it empty when it is missing. NULLHANDLE when it can
// be neither opened nor created (also when it is no regular file).
HINI PrfOpenProfile(HAB hab, PCSZ pszFileName);
// FALSE for a profile that is not open.
BOOL PrfCloseProfile(HINI hini);
// The size of a value in bytes (a text counts its terminating zero); FALSE and
// 0 when the key is not there (or the profile is not open).
BOOL PrfQueryProfileSize(HINI hini, PCSZ pszApp, PCSZ pszKey, ULONG* pcb);
// Copies the text of the key, or pszDefault when it is not there, cut to fit
// the buffer and terminated. Returns the bytes copied with the terminator, 0
// when nothing was found and there is no default.
ULONG PrfQueryProfileString(HINI hini, PCSZ pszApp, PCSZ pszKey, PCSZ pszDefault, void* pBuffer,
                            ULONG cbBuffer);
// Writes a text (its terminator is part of the value); a null text removes the
// key, a null key the whole application. FALSE, and the file as it was, when
// a name cannot be kept in the text form or the file cannot be saved.
BOOL PrfWriteProfileString(HINI hini, PCSZ pszApp, PCSZ pszKey, PCSZ pszData);
// Copies at most *pcbBuffer bytes of the value and sets *pcbBuffer to the
// number copied: a shorter value replaces only the first bytes of the buffer.
// A key that is not there leaves the buffer unchanged (FALSE, *pcbBuffer 0).
BOOL PrfQueryProfileData(HINI hini, PCSZ pszApp, PCSZ pszKey, void* pBuffer, ULONG* pcbBuffer);
// Writes cbData bytes; null data removes the key, a null key the application.
// FALSE as for PrfWriteProfileString.
BOOL PrfWriteProfileData(HINI hini, PCSZ pszApp, PCSZ pszKey, const void* pData, ULONG cbData);

// ---- Processes --------------------------------------------------------------
// Starts path asynchronously with argv (null-terminated) in the current
// directory, with the environment edited by envEdits ("NAME=value" sets,
// "NAME" removes; null-terminated list or null) and the standard handles
// inherited. A path without "/" is looked up along PATH; a name ending in
// ".exe" that is not found (or whose search was refused) is tried without the
// suffix, and a first argument equal to path becomes the name started. The
// child gets a process group of its own, and dies with the program however
// the program ends (a parent-death signal; the thread that asked may end
// first). Returns its pid, or -1 with *pErrno set (ENOENT, EACCES, ENOEXEC,
// ...: the reason it could not be started). Any thread.
PID DosSpawnAsync(PCSZ pszPath, const char* const argv[], const char* const envEdits[],
                  int* pErrno);
// Signals reach only children started by DosSpawnAsync that have not been
// reaped; for any other pid the calls fail quietly (ERROR_INVALID_PROCID).
// Any thread.
APIRET DosSendInterrupt(PID pid);  // the interrupt signal
#define DKP_PROCESS 1              // kill the process
#define DKP_PROCESSTREE 2          // kill the process and its process group
// ERROR_INVALID_PARAMETER for an action other than these two.
APIRET DosKillProcess(ULONG action, PID pid);
// TRUE when the child has ended; *pStatus is its exit code, or 128 + signal.
// An ended child is reaped at once (no zombie stays behind, whatever the
// window does): its record, with the status, stays until DosReapChild, but no
// signal reaches its pid or its group any more. Any thread. FALSE also for a
// pid that is no child of DosSpawnAsync (or was reaped by DosReapChild).
BOOL DosQueryChildEnded(PID pid, int* pStatus);
// Waits at most msec for the child to end and reaps it. From then on no
// signal reaches its pid. Main thread (the one reaper). ERROR_INVALID_PROCID
// for a pid that is no child of DosSpawnAsync (or was reaped), ERROR_TIMEOUT
// when it has not ended within msec (it is not reaped then).
APIRET DosReapChild(PID pid, ULONG msec);
// A handle that becomes readable once the child has ended (for
// DosWaitForEvents), good until the caller closes it with DosClose, whoever
// reaps the child meanwhile; -1 for a pid that is no child of DosSpawnAsync
// (or was reaped). Any thread.
HFILE DosOpenChildEndHandle(PID pid);
// This process's id. Any thread.
ULONG DosQueryProcessId();
// The absolute path of the running program's file, links resolved. An empty
// text and ERROR_BUFFER_OVERFLOW when it does not fit cbBuf, never a cut path.
// Any thread. ERROR_INVALID_PARAMETER without a buffer, ERROR_FILE_NOT_FOUND
// when the system does not tell.
APIRET DosQueryProgramPath(char* pszBuf, ULONG cbBuf);
// Hands a file or folder to the desktop's opener ("xdg-open", looked up along
// PATH) as one argument; the program never runs the file itself. Returns at
// once: ERROR_FILE_NOT_FOUND when there is no opener to start, else NO_ERROR.
// Called on the main thread, the verdict comes later: when the opener ends,
// msgNotify is posted to hwndNotify (when given) with mp1 NO_ERROR, or when
// it reported failure within msec why: ERROR_FILE_NOT_FOUND (no such path),
// ERROR_NO_ASSOCIATION (no application is set to open it) or
// ERROR_OPEN_FAILED (any other failure); an opener still at it after msec
// has opened the path. mp2 is ulTag. The opener's messages go to
// the diagnostics. Any thread; from another thread no verdict is heard.
APIRET DosOpenWithDesktop(PCSZ pszPath, ULONG msec, HWND hwndNotify, ULONG msgNotify, ULONG ulTag);
// Flushes the C streams and ends the process at once with the result. Any
// thread.
[[noreturn]] void DosExit(ULONG result);

// ---- The ends the program does not choose ----------------------------------
// Kills every child of DosSpawnAsync not yet reaped, with its process group.
// Async-signal-safe; any thread. (A child is also killed by the system when
// the program ends without a word: its parent-death signal.)
void PmKillChildren();
// Removes the socket file and the claim of every named pipe still open, only
// where they are still this process's own. Async-signal-safe; any thread.
void PmRemovePipeFiles();
// Guards the rest of the run. When the window system's connection breaks
// (the X server or the Wayland compositor ended), the children are killed and
// the pipes' files removed, pfnDisplayLost runs once on the thread that found
// the loss (it may write the log; it must not wait for another thread), the C
// streams are flushed and the process ends with ulDisplayLostCode. A fatal
// signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT) kills the
// children, removes the pipes' files and writes one line naming the signal to
// the crash log (PmSetCrashLog), then takes its course. Main thread, once.
void PmGuardEnds(void (*pfnDisplayLost)(), ULONG ulDisplayLostCode);
// The file that the line of a fatal signal goes to, or null for none. Call it
// with null before closing the file. Any thread.
void PmSetCrashLog(FILE* pfile);

// ---- The desktop's session bus (pm_sessionbus.cc) -----------------------------
// What the program tells the desktop besides its windows: a notification
// (org.freedesktop.Notifications) and the progress and urgency of its entry in
// a task bar or dock (the com.canonical.Unity.LauncherEntry signal Update for
// application://quillmark.desktop). The bus is the one that
// DBUS_SESSION_BUS_ADDRESS names; without it there is none, and the calls do
// nothing. A thread of this layer
// connects at the first call that has something to tell and owns the
// connection; the calls leave their request to it and return at once, and
// what comes back from the bus is posted to the window named. Without a bus,
// without a service, or with one that does not answer, nothing is shown,
// nothing waits and nothing is reported (Qt's messages go to the diagnostics).
typedef struct PMNOTIFYACTION {
  PCSZ pszLabel;  // the text of its button
  ULONG msg;      // posted with mp1 and mp2 to the notification's window when chosen
  MPARAM mp1;
  MPARAM mp2;
} PMNOTIFYACTION;
// Shows a notification with the program's name and icon in place of the one
// shown before, whose actions end with it. The texts are plain text (a service
// that reads markup in the body gets it escaped). Only the service that owns
// the notification name is heard. Any thread. FALSE when there is no bus.
BOOL PmNotify(PCSZ pszSummary, PCSZ pszBody, HWND hwndNotify, const PMNOTIFYACTION* pActions,
              ULONG cActions);
// The progress on the task-bar entry: 0 to 100 percent, or -1 to hide it.
// Only a change goes out, at most four times a second, and the latest value
// always follows. Any thread; never waits.
void PmSetTaskProgress(LONG lPercent);
// Asks for the user's attention on the task-bar entry until a window of the
// program becomes active, or until FALSE withdraws it. Main thread.
void PmSetTaskUrgent(BOOL fUrgent);
// Shut-down: hides the progress and the urgency, withdraws a notification that
// still offers actions (nobody would be there to answer them), sends what is
// left and ends the thread, waiting at most half a second for it. A later call
// starts afresh. Main thread.
void PmCloseSessionBus();

// ---- A service of the program's own on the session bus (pm_busservice.cc) ----
// One object with one interface on the bus that DBUS_SESSION_BUS_ADDRESS
// names: properties read with org.freedesktop.DBus.Properties (each change
// sent with PropertiesChanged), one signal of a code and a text, and methods
// without arguments that are posted to a window and answered with PmBusReply.
// A thread of this layer connects, on a connection of its own (apart from the
// notifications above), and serves it; the calls leave their request to it
// and return at once, so no caller waits for the bus, and without a bus, or
// with one that is dead or does not answer, nothing else changes.
// Every call that reaches the object (introspection aside) is taken only from
// a connection of the user who runs the program, as the bus daemon tells it
// (GetConnectionUnixUser); others get org.freedesktop.DBus.Error.AccessDenied.
// Texts go out as their UTF-8; a byte that is not part of well-formed UTF-8
// goes out as the Latin-1 character of its value.
#define CCHBUSTEXT 4400  // a property's text, with its NUL
typedef struct PMBUSPROPERTY {
  PCSZ pszName;
  char chType;  // 's' text, 'b' flag, 'i' 32-bit, 'x' 64-bit number, 'd' double
} PMBUSPROPERTY;
// One property's value: l for 'b', 'i' and 'x', d for 'd', sz for 's'.
typedef struct PMBUSVALUE {
  int64_t l;
  double d;
  char sz[CCHBUSTEXT];
} PMBUSVALUE;
// Fills one value for every property, in the order of the table; called on
// the bus thread, whenever a client reads and four times a second to find
// what changed.
typedef void (*PFNBUSREAD)(PMBUSVALUE* aValues);
typedef struct PMBUSMETHOD {
  PCSZ pszName;
  ULONG ulCommand;  // posted as mp1
} PMBUSMETHOD;
typedef struct PMBUSSERVICE {
  PCSZ pszInterface;  // "org.example.Thing1"
  PCSZ pszPath;       // "/org/example/Thing"
  PCSZ apszNames[2];  // the well-known names asked for; null: none
  const PMBUSPROPERTY* aProps;
  ULONG cProps;
  PFNBUSREAD pfnRead;
  PCSZ pszSignal;  // its arguments are (u code, s text)
  const PMBUSMETHOD* aMethods;
  ULONG cMethods;
  ULONG msgMethod;      // posted to the method window with mp1 the
                        // method's ulCommand, mp2 the call's token
  PCSZ pszRefusalName;  // the error of a call that finds no method window
  PCSZ pszRefusalText;  // (PmBusSetMethodWindow) or comes at the close
} PMBUSSERVICE;
// Starts the service; the texts and tables are copied. Main thread. FALSE
// when there is no bus (or a service runs already).
BOOL PmBusStartService(const PMBUSSERVICE* pService);
// Where method calls are posted from now on; 0: nowhere, they are refused.
// Any thread.
void PmBusSetMethodWindow(HWND hwnd);
// Sends the signal. Every one goes, in the order of the calls, whether anyone
// listens or not; those asked for while the thread connects wait for it (up
// to 65536, later ones are dropped). Any thread; never waits.
void PmBusSignal(ULONG ulCode, PCSZ pszText);
// Answers the method call of the token: without pszErrorName it has been done,
// with one it failed with that D-Bus error and the sentence pszText. Any thread.
void PmBusReply(ULONG ulToken, PCSZ pszErrorName, PCSZ pszText);
// Shut-down: reads the properties a last time and sends what changed, sends
// every signal still waiting, refuses the calls not answered, gives up the
// names and ends the thread, waiting at most half a second for it. Main thread.
void PmBusStopService();

#define NO_ERROR 0
#define ERROR_FILE_NOT_FOUND 2
#define ERROR_ACCESS_DENIED 5
#define ERROR_INVALID_HANDLE 6
#define ERROR_NOT_ENOUGH_MEMORY 8
#define ERROR_INVALID_PARAMETER 87
#define ERROR_INTERRUPT 95
#define ERROR_BROKEN_PIPE 109
#define ERROR_OPEN_FAILED 110
#define ERROR_NO_ASSOCIATION 1155  // no application is set to open a file
#define ERROR_BUFFER_OVERFLOW 111
#define ERROR_TIMEOUT 640
#define ERROR_INVALID_THREADID 309
#define ERROR_INVALID_PROCID 303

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

// ---- Message box --------------------------------------------------------------
#define MB_OK 0x0000
#define MB_NOICON 0x0000
#define MB_APPLMODAL 0x0000
#define MB_MOVEABLE 0x4000
#define MBID_OK 1
#define MBID_ERROR 0xffff
// Application-modal box with one OK button and no icon. Runs a nested
// message loop (sends and posted messages are served) until the user closes
// it or a close request of the program arrives. Main thread. MBID_OK once it
// has ended (at once, unshown, after a close request); MBID_ERROR on any other
// thread.
ULONG WinMessageBox(HWND hwndParent, HWND hwndOwner, PCSZ pszText, PCSZ pszCaption, ULONG idWindow,
                    ULONG flStyle);

// ---- File dialog (pm_filedlg.cc) ------------------------------------------------
#define FDS_CENTER 0x00000001
#define FDS_OPEN_DIALOG 0x00000100
#define CCHMAXPATH 260
typedef struct FILEDLG {
  ULONG cbSize;
  ULONG fl;                     // FDS_*
  LONG lReturn;                 // out: DID_OK or DID_CANCEL
  PCSZ pszTitle;
  PCSZ pszOKButton;             // text of the OK button, or null
  char szFullFile[CCHMAXPATH];  // in: the initial name, e.g. "*.txt;*.lst" (patterns
                                // separated by ";" become the filter; every file
                                // can be shown too); out: the chosen full path
} FILEDLG;
// The desktop's file dialog, application-modal, with a nested message loop
// like WinDlgBox. Sets lReturn and, with DID_OK, szFullFile; a chosen path that
// does not fit szFullFile counts as cancelled. Returns a nonzero value when
// the dialog ran: the owner, or HWND_DESKTOP. Main thread; 0 on any other
// thread or without pfild. The modal hook gets PMMODAL_FILEDLG with the
// owner and the title in pszText before any dialog is built, and may answer
// in place of the user (then no dialog is built at all).
HWND WinFileDlg(HWND hwndParent, HWND hwndOwner, FILEDLG* pfild);

// ---- Clipboard (pm_clipboard.cc) ---------------------------------------------------
// The desktop clipboard's plain text, as UTF-8. Open, query, close: the text
// WinQueryClipbrdData returns stays valid until WinCloseClipbrd. Main thread.
#define CF_TEXT 1
// Takes the clipboard's text as it is now. FALSE on another thread, without a
// clipboard, or while it is open already.
BOOL WinOpenClipbrd(HAB hab);
// The text, or null when the clipboard holds none (or the format is not CF_TEXT,
// or the clipboard is not open).
PCSZ WinQueryClipbrdData(HAB hab, ULONG fmt);
// FALSE when the clipboard is not open (or on another thread).
BOOL WinCloseClipbrd(HAB hab);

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

// ---- Windows and controls -----------------------------------------------------
// A window belongs to the thread that created it. The calls below may be made
// from any thread; on a window of another thread they become synchronous sends.
// Those that give FALSE, 0 or null on failure do so for a window that is gone.
#define QWL_USER 0  // window word 0, free for the program
// Window words: index 0, 4, 8 or 12. Any thread, without a send. FALSE (0) for
// a window that is gone or another index.
BOOL WinSetWindowULong(HWND hwnd, LONG index, ULONG ul);
ULONG WinQueryWindowULong(HWND hwnd, LONG index);
// The child of hwndParent with that id. Any thread. 0 when there is none.
HWND WinWindowFromID(HWND hwndParent, ULONG id);
#define QW_PARENT 5
#define QW_OWNER 4
// Any thread. 0 for a window that is gone, for a cmd it does not know, and for
// QW_TOP of a window without children.
HWND WinQueryWindow(HWND hwnd, LONG cmd);
// Any thread. 0 for a window that is gone.
ULONG WinQueryWindowId(HWND hwnd);
// Any thread. From another thread the text is handed over without waiting
// (TRUE then), behind the sends already waiting: the latest text set for a
// window wins and is applied when the owner comes to the first of them that
// waits (a text set meanwhile replaces the waiting one), and a text equal to
// the one a static text or entry field has already is no change at all. Only
// once 64 sends wait for the owner does the caller wait as for WinSendMsg.
// FALSE for a window that is gone.
BOOL WinSetWindowText(HWND hwnd, PCSZ pszText);
// Copies the window's text, cut by PmCopyText to cchBuf bytes with its NUL:
// the latest set, even while it waits for the owner to show it. Any thread.
// 0, and an empty text, for a window that is gone; 0 without a buffer.
LONG WinQueryWindowText(HWND hwnd, LONG cchBuf, char* pszBuf);
// The two above for the dialog's control idItem (none: as for a window that is
// gone).
BOOL WinSetDlgItemText(HWND hwndDlg, ULONG idItem, PCSZ pszText);
ULONG WinQueryDlgItemText(HWND hwndDlg, ULONG idItem, LONG cchBuf, char* pszBuf);
// Any thread. FALSE for a window that is gone.
BOOL WinEnableWindow(HWND hwnd, BOOL fEnable);
// Switches the drawing of a window off (while it is filled) and on again. Any
// thread. FALSE for a window that is gone.
BOOL WinEnableWindowUpdate(HWND hwnd, BOOL fEnable);
// Any thread, without a send. FALSE also for a window that is gone.
BOOL WinIsWindowEnabled(HWND hwnd);
// Any thread. FALSE for a window that is gone.
BOOL WinShowWindow(HWND hwnd, BOOL fShow);
// Visible in the window system's sense: the window and all its parents are
// shown (a page that is not the notebook's top page is not visible). Any
// thread. FALSE also for a window that is gone, or one without a widget.
BOOL WinIsWindowVisible(HWND hwnd);
// The program's top-level window (frame or dialog) that is the desktop's
// active window, or 0 when none of them is. Main thread.
HWND WinQueryActiveWindow(HWND hwndDesktop);
// Gives the keyboard focus to a control. A control that its parents leave
// out of sight (its middle is cut off, as in a window's smaller view) takes
// no focus: the next control in sight, in the template's order, takes it, and
// Tab and Shift+Tab pass such controls by. Of a notebook, the tab of its top
// page counts. Any thread. FALSE for a window that is gone or has no widget.
BOOL WinSetFocus(HWND hwndDesktop, HWND hwndFocus);
// The control that holds the keyboard focus, or 0 when none of the program's
// windows does (and on any thread but the main thread).
HWND WinQueryFocus(HWND hwndDesktop);
// Destroys the window and its children (each gets WM_DESTROY, children first).
// The thread that owns it only: FALSE for another thread's window, or one that
// is gone.
BOOL WinDestroyWindow(HWND hwnd);
// Whether the window exists. Any thread.
BOOL WinIsWindow(HAB hab, HWND hwnd);
// Appends text to a console field (a read-only multi-line entry field without
// word wrap) without waiting for its owner: insertions from one thread arrive
// in order, in pieces, and the field keeps the last 4 MiB of its text. Any
// thread; never waits for the owner. FALSE for a window that is no console
// field (an editing field among them).
BOOL WinPostMleInsert(HWND hwndMle, PCSZ pchText, ULONG cb);

// Control messages.
#define EM_SETTEXTLIMIT 0x0143  // mp1: bytes the text may hold (UTF-8, cut where a character ends)
#define MLM_INSERT 0x01bb             // mp1: text
#define MLM_SETFIRSTCHAR 0x01bc       // mp1: position
#define MLM_SETSEL 0x01bd             // mp1: anchor, mp2: cursor
#define MLM_QUERYTEXTLENGTH 0x01be
#define BM_QUERYCHECK 0x0124
#define BM_SETCHECK 0x0125            // mp1: 0 or 1
#define SLM_SETSLIDERINFO 0x0369      // mp1: MPFROM2SHORT(SMA_..., SMA_...), mp2: value
#define SLM_QUERYSLIDERINFO 0x036a
#define SMA_SLIDERARMPOSITION 0x0001
#define SMA_INCREMENTVALUE 0x0002
#define SLM_SETTOLDVALUE 0x036b       // mp1: the value assistive technology reads, 0 to 100
#define BKM_INSERTPAGE 0x0353         // mp2: MPFROM2SHORT(style, order); returns page id
#define BKM_SETPAGEWINDOWHWND 0x0354  // mp1: page id, mp2: window
#define BKM_SETTABTEXT 0x0355         // mp1: page id, mp2: text
#define BKM_SETSTATUSLINETEXT 0x0356  // mp1: page id, mp2: text
#define BKM_QUERYSTATUSLINETEXT 0x0357  // mp1: page id, mp2: (char*) buffer of 256 bytes
#define BKM_TURNTOPAGE 0x0358         // mp1: page id
#define BKM_QUERYTOPPAGEID 0x0359
#define BKA_MAJOR 0x0040
#define BKA_AUTOPAGESIZE 0x0100
#define BKA_STATUSTEXTON 0x0001
#define BKA_LAST 0x0002
#define LM_QUERYITEMCOUNT 0x0160
#define LM_INSERTITEM 0x0161          // mp1: index or LIT_END, mp2: text
#define LM_SELECTITEM 0x0164          // mp1: index, mp2: TRUE
#define LM_QUERYITEMTEXT 0x0168       // mp1: MPFROM2SHORT(index, cch), mp2: buffer
#define LIT_END (-1)
#define SPBM_SETLIMITS 0x0200         // mp1: upper, mp2: lower
#define SPBM_SETCURRENTVALUE 0x0201   // mp1: value
#define SPBM_QUERYVALUE 0x0202        // mp1: (LONG*) out

// Window classes and plain windows.
#define CS_SIZEREDRAW 0x0004
#define WC_NOTEBOOK ((PCSZ) "#40")  // notebook: major tabs on the right, a status line per page
#define BKS_TABBEDDIALOG 0x0800
#define BKS_MAJORTABRIGHT 0x0001
#define BKS_BACKPAGESBR 0x0002
// Registers (or registers again, with the new procedure) a window class. Any
// thread. FALSE for an empty name.
BOOL WinRegisterClass(HAB hab, PCSZ pszClassName, PFNWP pfnWndProc, ULONG flStyle, ULONG cbWindowData);
// Creates a window of a registered class (or an object window when hwndParent
// is HWND_OBJECT); its procedure gets WM_CREATE before the call returns. Any
// thread; the window belongs to the calling thread, and has a widget only when
// made on the main thread inside a window that has one. The notebook
// (WC_NOTEBOOK) is made on the main thread only. 0 for a class that is not
// registered (or a built-in one other than the notebook), or when WM_CREATE
// answers nonzero (the window is destroyed again).
HWND WinCreateWindow(HWND hwndParent, PCSZ pszClass, PCSZ pszName, ULONG flStyle, LONG x, LONG y,
                     LONG cx, LONG cy, HWND hwndOwner, HWND hwndInsertBehind, ULONG id,
                     void* pCtlData, void* pPresParams);
// What a window of that kind does with a message its procedure leaves to it.
// From a window procedure, on the window's thread. Null for a window that is
// gone.
MRESULT WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT WinDefDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// Gives the window a new procedure and returns the old one, which the new one
// calls for what it does not handle itself. Any thread (the procedure runs on
// the window's). Null for a window that is gone.
PFNWP WinSubclassWindow(HWND hwnd, PFNWP pfnwp);

// ---- Resources: dialog templates, menus, accelerators, icons -----------------------
// The program keeps its templates as tables (ui/) and registers them once; the
// calls that load a dialog, a menu or an icon by id find them here.

// Window styles.
#define WS_VISIBLE 0x80000000u
#define WS_DISABLED 0x40000000u
#define WS_GROUP 0x00010000u
#define WS_TABSTOP 0x00020000u
// Control kinds of a template item.
#define CTL_STATIC 1
#define CTL_ENTRY 2
#define CTL_MLE 3
#define CTL_GROUPBOX 4
#define CTL_PUSHBUTTON 5
#define CTL_CHECKBOX 6     // automatic check box
#define CTL_SLIDER 7       // read-only slider
#define CTL_COMBO 8        // simple combo box: entry field with its list always shown
#define CTL_LISTBOX 9
#define CTL_SPIN 10        // spin button with its own entry field
#define CTL_ICON 11        // static icon
#define CTL_FRAMELINE 12   // static frame line
// Item styles (a style applies to the kinds named).
#define ES_READONLY 0x0001      // entry field
#define ES_AUTOSCROLL 0x0002    // entry field
#define ES_MARGIN 0x0004        // entry field: a border around it
#define ES_CENTER 0x0008        // entry field
#define BS_DEFAULT 0x0010       // push button: Enter presses it
#define BS_NOPOINTERFOCUS 0x0020  // push button: a click does not take the focus
#define BS_ICON 0x0040          // push button: shows its icon instead of a text
#define DT_CENTER 0x0100        // static text
#define DT_WORDBREAK 0x0200     // static text
#define MLS_READONLY 0x0001
#define MLS_VSCROLL 0x0002
#define MLS_HSCROLL 0x0004
#define MLS_WORDWRAP 0x0008
#define SPBS_ALLCHARACTERS 0x0001
// Colours: RGB values marked as given; colour indexes of the window system.
#define PMRGB(r, g, b) (0x01000000u | ((ULONG)(r) << 16) | ((ULONG)(g) << 8) | (ULONG)(b))
#define PMRGB_NONE 0u
#define CLR_BACKGROUND 0  // white on the screen
#define CLR_NEUTRAL 7     // black on the screen
#define CLR_DARKGRAY 8
#define CLR_PALEGRAY 15
// The RGB value of a colour index (black for one it does not know). Any
// thread.
ULONG PmRgbFromIndex(LONG clrIndex);

// Presentation parameters: colours a window gives itself and its children. A
// control takes each from itself, else from the nearest parent that has it,
// else from HWND_DESKTOP (the program's look, set once at start-up). Push
// buttons with colours of their own (rgbFore/rgbBack of the template) draw
// their border, pressed, focus and disabled states with them.
#define PP_BORDERCOLOR 1              // the border of a push button
#define PP_FOCUSBORDERCOLOR 2         // the border of the push button that has the focus
#define PP_HILITEBACKGROUNDCOLOR 3    // a push button's background while pressed
#define PP_DISABLEDFOREGROUNDCOLOR 4  // a disabled push button's text
#define PP_DISABLEDBACKGROUNDCOLOR 5  // a disabled push button's background
// Sets one parameter (cbAttrValue 4, *pAttrValue a PMRGB value) and restyles
// the controls that take it. Main thread, or the thread that owns hwnd. FALSE
// for a value that is not 4 bytes, and for a window that is gone.
BOOL WinSetPresParam(HWND hwnd, ULONG idAttrType, ULONG cbAttrValue, const void* pAttrValue);

typedef struct DLGITEM {
  ULONG kind;         // CTL_*
  ULONG id;
  PCSZ pszText;
  SHORT x, y, cx, cy;  // dialog units, from the parent's lower-left corner
  ULONG flStyle;      // WS_* | item styles
  ULONG rgbFore;      // PMRGB or PMRGB_NONE
  ULONG rgbBack;
  PCSZ pszFont;       // "9.WarpSans Bold", or null for the dialog's font
  ULONG idIcon;       // CTL_ICON and BS_ICON buttons
} DLGITEM;

// Frame creation flags.
#define FCF_TITLEBAR 0x00000001u
#define FCF_SYSMENU 0x00000002u
#define FCF_MENU 0x00000004u
#define FCF_MINBUTTON 0x00000010u
#define FCF_MAXBUTTON 0x00000020u
#define FCF_SIZEBORDER 0x00000100u
#define FCF_DLGBORDER 0x00000200u
#define FCF_ACCELTABLE 0x00008000u
#define FCF_DBE_APPSTAT 0x80000000u

typedef struct DLGTEMPLATE {
  ULONG idTemplate;    // the id WinLoadDlg is given
  ULONG idWindow;      // the window id of the dialog itself
  PCSZ pszTitle;
  SHORT x, y, cx, cy;  // dialog units
  ULONG flFrame;       // FCF_* for a dialog with a frame; 0 for a page
  ULONG flStyle;
  PCSZ pszFont;        // font of the whole dialog, or null ("9.WarpSans")
  ULONG rgbBack;
  const DLGITEM* pItems;
  ULONG cItems;
} DLGTEMPLATE;

#define MIS_TEXT 0x0001
#define MIS_SUBMENU 0x0010
#define MIS_SEPARATOR 0x0004
#define MIS_BUTTONSEPARATOR 0x0200
#define MIA_DISABLED 0x4000
typedef struct MENUITEMTEMPLATE {
  ULONG id;
  PCSZ pszText;  // "~" marks the mnemonic, "\t" the key hint
  ULONG afStyle;
  const struct MENUITEMTEMPLATE* pSub;
  ULONG cSub;
} MENUITEMTEMPLATE;

#define AF_CHAR 0x0001
#define AF_CONTROL 0x0010
typedef struct ACCEL {
  USHORT fs;
  USHORT key;
  USHORT cmd;
} ACCEL;

// Registering: the main thread, at start-up, before the windows that use
// what is registered are made (the tables are read without a lock after).
// What is registered is read where it lies (templates, texts, pictures), so
// it lives for the run; registering an id again replaces what it named.
void PmRegisterDialog(const DLGTEMPLATE* pdlgt);
void PmRegisterMenu(ULONG id, const MENUITEMTEMPLATE* pItems, ULONG cItems);
void PmRegisterAccelTable(ULONG id, const ACCEL* pAccels, ULONG cAccels);
// An icon as an XPM picture (the text lines of the picture).
void PmRegisterIcon(ULONG id, const char* const* apszXpm);
// What assistive technology calls the controls of a template that no text of
// their own names (icon buttons, entry fields, lists): the text of another
// control of the same dialog beside it (a static text there becomes its
// label), or a name of its own, which an icon button also shows as its
// tooltip. WinLoadDlg gives them to every dialog loaded from the template.
// Registered as the templates are.
typedef struct CTLNAME {
  ULONG id;       // the control named
  ULONG idLabel;  // the control whose text names it, or 0
  PCSZ pszName;   // with idLabel 0: its name
} CTLNAME;
void PmRegisterControlNames(ULONG idDlg, const CTLNAME* pNames, ULONG cNames);
// A read-only entry field with the focus tells assistive technology of the
// changes of its text at most every two seconds (the latest when the time is
// up); a change of state (finished, failed, paused) is told at once: this
// tells the field's text now when a change of it is held back. Any thread.
BOOL PmTellTextNow(HWND hwnd);
// What assistive technology reads as the control's description beside its
// name (a time limit it sets, and the key that stops it); an empty text
// removes it. Any thread.
BOOL PmDescribeControl(HWND hwnd, PCSZ pszDescription);
// The icon registered as idPointer. Any thread, after the registering. 0 for
// an icon that is not registered.
HPOINTER WinLoadPointer(HWND hwndDesktop, ULONG hmod, ULONG idPointer);

// ---- Frames, dialogs, positions ---------------------------------------------------
#define FID_SYSMENU 0x8002
#define FID_TITLEBAR 0x8003
#define FID_MINMAX 0x8004
#define FID_MENU 0x8005
#define FID_CLIENT 0x8008
#define DID_OK 1
#define DID_CANCEL 2
#define DID_ERROR 0xffff

// Creates a frame (top-level window) with its client window of pszClass; the
// client's WM_CREATE runs during the call. Main thread. 0 on any other thread,
// for a class that is not registered, or when the client cannot be made (its
// WM_CREATE answered nonzero; the frame is destroyed again), with
// *phwndClient 0.
HWND WinCreateStdWindow(HWND hwndParent, ULONG flStyle, ULONG* pflCreateFlags, PCSZ pszClass,
                        PCSZ pszTitle, ULONG flClientStyle, ULONG hmod, ULONG idResources,
                        HWND* phwndClient);
// Loads a registered dialog template: its controls are created and the
// procedure gets WM_INITDLG (mp2: pCreateParams) before the call returns.
// Main thread. 0 on any other thread, or for a template that is not
// registered.
HWND WinLoadDlg(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, ULONG hmod, ULONG idDlg,
                void* pCreateParams);
// Shows the dialog and runs a modal loop until WinDismissDlg (or a close
// request of the program, which gives DID_CANCEL). Main thread. DID_ERROR on
// any other thread or for a window that is no dialog; DID_CANCEL when the
// dialog is destroyed during its loop.
ULONG WinProcessDlg(HWND hwndDlg);
// Hides the dialog and ends its modal loop with usResult. Main thread. FALSE
// for a window that is no dialog.
BOOL WinDismissDlg(HWND hwndDlg, ULONG usResult);
// WinLoadDlg, WinProcessDlg and WinDestroyWindow in one. Main thread.
// DID_ERROR when the dialog cannot be loaded.
ULONG WinDlgBox(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, ULONG hmod, ULONG idDlg,
                void* pCreateParams);
// Detaches a window to the object window (hidden, off the frame) or attaches
// it to a new parent. Any thread. The old parent; 0 for a window that is gone
// (or a menu bar given a parent that is no frame).
HWND WinSetParent(HWND hwnd, HWND hwndNewParent, BOOL fRedraw);

#define SWP_SIZE 0x0001
#define SWP_MOVE 0x0002
#define SWP_SHOW 0x0008
#define SWP_HIDE 0x0010
#define SWP_ACTIVATE 0x0080
typedef struct SWP {
  ULONG fl;
  LONG cy, cx, y, x;  // pixels; x, y from the parent's (screen's) lower-left corner
  HWND hwndInsertBehind;
  HWND hwnd;
} SWP;
// Any thread. FALSE for a window that is gone.
BOOL WinSetWindowPos(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl);
// Any thread. FALSE, and *pswp as it was, for a window that is gone.
BOOL WinQueryWindowPos(HWND hwnd, SWP* pswp);
// Where the desktop would put a new task window. Main thread; TRUE.
BOOL WinQueryTaskSizePos(HAB hab, ULONG flags, SWP* pswp);
#define QW_TOP 2  // WinQueryWindow: first child

// Menus (the frame's menu bar, the system menu).
#define SC_SYSMENU 0x8007
#define SC_SIZE 0x8000
#define SC_MOVE 0x8001
#define SC_MINIMIZE 0x8002
#define SC_MAXIMIZE 0x8003
#define SC_CLOSE 0x8004
#define SC_RESTORE 0x8008
#define SC_HIDE 0x8009
#define SC_TASKMANAGER 0x8011
#define MM_DELETEITEM 0x0182      // mp1: MPFROM2SHORT(id, fIncludeSubmenus)
#define MM_QUERYITEM 0x0183       // mp1: MPFROM2SHORT(id, fIncludeSubmenus), mp2: MENUITEM*
#define MM_QUERYITEMCOUNT 0x0184
#define MM_ITEMIDFROMPOSITION 0x0185  // mp1: position
typedef struct MENUITEM {
  SHORT iPosition;
  USHORT afStyle;
  USHORT afAttribute;
  USHORT id;
  HWND hwndSubMenu;
  ULONG hItem;
} MENUITEM;

// Painting (WM_PAINT).
typedef ULONG HPS;
typedef struct RECTL {
  LONG xLeft, yBottom, xRight, yTop;
} RECTL;
// Only inside the window's WM_PAINT, on its thread: 0 (FALSE) anywhere else.
HPS WinBeginPaint(HWND hwnd, HPS hps, RECTL* prclPaint);
BOOL WinFillRect(HPS hps, const RECTL* prcl, LONG lColor);
BOOL WinEndPaint(HPS hps);

// Fonts and colours of a multi-line entry field.
typedef struct FATTRS {
  USHORT usRecordLength;
  USHORT fsSelection;
  LONG lMatch;
  char szFacename[32];
  USHORT idRegistry;
  USHORT usCodePage;
  LONG lMaxBaselineExt;
  LONG lAveCharWidth;
  USHORT fsType;
  USHORT fsFontUse;
} FATTRS;
#define MLM_SETFONT 0x01c0       // mp1: FATTRS*
#define MLM_SETBACKCOLOR 0x01c1  // mp1: colour index
#define MLM_SETTEXTCOLOR 0x01c2  // mp1: colour index

// ---- Task-list entries: a window's title in the desktop's task bar -----------------
#define SWL_VISIBLE 0x04
#define SWL_JUMPABLE 0x02
typedef struct SWCNTRL {
  HWND hwnd;
  HWND hwndIcon;
  ULONG hprog;
  PID idProcess;
  ULONG idSession;
  ULONG uchVisibility;
  ULONG fbJump;
  char szSwtitle[64];
  ULONG bProgType;
} SWCNTRL;
// The task-list calls: any thread.
// Adds an entry for pswctl->hwnd; the window keeps the title it has. Returns
// the entry's handle; never fails.
HSWITCH WinAddSwitchEntry(const SWCNTRL* pswctl);
// ERROR_INVALID_HANDLE for an entry that is not there.
ULONG WinRemoveSwitchEntry(HSWITCH hswitch);
// The newest entry of the window, or of the process when hwnd is 0. 0 when
// there is none.
HSWITCH WinQuerySwitchHandle(HWND hwnd, PID pid);
// ERROR_INVALID_HANDLE, and *pswctl as it was, for an entry that is not there.
ULONG WinQuerySwitchEntry(HSWITCH hswitch, SWCNTRL* pswctl);
// Changes the entry; its title becomes the title of its window: at once on the
// window's own thread, from another thread posted to it (the call never waits),
// where the entry's title as it then stands is shown. ERROR_INVALID_HANDLE for
// an entry that is not there or has no window.
ULONG WinChangeSwitchEntry(HSWITCH hswitch, const SWCNTRL* pswctl);
// This process's id and the window's thread. FALSE for a window that is gone.
BOOL WinQueryWindowProcess(HWND hwnd, PID* ppid, TID* ptid);

// ---- Named pipes (pm_npipe.cc) ----------------------------------------------------
// A named pipe "\PIPE\" + name is a Unix domain socket of type SOCK_SEQPACKET
// (one write is one message, kept whole) at $XDG_RUNTIME_DIR/PIPE/name, or at
// /tmp/quillmark-<uid>/PIPE/name when XDG_RUNTIME_DIR is unset, empty or not
// absolute. The serving side writes only, never waits, and serves one client
// at a time; further clients wait in the listen queue until it takes them.
// The calls touch no queue and no window; any thread may make them.
typedef ULONG HPIPE;
#define NP_STATE_DISCONNECTED 1
#define NP_STATE_LISTENING 2  // no client connected
#define NP_STATE_CONNECTED 3
#define NP_STATE_CLOSING 4  // the client has closed its end
#ifndef ERROR_INVALID_NAME
#define ERROR_INVALID_NAME 123
#endif
#ifndef ERROR_FILENAME_EXCED_RANGE
#define ERROR_FILENAME_EXCED_RANGE 206
#endif
#ifndef ERROR_BAD_PIPE
#define ERROR_BAD_PIPE 230
#endif
#ifndef ERROR_PIPE_BUSY
#define ERROR_PIPE_BUSY 231
#endif
#ifndef ERROR_PIPE_NOT_CONNECTED
#define ERROR_PIPE_NOT_CONNECTED 233
#endif
// TRUE when pszPart can name a file inside the pipe directory: not empty, not
// "." or "..", no "/". The one rule for a pipe's last part and for what goes
// into one.
BOOL PmIsPipeNamePart(PCSZ pszPart);
// The socket path of the pipe pszName ("\PIPE\" and a last part that passes
// PmIsPipeNamePart). ERROR_INVALID_NAME for any other name,
// ERROR_FILENAME_EXCED_RANGE when the path does not fit a socket address or
// cbPath. Looks at no file.
APIRET DosQueryNPipePath(PCSZ pszName, char* pszPath, ULONG cbPath);
// TRUE when the path names a directory (not a link to one) that belongs to the
// calling user and that no group or other user may enter.
BOOL DosIsPrivateDir(PCSZ pszPath);
// Creates the pipe and listens. Missing directories are made with mode 0700;
// a /tmp/quillmark-<uid> that was there already must pass DosIsPrivateDir
// (else ERROR_ACCESS_DENIED). The socket gets mode 0600. The name is claimed
// in one step, by a lock on the file beside the socket (its path and ".lock")
// that the pipe holds until it is closed: while another pipe holds it,
// ERROR_PIPE_BUSY, even before that one listens. Once the name is claimed, a
// socket file left by a pipe that no longer listens is replaced; a live one
// gives ERROR_PIPE_BUSY; any other file at the path is left alone
// (ERROR_ACCESS_DENIED).
// Also fails as DosQueryNPipePath does for the name, and with
// ERROR_ACCESS_DENIED when the directories or the socket cannot be made,
// ERROR_NOT_ENOUGH_MEMORY without a socket; *phpipe is 0 then.
APIRET DosCreateNPipe(PCSZ pszName, HPIPE* phpipe);
// The calls below give ERROR_INVALID_HANDLE for a pipe that is not open.
// Takes the next client when one waits. NO_ERROR once a client is connected
// (also when one was already), ERROR_PIPE_NOT_CONNECTED while nobody is there
// (or the system has no room for one now), ERROR_BAD_PIPE when the socket
// fails. Never waits.
APIRET DosConnectNPipe(HPIPE hpipe);
// The pipe's state (NP_STATE_*) in *pulState; NP_STATE_DISCONNECTED for a
// pipe that is not open.
APIRET DosPeekNPipe(HPIPE hpipe, ULONG* pulState);
// Writes one message of cb bytes (at least 1) to the connected client without
// waiting. ERROR_PIPE_BUSY when the client's side is full (the message is not
// written), ERROR_BROKEN_PIPE when the client is gone, ERROR_PIPE_NOT_CONNECTED
// without a client, ERROR_INVALID_PARAMETER for cb 0.
APIRET DosWriteNPipe(HPIPE hpipe, const void* pBuffer, ULONG cb, ULONG* pcbActual);
// Lets the client go; the pipe listens for the next one.
APIRET DosDisConnectNPipe(HPIPE hpipe);
// Closes the pipe and its client and removes the socket file, unless another
// pipe has taken the path since, and lets the name go. Messages written before stay readable for
// the client, which then finds the end of the pipe.
APIRET DosCloseNPipe(HPIPE hpipe);
