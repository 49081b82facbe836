#include "core/worker.h"

namespace {

// The least the platform gives a thread, asked for as such.
const ULONG kcbWorkerStack = 256 * 1024;

}  // namespace

TID StartWorker(PFNTHREAD pfn) {
  TID tid = 0;
  return DosCreateThread(&tid, pfn, 0, kcbWorkerStack) == NO_ERROR ? tid : 0;
}

BOOL BeginWorker(HAB* phab, HMQ* phmq) {
  *phab = WinInitialize(0);
  *phmq = *phab ? WinCreateMsgQueue(*phab, 0) : 0;
  if (*phmq) return TRUE;
  if (*phab) WinTerminate(*phab);
  return FALSE;
}

void EndWorker(HAB hab, HMQ hmq) {
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
}
