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

// The rooms, from the bottom up; each header says what its room does.
#include "platform/pm_base.h"
#include "platform/text/pm_text.h"
#include "platform/msg/pm_msg.h"
#include "platform/files/pm_files.h"
#include "platform/pipes/pm_npipe.h"
#include "platform/windows/pm_windows.h"
#include "platform/desktop/pm_desktop.h"
