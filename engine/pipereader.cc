// pipereader.cc: the downloader's output pipe read in blocks that outlive the
// parser threads (engine/pipereader.h).
#include "engine/pipereader.h"

#include <algorithm>
#include <cstring>

namespace {

const ULONG kMsecGather = 2;  // a page of progress takes the downloader some 16 ms
// A block read this soon after the last one comes from a downloader at work:
// the next read waits to gather. A slow one wakes the reader only when it
// writes.
const ULONG kMsecBusy = 20;
// Without an end handle, how often the downloader's end is asked for.
const ULONG kMsecAskEnd = 10;

}  // namespace

void InitPipeReader(PIPEREADER* pr, HFILE hfPipe, BOOL (*pfnChildEnded)(int*)) {
  pr->hfPipe = hfPipe;
  pr->pfnChildEnded = pfnChildEnded;
  pr->hfChildEnd = -1;
  pr->pfnOpenChildEnd = nullptr;
  pr->pfnBeforeWait = nullptr;
  pr->cbBlock = 0;
  pr->ibNext = 0;
  pr->fEnded = 0;
  pr->status = 0;
  pr->fEndIgnored = 0;
  pr->fNoChild = 0;
  pr->msecLastRead = 0;
}

int WaitForOutput(PIPEREADER* pr, ULONG msec) {
  if (pr->ibNext < pr->cbBlock) return 1;
  if (pr->fEnded) return -1;
  if (pr->pfnBeforeWait) pr->pfnBeforeWait();
  if (pr->hfChildEnd < 0 && pr->pfnOpenChildEnd && !pr->fNoChild) {
    HFILE hf = pr->pfnOpenChildEnd();
    if (hf == READER_NO_CHILD)
      pr->fNoChild = 1;
    else
      pr->hfChildEnd = hf;
  }
  HFILE hfEnd = pr->pfnChildEnded && !pr->fEndIgnored ? pr->hfChildEnd : -1;
  // Without an end to wake it, the end is asked for every 10 ms; with no
  // downloader to come, it is not asked for at all.
  bool fAsk = pr->pfnChildEnded && !pr->fNoChild;
  ULONG msecWait = msec;
  if (fAsk && hfEnd < 0 && msec > kMsecAskEnd) msecWait = kMsecAskEnd;
  ULONG ready = DosWaitForEvents(pr->hfPipe, hfEnd, msecWait);
  bool fClosed = false;
  if (ready & WAIT_INPUT) {
    ULONG cb = 0;
    // The downloader writes its progress a byte at a time: while it is at
    // work, a short wait gathers a few hundred of them into one read, well
    // before it could fill the pipe.
    ULONG msecNow = WinGetCurrentTime(0);
    ULONG msecGather = msecNow - pr->msecLastRead < kMsecBusy ? kMsecGather : 0;
    APIRET rc = DosReadGathered(pr->hfPipe, pr->abBlock, sizeof pr->abBlock, &cb, 0, msecGather);
    if (rc == NO_ERROR && cb > 0) {
      pr->cbBlock = cb;
      pr->ibNext = 0;
      pr->msecLastRead = msecNow;
      return 1;
    }
    if (rc != ERROR_TIMEOUT) fClosed = true;  // end of file or a failed read: nothing more comes
  }
  if (fAsk && (hfEnd < 0 || (ready & WAIT_END) || fClosed)) {
    int status = 0;
    if (pr->pfnChildEnded(&status)) {
      // What it printed before it ended is in the pipe already.
      if (fClosed || !DosWaitForInput(pr->hfPipe, 0)) {
        pr->fEnded = 1;
        pr->status = status;
        return -1;
      }
      return 0;
    }
    // It ended, but not by itself: the program stopped it, and stops this
    // thread too. Its end no longer wakes the wait.
    if (ready & WAIT_END) pr->fEndIgnored = 1;
  }
  if (fClosed) DosSleep(kMsecAskEnd);  // no spinning on a pipe without writers
  return 0;
}

int ReadPipeByteWaiting(PIPEREADER* pr) {
  for (;;) {
    if (pr->ibNext < pr->cbBlock) return (int)(signed char)pr->abBlock[pr->ibNext++];
    if (WaitForOutput(pr, SEM_INDEFINITE_WAIT) < 0) return PIPE_ENDED;
  }
}

int ReadPipeLine(PIPEREADER* pr, char* pszBuf, int chStop, int cbSize, int* pfStopped,
                 int* pcbStored) {
  *pfStopped = 0;
  if (cbSize <= 0) return 0;
  int n = 0;
  while (n < cbSize - 1) {
    if (pr->ibNext < pr->cbBlock) {
      // What the block holds, up to the stop byte or the limit, in one piece.
      const char* pchFrom = pr->abBlock + pr->ibNext;
      size_t cbTake = std::min<size_t>(pr->cbBlock - pr->ibNext, (size_t)(cbSize - 1 - n));
      const char* pchStop = static_cast<const char*>(memchr(pchFrom, chStop, cbTake));
      size_t cb = pchStop ? (size_t)(pchStop - pchFrom) : cbTake;
      memcpy(pszBuf + n, pchFrom, cb);
      n += (int)cb;
      pr->ibNext += (ULONG)cb;
      if (pcbStored) *pcbStored = n;
      if (pchStop) {
        pr->ibNext++;
        *pfStopped = 1;
        break;
      }
      continue;
    }
    int ch = ReadPipeByte(pr);
    if (ch == PIPE_ENDED) break;
    if (ch == chStop) {
      *pfStopped = 1;
      break;
    }
    pszBuf[n++] = (char)ch;
    if (pcbStored) *pcbStored = n;
  }
  if (n == cbSize - 1 && !*pfStopped) {
    // At the limit: a stop byte right behind ends this line; any other byte
    // stays in the block for the next call.
    int ch = ReadPipeByte(pr);
    if (ch == chStop)
      *pfStopped = 1;
    else if (ch != PIPE_ENDED)
      pr->ibNext--;
  }
  pszBuf[n] = '\0';
  return n;
}
