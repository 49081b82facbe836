// parser_progress.cc: the output parser's progress phase, the hot loop of a
// transfer: the dots counted straight from the pipe reader's block, eight at
// a time where it can, the bytes gathered for the console, and the rest of a
// progress row looked at for a write failure and the file line.
#include <cstring>

#include "engine/echoes.h"
#include "engine/parser_internal.h"

namespace parser {
namespace {

void ConsoleBytes(PARSER* p, const char* pch, size_t cb) {
  while (cb) {
    if (p->cbConsole == CB_CONSOLE) FlushConsole(p);
    size_t n = CB_CONSOLE - p->cbConsole;
    if (n > cb) n = cb;
    memcpy(p->abConsole + p->cbConsole, pch, n);
    p->cbConsole += n;
    pch += n;
    cb -= n;
  }
}

// The bytes the progress phase reads past without reading a line.
bool IsProgressByte(int ch) {
  if (IsDigit(ch) || ch == ',') return true;
  switch (ch) {
    case 'K': case '-': case '>': case ' ': case '[': case ']': case '%':
    case '\r': case '\n': case '.': case ':':
      return true;
    default:
      return false;
  }
}

// Takes in, straight from the reader's block, the run of progress bytes that
// is waiting there, up to the first byte the phase must look at one by one (a
// ':' or a byte of a message line). Returns the dots of the run; *pchPrev is
// the byte before the next one.
int64_t ScanProgressRun(PARSER* p, int* pchPrev) {
  static const struct Table {
    // 1: a progress byte the run takes (not ':'); 2: a digit too.
    unsigned char a[256];
    Table() : a() {
      for (int ch = 0; ch < 256; ch++)
        if (ch != ':' && IsProgressByte((signed char)ch)) a[ch] = IsDigit(ch) ? 2 : 1;
    }
  } kRun;
  PIPEREADER* pr = p->pr;
  const unsigned char* pb = reinterpret_cast<const unsigned char*>(pr->abBlock);
  ULONG i = pr->ibNext, end = pr->cbBlock;
  int64_t cDots = 0;
  bool fDigit = IsDigit(*pchPrev);
  const uint64_t kDots = 0x2e2e2e2e2e2e2e2eULL, kBit1 = 0x0202020202020202ULL;
  while (i < end) {
    uint64_t eight;
    if (pb[i] == '.' && end - i >= 8) {
      // Most of the phase is rows of dots and blanks: eight bytes at a time.
      // A byte of y is 0 for a dot, 0x0e for a blank ('.' ^ ' ').
      memcpy(&eight, pb + i, 8);
      uint64_t y = eight ^ kDots;
      if ((y & 0xf1f1f1f1f1f1f1f1ULL) == 0 && y == (y & kBit1) * 7) {
        // The blanks, one bit each, summed by a multiplication.
        cDots += 8 - (int64_t)((((y & kBit1) >> 1) * 0x0101010101010101ULL) >> 56);
        if (fDigit && pb[i] == '.') cDots--;
        fDigit = false;
        i += 8;
        continue;
      }
    }
    unsigned char kind = kRun.a[pb[i]];
    if (!kind) break;
    // A point right after a digit is the decimal point of a rate (90.0M).
    cDots += pb[i] == '.' && !fDigit;
    fDigit = kind == 2;
    i++;
  }
  if (i == pr->ibNext) return 0;
  ConsoleBytes(p, pr->abBlock + pr->ibNext, i - pr->ibNext);
  *pchPrev = (signed char)pb[i - 1];
  pr->ibNext = i;
  return cDots;
}

// Where the count of a transfer starts, from what its length line said
// (cbTotal, and in p what remains) and whether it retries a dropped one.
void StartCount(PARSER* p, int64_t cbTotal, bool fRetry) {
  bool fGoesOn = (fRetry || !p->in.fRestartFromZero) && p->fLengthResumes >= 0;
  if (p->fLengthResumes > 0 && (!fGoesOn || p->pt->pcbDone->load() == 0)) {
    // A continued start with nothing counted yet (the first one, with "-c")
    // counts from what is on disk already.
    int64_t cbOnDisk = cbTotal - p->cbRemaining;
    if (cbOnDisk < 0) cbOnDisk = 0;
    p->pt->pcbDone->store(cbOnDisk);
    // Neither the current rate nor the average counts them as received now.
    p->pt->pcbDoneLastTick->store(cbOnDisk);
    if (!fGoesOn) p->pt->pcbOnDiskAtStart->store(cbOnDisk);
  } else if (fGoesOn) {
    // A retry, or a continued start after Pause or Reconnect, goes on where
    // the transfer stopped when its length line says what remains, else it
    // starts over. What a restart finds on disk is no part of its first
    // second's rate.
    if (!p->fLengthResumes)
      p->pt->pcbDone->store(0);
    else if (!fRetry)
      p->pt->pcbDoneLastTick->store(p->pt->pcbDone->load());
  } else if (p->pt->pcbDoneLastTick->load() == 0) {
    p->pt->pcbDone->store(0);
  }
}

// FTP's length line comes inside the phase, which its retrieve command
// armed: what it says remains of a continued file tells where the count
// starts, as an HTTP length line does before the phase. True: it was one.
bool LengthInThePhase(PARSER* p, bool fRetry) {
  const char* pszMatch = FindSaid(p, "ength:");
  if (!pszMatch) return false;
  const char* pszLength = pszMatch + 6;
  const char* pszNumber = pszLength;
  while (*pszNumber == ' ') pszNumber++;
  int64_t cbTotal = 0;
  if (!ParseCount(pszNumber, &cbTotal)) return false;
  p->fLengthResumes = RemainingOf(p, pszLength, &p->cbRemaining) ? 1 : 0;
  if (p->fLengthResumes) StartCount(p, cbTotal, fRetry);
  return true;
}

// The retrieval ends after its length line without a transfer: a spider's
// check, a file not newer than the one on disk, one complete already. The
// phase took the first letter of the line as a byte ("emote").
bool EndsWithoutTransfer(PARSER* p) {
  static const char* const kEnds[] = {"emote file exists.", "broken link!!!", "not retrieving.",
                                      "Omitting download.", "nothing to do."};
  for (const char* pszEnd : kEnds)
    if (FindSaid(p, pszEnd)) return true;
  return false;
}

}  // namespace

void FlushConsole(PARSER* p) {
  if (!p->cbConsole) return;
  p->ppo->pfnConsoleText(p->abConsole, p->cbConsole);
  p->cbConsole = 0;
}

// The dots: 1024 bytes each, read byte by byte; a ':' read as a byte ends the
// phase (the rest of its line is the next pass's). A ',' stands for a KiB that
// was on disk before (a continued or retried transfer) and is not counted.
// Any other byte makes the rest of its line a text of its own, looked at for
// write failures and the file line.
void ProgressPhase(PARSER* p) {
  bool fRetry = p->fRetry;
  p->fRetry = 0;
  StartCount(p, p->pt->pcbTotal->load(), fRetry);
  // The count of every progress byte goes straight to the transfer's record.
  std::atomic<int64_t>* pcbDone = p->pt->pcbDone;
  int64_t cbDone = pcbDone->load();
  p->pt->pfInProgress->store(1);
  bool fReplaced = false;
  int chPrev = '\n';
  for (;;) {
    cbDone += 1024 * ScanProgressRun(p, &chPrev);
    pcbDone->store(cbDone);
    // Nothing waits in the console while the parser waits for the pipe.
    if (p->pr->ibNext >= p->pr->cbBlock) FlushConsole(p);
    int ch = ReadPipeByte(p->pr);
    if (ch == PIPE_ENDED) break;
    char c = (char)ch;
    ConsoleBytes(p, &c, 1);
    if (ch == '.') {
      // A point right after a digit is the decimal point of the rate the
      // downloader writes at a line's end (90.0M), not a dot.
      if (!IsDigit(chPrev)) {
        cbDone += 1024;
        pcbDone->store(cbDone);
      }
    } else if (!IsProgressByte(ch)) {
      FlushConsole(p);
      int fStopped = 0;
      p->cbLine = ReadLine(p, &fStopped);
      fReplaced = true;
      ConsoleBytes(p, p->szLine, (size_t)p->cbLine);
      if (fStopped) ConsoleBytes(p, "\n", 1);
      p->cbBegun = 0;
      p->pszCur = p->szLine;
      bool fCut = !fStopped && p->cbLine == CB_LINE - 1;
      // The rest of every progress row comes here ("M 0s"): a text without
      // an 'n', a 'k' or an 'x' holds no write failure, nor "aving to: ",
      // nor the end of a retrieval without a transfer, and one without a '='
      // no "=> ".
      bool fLook = false;
      bool fFileToo = !(p->mask & ST_FILE);
      for (int i = 0; i < p->cbLine && !fLook; i++) {
        char c = p->szLine[i];
        fLook = c == 'n' || c == 'k' || c == 'x' || (c == '=' && fFileToo);
      }
      if (fLook) {
        MarkWhatTheDownloaderSays(&p->echoes, p->szLine, (size_t)p->cbLine, p->szSaid, fCut);
        if (WriteFailure(p)) break;
        if (!(p->mask & ST_FILE)) FileStep(p);
        if (p->fLengthResumes < 0 && LengthInThePhase(p, fRetry)) cbDone = pcbDone->load();
        // The next line may be the next retrieval's, whose time holds a ':'.
        if (EndsWithoutTransfer(p)) break;
      } else {
        PassOverLine(&p->echoes, fCut);
      }
      chPrev = '\n';
      continue;
    }
    if (ch == ':') break;
    chPrev = ch;
  }
  FlushConsole(p);
  p->pt->pfInProgress->store(0);
  p->mask |= ST_PROGRESS;
  // The lines read in the phase were looked at there; the rest of this pass
  // sees nothing of them.
  if (fReplaced) {
    p->szLine[0] = '\0';
    p->pszCur = p->szLine;
  }
}

}  // namespace parser
