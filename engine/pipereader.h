// pipereader.h: the output parser's byte source, the read end of the
// downloader's output pipe, read in blocks of up to 4096 bytes that are
// handed out a byte or a line at a time. The block lives in the reader's
// record, not on a thread's stack, so a reader that outlives a parser thread
// loses no byte when the thread is stopped. One thread reads a reader at a
// time: the parser thread, or StopParser once it has joined it.
#pragma once

#include "platform/pm.h"

struct PIPEREADER {
  HFILE hfPipe;
  // TRUE once the downloader has ended, with its exit status; asked only
  // while the pipe is empty. Null: the downloader never ends.
  BOOL (*pfnChildEnded)(int* pStatus);
  // Readable once the downloader has ended (DosOpenChildEndHandle): the wait
  // for output wakes for its end, and for nothing else. -1: none, and
  // pfnChildEnded is asked every 10 ms while the pipe is silent. Its owner
  // is whoever set it (the parser thread, which opens it by pfnOpenChildEnd).
  HFILE hfChildEnd;
  // While hfChildEnd is -1, asked before every wait for the running
  // downloader's end handle: -1 while none runs yet, READER_NO_CHILD when
  // none will come (its start failed: nothing to ask for). Or null.
  HFILE (*pfnOpenChildEnd)();
  // Called before every wait for more output, once what was read is handed
  // out (the mirror writes what it gathered from the block); or null.
  void (*pfnBeforeWait)();
  char abBlock[4096];
  ULONG cbBlock;       // bytes in abBlock
  ULONG ibNext;        // the next byte to hand out
  int fEnded;          // the downloader has ended and the pipe is drained
  int status;          // its exit status then
  int fEndIgnored;     // hfChildEnd woke it, but the end was not the downloader's own
  int fNoChild;        // pfnOpenChildEnd said that no downloader will come
  ULONG msecLastRead;  // WinGetCurrentTime of the last block read
};

// From pfnOpenChildEnd: no downloader runs, and none will.
#define READER_NO_CHILD (-2)

// Returned by ReadPipeByte once the downloader has ended and every byte it
// printed has been handed out; never a byte value.
#define PIPE_ENDED 0x100

// Starts a reader on hfPipe with an empty block, no end handle and nothing
// called before a wait.
void InitPipeReader(PIPEREADER* pr, HFILE hfPipe, BOOL (*pfnChildEnded)(int*));

// 1: a byte is there; 0: none came within msec (SEM_INDEFINITE_WAIT: no
// limit), or a message came for the thread's queue; -1: the downloader has
// ended and every byte it printed has been handed out. Waits only while the
// block is empty, in one wait for the pipe, the downloader's end and the
// thread's queue.
int WaitForOutput(PIPEREADER* pr, ULONG msec);

// ReadPipeByte once the block is empty: waits for the next one.
int ReadPipeByteWaiting(PIPEREADER* pr);

// The next byte as a signed character value (-128 to 127), or PIPE_ENDED.
// Waits while the pipe is empty, until a byte comes or the downloader ends.
// Inline: the progress phase takes its bytes one by one.
inline int ReadPipeByte(PIPEREADER* pr) {
  if (pr->ibNext < pr->cbBlock) return (int)(signed char)pr->abBlock[pr->ibNext++];
  return ReadPipeByteWaiting(pr);
}

// Reads bytes into pszBuf until chStop (consumed, not stored) or until
// cbSize - 1 bytes are stored, and terminates the text. At the size limit the
// rest of the line stays for the next call (a stop byte right at the limit is
// consumed). Returns the number of bytes stored (NUL bytes of the stream
// included); *pfStopped tells whether the line ended at chStop. pcbStored,
// when given, is kept at the number of bytes stored so far, so that a stop
// of the thread in one of the waits leaves the begun line known.
int ReadPipeLine(PIPEREADER* pr, char* pszBuf, int chStop, int cbSize, int* pfStopped,
                 int* pcbStored = nullptr);
