// pm_npipe.h: the pipes room of the platform layer: the status pipe's socket
// and the rule for its path. Touches no queue and no window; any thread. Links
// only the text room (quillmark-watch builds it in with that room's rule).
#pragma once

#include "platform/pm_base.h"
#include "platform/text/pm_text.h"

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
// DosCreateNPipe, and when it fails one phrase in pszWhy that names the file
// and says why ("/run/user/1000/PIPE/job_INFO is served by another user",
// "... is a symbolic link", "... is another user's directory").
APIRET DosCreateNPipeWhy(PCSZ pszName, HPIPE* phpipe, char* pszWhy, ULONG cbWhy);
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

// ---- The files of a name: its claim, their removal at an end (pm_npipe.cc) ---
// Claims pszPath for this process, by a lock on the file beside it (its path
// and ".lock", made with mode 0600), as the status pipe claims its name: held
// until PmReleaseClaim or the end of the process, however it ends; children
// do not inherit it. ERROR_PIPE_BUSY while another process holds it,
// ERROR_ACCESS_DENIED when the lock file cannot be made.
APIRET PmClaimFile(PCSZ pszPath, HFILE* phfClaim);
// Lets the claim go and removes its lock file (unless another claim holds a
// new one there).
void PmReleaseClaim(PCSZ pszPath, HFILE hfClaim);
// Removes the socket file and the claim of every named pipe still open, only
// where they are still this process's own. Async-signal-safe; any thread.
void PmRemovePipeFiles();
