// The status-pipe thread: one pipe message per status event, one client at a
// time, the events of a missing client kept in the queue until the next one.

#include "report/statuspipe.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "core/runstate.h"
#include "core/worker.h"
#include "report/events.h"
#include "report/pipename.h"

namespace {

const ULONG kcbMessage = 256;  // code byte, at most 254 text bytes, NUL

std::atomic<TID> g_tidStatusPipe{0};  // main: StartStatusPipe, FinishStatusPipe
// The open pipe: set by the status-pipe thread; taken (and closed) by the
// thread when it ends, or by FinishStatusPipe once the thread is gone.
std::atomic<HPIPE> g_hpipe{0};
std::atomic<int32_t> g_fClient{0};      // status-pipe thread: a client is connected
std::atomic<int32_t> g_fWaiting{0};     // status-pipe thread: it waits for a client
std::atomic<int32_t> g_fThreadDone{0};  // status-pipe thread at its end; main resets it
std::atomic<int32_t> g_fFinishing{0};   // main: shut-down has begun; StartStatusPipe resets it

// Polls for a client every 500 ms; the queue is not read meanwhile. Any
// answer but "nobody there" ends the wait. Once shut-down has begun, one
// more look takes in a client that connected since the last poll (it waits
// in the socket's backlog), so that a short run still reaches it; nobody
// there then ends the wait.
void WaitForClient(HPIPE hpipe) {
  g_fWaiting = 1;  // before the client flag drops: shut-down sees one of them
  g_fClient = 0;
  APIRET rc;
  for (;;) {
    bool fLastLook = g_fFinishing.load() != 0;
    rc = DosConnectNPipe(hpipe);
    if (rc != ERROR_PIPE_NOT_CONNECTED || fLastLook) break;
    for (int i = 0; i < 50 && !g_fFinishing.load(); i++) DosSleep(10);
  }
  g_fClient = rc == NO_ERROR ? 1 : 0;
  g_fWaiting = 0;
}

void Reconnect(HPIPE hpipe) {
  DosDisConnectNPipe(hpipe);
  WaitForClient(hpipe);
}

// Writes the event of one queue message. A client found closed (before the
// write or by it) is let go, and the event goes to the next client.
void WriteEvent(HPIPE hpipe, const QMSG& qmsg) {
  for (;;) {
    ULONG ulState = QueryPipeState(hpipe);
    if (ulState == NP_STATE_CLOSING) {
      Reconnect(hpipe);
      ulState = QueryPipeState(hpipe);
    }
    if (ulState != NP_STATE_CONNECTED) return;
    int code = EventCodeFromQueueMsg(qmsg.msg);
    if (!code) return;

    char abMessage[kcbMessage];
    const char* pszText = qmsg.mp1 ? static_cast<const char*>(PVOIDFROMMP(qmsg.mp1)) : "";
    abMessage[0] = (char)code;
    size_t cch = PmCopyText(abMessage + 1, kcbMessage - 1, pszText);
    ULONG cbActual = 0;
    // A full client side loses the event; only a client that is gone is news.
    if (DosWriteNPipe(hpipe, abMessage, (ULONG)(cch + 2), &cbActual) != ERROR_BROKEN_PIPE) return;
    Reconnect(hpipe);
  }
}

void ClosePipe() {
  HPIPE hpipe = g_hpipe.exchange(0);
  if (hpipe) DosCloseNPipe(hpipe);
}

}  // namespace

ULONG QueryPipeState(HPIPE hpipe) {
  ULONG ulState = NP_STATE_DISCONNECTED;
  if (DosPeekNPipe(hpipe, &ulState) != NO_ERROR) return NP_STATE_DISCONNECTED;
  return ulState;
}

void StatusPipeThread(ULONG) {
  HAB hab;
  HMQ hmq;
  if (!BeginWorker(&hab, &hmq)) {
    g_fThreadDone = 1;
    return;
  }
  RUNSTATE.hmqStatusPipe = hmq;

  // A name that would place the socket outside the pipe directory gives no
  // pipe; a pipe refused says why, and the download goes on without it.
  char szPipe[CCHSTATUSPIPE], szWhy[512] = "";
  HPIPE hpipe = 0;
  bool fNamed = QueryStatusPipeName(RUNSTATE.szPipeName, szPipe, sizeof szPipe);
  if (!fNamed)
    snprintf(szWhy, sizeof szWhy, "the name %s may hold no \"/\" and may not be \".\" or \"..\"",
             RUNSTATE.szPipeName);
  if (!fNamed || DosCreateNPipeWhy(szPipe, &hpipe, szWhy, sizeof szWhy) != NO_ERROR) {
    SayRefusal("status pipe refused", szWhy);
    RUNSTATE.hmqStatusPipe = 0;
    EndWorker(hab, hmq);
    g_fThreadDone = 1;
    return;
  }
  g_hpipe = hpipe;

  WaitForClient(hpipe);
  QMSG qmsg;
  while (WinGetMsg(hab, &qmsg, 0, 0, 0)) WriteEvent(hpipe, qmsg);

  // What was written stays readable for the client after the close.
  g_fClient = 0;
  ClosePipe();
  EndWorker(hab, hmq);
  g_fThreadDone = 1;
}

void StartStatusPipe() {
  if (!RUNSTATE.fStatusPipe || g_tidStatusPipe.load()) return;
  g_fThreadDone = 0;
  g_fFinishing = 0;
  g_tidStatusPipe = StartWorker(StatusPipeThread);
}

void FinishStatusPipe() {
  TID tid = g_tidStatusPipe.exchange(0);
  if (!tid) return;
  // The close handling posts WM_QUIT; one more makes sure the thread ends
  // after the events queued so far even when that did not happen.
  HMQ hmq = RUNSTATE.hmqStatusPipe.load();
  if (hmq) WinPostQueueMsg(hmq, WM_QUIT, MPVOID, MPVOID);
  // A thread that waits for a client takes its last look now; one it takes
  // in then gets the events too.
  g_fFinishing = 1;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!g_fThreadDone.load() && (g_fClient.load() || g_fWaiting.load()) &&
         std::chrono::steady_clock::now() < deadline)
    DosSleep(10);
  // Joins a thread that has ended at once; wakes one that waits (for a
  // client, or in a queue nobody posts to) and joins it.
  DosKillThread(tid);
  ClosePipe();
  g_fClient = 0;
  RUNSTATE.hmqStatusPipe = 0;
}
