// pm_files.h: the files room of the platform layer: pipes and handles, reads
// and waits that a stop request ends, files opened by name under the rules of
// PmOpenFile, the profiles, child processes and the desktop opener (a
// process of its own), and the ends the program does not choose (the
// children killed, the pipes' files removed). Links the message room (stop
// requests, the main thread's posts), the pipes room and the text room.
#pragma once

#include "platform/pm_base.h"
#include "platform/msg/pm_msg.h"
#include "platform/pipes/pm_npipe.h"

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
// Why the last write to the profile was not saved, naming its file ("... is
// protected: it may not be written", "... cannot be saved: No space left on
// device"); "" when it was. Any thread.
void PmQueryProfileRefusal(HINI hini, char* pszWhy, ULONG cbWhy);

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
