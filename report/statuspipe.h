// statuspipe.h: the status pipe for controlling programs. When the command
// line named one ("-p NAME"), a thread of its own serves the named pipe
// "\PIPE\" NAME "_INFO" and writes every status event posted to its queue
// (report/events.h) as one message: the event code (one byte), the text (at
// most 254 bytes, longer texts are cut) and a NUL. One client at a time; while
// none is connected the events wait in the queue.
//
// Start-up calls StartStatusPipe, shut-down FinishStatusPipe, both on the main
// thread. The other calls are the thread and what it uses.
#pragma once

#include "platform/pm.h"

// Starts the status-pipe thread (a worker, core/worker.h) when
// RUNSTATE.fStatusPipe is set; does nothing otherwise.
void StartStatusPipe();
// Ends the status-pipe thread. While a client is connected the thread gets up
// to two seconds to write the events posted before (the close handling's
// WM_QUIT queues behind them); then it is stopped. The socket file is removed
// and RUNSTATE.hmqStatusPipe is 0 afterwards. Returns within about two
// seconds, whatever the client does.
void FinishStatusPipe();

// The thread's entry: queue, pipe, first client, then one message per event
// until WM_QUIT. When the pipe cannot be created (a name that would leave the
// pipe directory, a path too long, a name in use) it withdraws its queue
// (RUNSTATE.hmqStatusPipe 0) and ends; the run goes on without events.
void StatusPipeThread(ULONG ulParam);

// The pipe's state, NP_STATE_*; NP_STATE_DISCONNECTED when the query fails.
ULONG QueryPipeState(HPIPE hpipe);
