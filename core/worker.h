// worker.h: the frame every worker thread of the program runs in (the clock,
// the parser, the status pipe): its start, and its anchor block and message
// queue, taken first in its entry and given back last. StartWorker is called
// by the thread that starts a worker (the main thread); BeginWorker and
// EndWorker by the worker itself.
#pragma once

#include "platform/pm.h"

// Starts pfn on a thread of its own, with the stack the platform gives every
// thread (256 KiB). Its id, or 0 when no thread could be started.
TID StartWorker(PFNTHREAD pfn);
// The calling thread's anchor block and message queue. FALSE, with nothing
// left held, when either cannot be had: the worker then ends at once.
BOOL BeginWorker(HAB* phab, HMQ* phmq);
// Gives the queue and the anchor block back: the worker's last call.
void EndWorker(HAB hab, HMQ hmq);
