#include "engine/parser.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/ids.h"
#include "core/log.h"
#include "core/runstate.h"
#include "core/worker.h"
#include "engine/display.h"
#include "engine/downloader.h"
#include "engine/echoes.h"
#include "engine/mirror.h"
#include "report/events.h"
#include "report/tasktitle.h"

namespace {

// Stage bits: a step runs while its bit is clear and sets it when it fires.
const ULONG ST_URL = 0x002;
const ULONG ST_FILE = 0x004;
const ULONG ST_ERROR = 0x008;
const ULONG ST_CONNECTED = 0x010;
const ULONG ST_CWD = 0x020;
const ULONG ST_RETR = 0x040;
const ULONG ST_REQUEST = 0x080;
const ULONG ST_LENGTH = 0x100;
const ULONG ST_PROGRESS = 0x200;
const ULONG ST_RATE = 0x400;

const int CB_LINE = 255;     // a line holds 254 characters and its NUL
const int CB_SCRATCH = 254;  // the file name and the length text
const size_t CB_MESSAGE = CB_LINE + 64;
const size_t CB_CONSOLE = 4096;

// What the parser thread keeps for itself.
struct PARSER {
  const PARSEROUTLETS* ppo;
  PIPEREADER* pr;
  ULONG mask;
  int fStop;
  int fList;         // the downloader fetches a list: "-i", or several addresses
  int fEndsSession;  // a phrase ended the session; it is over once the downloader has ended
  char szLine[CB_LINE];
  int cbLine;
  int cbBegun;   // bytes of a line read into szLine and not yet handed on
  char* pszCur;  // the current position in szLine
  // szLine as the phrases are looked for in it: what the downloader echoes
  // of the server's and the user's texts is blanked, byte for byte, so that
  // positions are the same in both.
  char szSaid[CB_LINE];
  ECHOES echoes;  // what the last line left open
  char szScratch[CB_SCRATCH];
  char szMessage[CB_MESSAGE];
  // Progress bytes on their way to the console, sent before every wait.
  char abConsole[CB_CONSOLE];
  size_t cbConsole;
  int fRetry;          // a dropped connection is being retried
  int fLengthResumes;  // the length line told what remains (1), did not (0), none yet (-1)
  int64_t cbRemaining;  // what the length line said remains, when it did
  int fDots;            // a dot was counted since the retrieval line
  int fErrorShown;      // this parser reported an error
  // A refusal the downloader may still recover from (another address of
  // the host, a retry), with its text: the next line tells.
  int fRefusal;
  char szRefusal[CB_LINE];
  int fRobots;  // robots.txt is announced (1) or fetched (2): its errors are none
};

// The first match of a phrase that the downloader says itself (not inside an
// echo) in the current text from pszFrom on, as a pointer into szLine.
char* FindSaidFrom(PARSER* p, const char* pszFrom, const char* pszPhrase) {
  size_t off = (size_t)(pszFrom - p->szLine);
  const char* pch = static_cast<const char*>(
      memmem(p->szSaid + off, strlen(pszFrom), pszPhrase, strlen(pszPhrase)));
  return pch ? p->szLine + (pch - p->szSaid) : nullptr;
}

// The same in the whole current text.
char* FindSaid(PARSER* p, const char* pszPhrase) { return FindSaidFrom(p, p->pszCur, pszPhrase); }

// A phrase ended the session: the session is over once the downloader has
// ended, so that the window never closes itself on a downloader at work.
void EndSession(PARSER* p) {
  p->fStop = 1;
  p->fEndsSession = 1;
}

// The earlier of two matches in the same text; either may be null.
const char* Earlier(const char* a, const char* b) {
  if (!a) return b;
  if (!b) return a;
  return a < b ? a : b;
}

// Removes the CR of a CR LF line end from the end of the current text.
void Trim(PARSER* p) {
  size_t cch = strlen(p->pszCur);
  if (cch && p->pszCur[cch - 1] == '\r') p->pszCur[cch - 1] = '\0';
}

void SetStatusText(PARSER* p, const char* pszText) {
  snprintf(p->szMessage, sizeof p->szMessage, "%s", pszText);
  p->ppo->pfnSetStatusLine(p->szMessage);
}

void PostKeptUrl(PARSER* p) {
  char szUrl[decltype(RUNSTATE.szUrl)::kCapacity];
  RUNSTATE.szUrl.Get(szUrl, sizeof szUrl);
  p->ppo->pfnPostEvent(QM_INFO_URL, szUrl);
}

void PostKeptFile(PARSER* p) {
  char szFile[decltype(RUNSTATE.szFile)::kCapacity];
  RUNSTATE.szFile.Get(szFile, sizeof szFile);
  p->ppo->pfnPostEvent(QM_INFO_FILE, szFile);
}

void PostFinished(PARSER* p) {
  char szAverage[decltype(RUNSTATE.szAverageRate)::kCapacity];
  RUNSTATE.szAverageRate.Get(szAverage, sizeof szAverage);
  p->ppo->pfnPostEvent(QM_INFO_FINISHED, szAverage);
}

// The run has failed: recorded first, for the report waits for the main
// window, which may be closing at that very moment (its close then stops this
// thread inside the wait).
void Fail(PARSER* p, const char* pszMessage) {
  RUNSTATE.fFailed.store(1);
  p->fErrorShown = 1;
  p->ppo->pfnReportError(pszMessage);
}

void ReportErrorText(PARSER* p, const char* pszText) {
  snprintf(p->szMessage, sizeof p->szMessage, "Error->'%s' Download failed!", pszText);
  Fail(p, p->szMessage);
}

// ---- The console ---------------------------------------------------------------

void FlushConsole(PARSER* p) {
  if (!p->cbConsole) return;
  p->ppo->pfnConsoleText(p->abConsole, p->cbConsole);
  p->cbConsole = 0;
}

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

// Reads the next line into szLine; the caller hands it on and then clears
// cbBegun.
int ReadLine(PARSER* p, int* pfStopped) {
  return ReadPipeLine(p->pr, p->szLine, '\n', CB_LINE, pfStopped, &p->cbBegun);
}

// ---- The steps ------------------------------------------------------------------

// The URL of a retrieval line. Web addresses come first, as they always did
// (a line that names an http and an ftp address shows the http one); of two
// web addresses, or of two ftp addresses, the first in the line.
char* FindUrl(char* psz) {
  const char* pszWeb = Earlier(strstr(psz, "http://"), strstr(psz, "https://"));
  if (pszWeb) return const_cast<char*>(pszWeb);
  return const_cast<char*>(Earlier(strstr(psz, "ftp://"), strstr(psz, "ftps://")));
}

// The name after pszPhrase and an opening quote: ` and ' (closed by ') or
// the typographic U+2018 (closed by U+2019). Sets the closing quote.
char* FindQuoted(PARSER* p, const char* pszPhrase, const char** ppszClose) {
  size_t cch = strlen(pszPhrase);
  for (char* q = FindSaid(p, pszPhrase); q; q = FindSaidFrom(p, q + 1, pszPhrase)) {
    char* pchOpen = q + cch;
    if (*pchOpen == '`' || *pchOpen == '\'') {
      *ppszClose = "'";
      return pchOpen + 1;
    }
    if (strncmp(pchOpen, "\xE2\x80\x98", 3) == 0) {
      *ppszClose = "\xE2\x80\x99";
      return pchOpen + 3;
    }
  }
  return nullptr;
}

// The closing quote of a name, or null. In today's quoting a backslash
// escapes the character after it, so "\'" does not close.
char* NameEnd(char* pszName, const char* pszClose, bool fEscapes) {
  size_t cchClose = strlen(pszClose);
  for (char* q = pszName; *q; q++) {
    if (fEscapes && *q == '\\' && q[1]) {
      q++;
      continue;
    }
    if (strncmp(q, pszClose, cchClose) == 0) return q;
  }
  return nullptr;
}

// Copies a quoted name into pszDst with today's C escapes undone ("\\" a
// backslash, "\'" a quote, "\303\244" bytes the character set could not
// show, "\n" and its kind), so that it is the name on disk.
void Unescape(const char* psz, char* pszDst, size_t cbDst) {
  size_t n = 0;
  while (*psz && n + 1 < cbDst) {
    char ch = *psz++;
    if (ch == '\\' && *psz) {
      if (*psz >= '0' && *psz <= '7') {
        int value = 0;
        for (int i = 0; i < 3 && *psz >= '0' && *psz <= '7'; i++)
          value = value * 8 + (*psz++ - '0');
        ch = (char)value;
      } else {
        static const char kFrom[] = "abfnrtv", kTo[] = "\a\b\f\n\r\t\v";
        const char* pch = strchr(kFrom, *psz);
        ch = pch ? kTo[pch - kFrom] : *psz;
        psz++;
      }
    }
    pszDst[n++] = ch;
  }
  pszDst[n] = '\0';
}

// The file line: "=> `name'" (FTP, and HTTP of old), "Saving to: ‘name’"
// (HTTP). Runs on the current text of a pass, or on a line read inside the
// progress phase, which lacks the first letter of "Saving".
bool FileStep(PARSER* p) {
  const char *pszCloseA = nullptr, *pszCloseB = nullptr;
  char* pszA = FindQuoted(p, "=> ", &pszCloseA);
  char* pszB = FindQuoted(p, "aving to: ", &pszCloseB);
  char* pszName = const_cast<char*>(Earlier(pszA, pszB));
  if (!pszName) return false;
  const char* pszClose = pszName == pszA ? pszCloseA : pszCloseB;
  // The old style's `name' carries no escapes (and may hold a path with
  // backslashes).
  bool fEscapes = pszName[-1] != '`';
  p->pszCur = pszName;
  if (char* pszEnd = NameEnd(pszName, pszClose, fEscapes)) *pszEnd = '\0';
  if (fEscapes)
    Unescape(pszName, p->szScratch, sizeof p->szScratch);
  else
    snprintf(p->szScratch, sizeof p->szScratch, "%s", pszName);
  p->ppo->pfnShowFile(p->szScratch);
  PostKeptFile(p);
  p->mask |= ST_FILE;
  return true;
}

// A write failure read inside the progress phase. The phrases lack the
// letters the progress byte and the fragment took: "Ca" and "D" put them
// back ("Cannot write to ...", "Disk full ...").
bool WriteFailure(PARSER* p) {
  const char* pszMatch = FindSaid(p, "nnot write to");
  const char* pszPrefix = "Ca";
  if (!pszMatch) {
    pszMatch = FindSaid(p, "isk full");
    pszPrefix = "D";
  }
  if (!pszMatch) return false;
  char szText[CB_LINE];
  snprintf(szText, sizeof szText, "%s", pszMatch);
  size_t cch = strlen(szText);
  if (cch && szText[cch - 1] == '\r') szText[cch - 1] = '\0';
  snprintf(p->szMessage, sizeof p->szMessage, "%s%s Download failed!", pszPrefix, szText);
  Fail(p, p->szMessage);
  p->mask |= ST_ERROR;
  if (!p->fList) {
    EndSession(p);
    p->mask = 0;
  }
  return true;
}

bool IsDigit(int ch) { return ch >= '0' && ch <= '9'; }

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
  if (cDots) p->fDots = 1;
  return cDots;
}

// The dots: 1024 bytes each, read byte by byte; a ':' read as a byte ends the
// phase (the rest of its line is the next pass's). A ',' stands for a KiB that
// was on disk before (a continued or retried transfer) and is not counted.
// Any other byte makes the rest of its line a text of its own, looked at for
// write failures and the file line.
void ProgressPhase(PARSER* p) {
  bool fGoesOn = (p->fRetry || !RUNSTATE.fRestartFromZero.load()) && p->fLengthResumes >= 0;
  if (p->fLengthResumes > 0 && (!fGoesOn || RUNSTATE.cbDone.load() == 0)) {
    // A continued start with nothing counted yet (the first one, with "-c")
    // counts from what is on disk already.
    int64_t cbOnDisk = RUNSTATE.cbTotal.load() - p->cbRemaining;
    if (cbOnDisk < 0) cbOnDisk = 0;
    RUNSTATE.cbDone.store(cbOnDisk);
    // Neither the current rate nor the average counts them as received now.
    RUNSTATE.cbDoneLastTick.store(cbOnDisk);
    if (!fGoesOn) RUNSTATE.cbOnDiskAtStart.store(cbOnDisk);
  } else if (fGoesOn) {
    // A retry, or a continued start after Pause or Reconnect, goes on where
    // the transfer stopped when its length line says what remains, else it
    // starts over. What a restart finds on disk is no part of its first
    // second's rate.
    if (!p->fLengthResumes)
      RUNSTATE.cbDone.store(0);
    else if (!p->fRetry)
      RUNSTATE.cbDoneLastTick.store(RUNSTATE.cbDone.load());
  } else if (RUNSTATE.cbDoneLastTick.load() == 0) {
    RUNSTATE.cbDone.store(0);
  }
  p->fRetry = 0;
  int64_t cbDone = RUNSTATE.cbDone.load();
  RUNSTATE.fInProgress.store(1);
  bool fReplaced = false;
  int chPrev = '\n';
  for (;;) {
    cbDone += 1024 * ScanProgressRun(p, &chPrev);
    RUNSTATE.cbDone.store(cbDone);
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
        RUNSTATE.cbDone.store(cbDone);
        p->fDots = 1;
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
      // an 'n' or a 'k' holds no write failure, nor "aving to: ", and one
      // without a '=' no "=> ".
      bool fLook = false;
      bool fFileToo = !(p->mask & ST_FILE);
      for (int i = 0; i < p->cbLine && !fLook; i++) {
        char c = p->szLine[i];
        fLook = c == 'n' || c == 'k' || (c == '=' && fFileToo);
      }
      if (fLook) {
        MarkWhatTheDownloaderSays(&p->echoes, p->szLine, (size_t)p->cbLine, p->szSaid, fCut);
        if (WriteFailure(p)) break;
        if (!(p->mask & ST_FILE)) FileStep(p);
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
  RUNSTATE.fInProgress.store(0);
  p->mask |= ST_PROGRESS;
  // The lines read in the phase were looked at there; the rest of this pass
  // sees nothing of them.
  if (fReplaced) {
    p->szLine[0] = '\0';
    p->pszCur = p->szLine;
  }
}

// The rate of a final rate line, from the text after its "(": a number, a
// blank and a unit before "B/s" ("48.12 KB/s", "171 MB/s", "512 B/s"). False
// when there is none.
bool ParseRate(const char* psz, double* pAverage) {
  const char* pszUnit = strstr(psz, "B/s");
  if (!pszUnit || pszUnit == psz) return false;
  double mult;
  switch (pszUnit[-1]) {
    case ' ': mult = 1.0; break;
    case 'K': mult = 1000.0; break;
    case 'M': mult = 1e6; break;
    case 'G': mult = 1e9; break;
    default: return false;
  }
  const char* pszEnd = pszUnit - 1;
  if (pszEnd > psz && pszEnd[-1] == ' ') pszEnd--;
  char szNumber[64];
  size_t cch = (size_t)(pszEnd - psz);
  if (cch >= sizeof szNumber) cch = sizeof szNumber - 1;
  memcpy(szNumber, psz, cch);
  szNumber[cch] = '\0';
  char* pszStop = nullptr;
  double value = strtod(szNumber, &pszStop);
  if (pszStop == szNumber) return false;
  *pAverage = value * mult;
  return true;
}

// A count of bytes as the downloader writes it (digits, thousands commas);
// false when no digit comes first.
bool ParseCount(const char* psz, int64_t* pcb) {
  if (!IsDigit(*psz)) return false;
  char szDigits[32];
  size_t n = 0;
  for (; (IsDigit(*psz) || *psz == ',') && n + 1 < sizeof szDigits; psz++)
    if (*psz != ',') szDigits[n++] = *psz;
  szDigits[n] = '\0';
  *pcb = strtoll(szDigits, nullptr, 10);
  return true;
}

// What remains of a continued transfer, from the text after "ength:":
// " 3000000 (2.9M), 1500000 (1.4M) remaining [...]".
bool RemainingOf(PARSER* p, const char* pszLength, int64_t* pcb) {
  const char* pszRemaining = FindSaidFrom(p, pszLength, "remaining");
  if (!pszRemaining) return false;
  const char* pszNumber = nullptr;
  for (const char* q = strstr(pszLength, ", "); q && q < pszRemaining; q = strstr(q + 1, ", "))
    pszNumber = q + 2;
  return pszNumber && ParseCount(pszNumber, pcb);
}

// The bytes a final rate line says were saved: "saved [500/500]", "saved [311296]".
bool SavedOf(PARSER* p, int64_t* pcb) {
  const char* pszSaved = FindSaid(p, "saved [");
  return pszSaved && ParseCount(pszSaved + 7, pcb);
}

// An error phrase ends the run: reported, and nothing more is looked at; the
// rest of the downloader's output still reaches the Console and the log.
void FatalError(PARSER* p, const char* pszText) {
  ReportErrorText(p, pszText);
  p->fStop = 1;
  p->mask |= ST_ERROR;
}

// The downloader went no further after a refusal.
void RefusalEndsTheRun(PARSER* p) {
  p->fRefusal = 0;
  FatalError(p, p->szRefusal);
}

// robots.txt could not be fetched, and the downloader goes on without it:
// the next retrieval line is taken, as after a final rate line.
void RobotsFailed(PARSER* p) {
  p->fRobots = 0;
  p->mask = ST_RATE;
}

// One line: mirrored, then every step on it, in this order; several can fire.
void RunPass(PARSER* p) {
  const PARSEROUTLETS* ppo = p->ppo;
  int fStopped = 0;
  p->cbLine = ReadLine(p, &fStopped);
  p->pszCur = p->szLine;
  ppo->pfnConsoleLine(p->szLine, (size_t)p->cbLine, fStopped);
  p->cbBegun = 0;
  MarkWhatTheDownloaderSays(&p->echoes, p->szLine, (size_t)p->cbLine, p->szSaid,
                            !fStopped && p->cbLine == CB_LINE - 1);
  const char* pszMatch;

  // A refusal ends the run only when the downloader goes no further with it:
  // it tries no other address of the host and does not retry.
  if (p->fRefusal) {
    p->fRefusal = 0;
    if (strncmp(p->szSaid, "Connecting to ", 14) != 0 && !FindSaid(p, "Retrying.")) {
      RefusalEndsTheRun(p);
      return;
    }
  }

  // The end of a list run.
  if ((p->mask & ST_RATE) && p->fList && FindSaid(p, "FINI")) EndSession(p);
  // The robots.txt of a recursive run comes next; its errors are none.
  if (FindSaid(p, "please ignore errors")) p->fRobots = 1;

  // A retrieval line re-arms every stage.
  char* pszUrl;
  if (!(p->mask & ST_URL) && (pszMatch = FindSaid(p, "--")) &&
      (pszUrl = FindUrl(const_cast<char*>(pszMatch)))) {
    RUNSTATE.fComplete.store(0);
    p->pszCur = pszUrl;
    Trim(p);
    ppo->pfnShowUrl(p->pszCur);
    PostKeptUrl(p);
    snprintf(p->szMessage, sizeof p->szMessage, "Connecting to '%s'...", p->pszCur);
    ppo->pfnSetStatusLine(p->szMessage);
    RUNSTATE.cbDoneLastTick.store(0);
    if (RUNSTATE.fRestartFromZero.load()) {
      RUNSTATE.cbDone.store(0);
      RUNSTATE.cbOnDiskAtStart.store(0);
    }
    p->mask = ST_URL;
    p->fLengthResumes = -1;
    p->fDots = 0;
    p->fRobots = p->fRobots == 1 ? 2 : 0;
  }

  // The file line.
  if (!(p->mask & ST_FILE)) FileStep(p);

  // Errors that end the run, in list mode too.
  static const char* const kFatal[] = {"Host not found", "unable to resolve host address",
                                       "No such file", "refused"};
  for (const char* pszPhrase : kFatal) {
    if (!(p->mask & ST_ERROR) && FindSaid(p, pszPhrase)) {
      Trim(p);
      if (p->fRobots == 2) return RobotsFailed(p);
      if (pszPhrase == kFatal[3]) {
        snprintf(p->szRefusal, sizeof p->szRefusal, "%s", p->pszCur);
        p->fRefusal = 1;
        return;
      }
      FatalError(p, p->pszCur);
      return;
    }
  }

  // An error message of the downloader.
  if (!(p->mask & ST_ERROR) && (pszMatch = FindSaid(p, "ERROR"))) {
    if (p->fRobots == 2) return RobotsFailed(p);
    Trim(p);
    ReportErrorText(p, pszMatch);
    if (!p->fList) {
      EndSession(p);
      p->mask = ST_ERROR;
    } else {
      p->mask |= ST_ERROR;
    }
  }

  // The connection.
  if (!(p->mask & ST_CONNECTED) && (pszMatch = FindSaid(p, "connected"))) {
    ppo->pfnSetTaskTitle(TASKTITLE_RESTORE, nullptr, 0);
    Trim(p);
    p->mask |= ST_CONNECTED;
    SetStatusText(p, pszMatch);
    ppo->pfnPostEvent(QM_INFO_CONNECTED, "OK ");
  }

  // The FTP directory change.
  if (!(p->mask & ST_CWD) && (pszMatch = FindSaid(p, "==> CWD"))) {
    Trim(p);
    SetStatusText(p, pszMatch + 4);
    p->mask |= ST_CWD;
  }

  // The FTP retrieve command; arms the progress phase.
  if (!(p->mask & ST_RETR) && (pszMatch = FindSaid(p, "==> RETR"))) {
    Trim(p);
    SetStatusText(p, pszMatch + 4);
    ppo->pfnPostEvent(QM_INFO_REQUEST, "OK");
    p->mask |= ST_RETR;
  }

  // The HTTP request.
  if (!(p->mask & ST_REQUEST) && (pszMatch = FindSaid(p, "request sent"))) {
    Trim(p);
    p->mask |= ST_REQUEST;
    SetStatusText(p, pszMatch);
    ppo->pfnPostEvent(QM_INFO_REQUEST, "OK");
  }

  // The length; arms the progress phase. The length text runs from the
  // first blank after the phrase to the next blank, or to the end of the line
  // when no blank follows.
  if (!(p->mask & ST_LENGTH) && (pszMatch = FindSaid(p, "ength:"))) {
    char* pszFrom = strchr(const_cast<char*>(pszMatch), ' ');
    if (!pszFrom) pszFrom = const_cast<char*>(pszMatch) + 6;
    p->pszCur = pszFrom;
    const char* pszTo = *pszFrom ? strchr(pszFrom + 1, ' ') : nullptr;
    size_t cch = pszTo ? (size_t)(pszTo - pszFrom) : strlen(pszFrom);
    if (!pszTo && cch && pszFrom[cch - 1] == '\r') cch--;
    if (cch > (size_t)CB_SCRATCH - 1) cch = CB_SCRATCH - 1;
    memcpy(p->szScratch, pszFrom, cch);
    p->szScratch[cch] = '\0';
    p->fLengthResumes = RemainingOf(p, pszFrom, &p->cbRemaining) ? 1 : 0;
    ppo->pfnShowLength(p->szScratch);
    char szUrl[decltype(RUNSTATE.szUrl)::kCapacity];
    RUNSTATE.szUrl.Get(szUrl, sizeof szUrl);
    ppo->pfnShowUrl(szUrl);
    p->mask |= ST_LENGTH;
  }

  // The progress phase, in the very pass that armed it.
  if (!(p->mask & ST_PROGRESS) && (p->mask & (ST_RETR | ST_LENGTH))) ProgressPhase(p);

  // The final rate line; the summary that closes a list run ("Downloaded: 2
  // files, 5.9K in 0s (407 MB/s)") is none.
  if (!(p->mask & ST_RATE) && FindSaid(p, "/s)") && strncmp(p->szLine, "Downloaded: ", 12) != 0) {
    if (FindSaid(p, "Retrying.") || FindSaid(p, "Giving up.")) {
      // A dropped connection, not the end: the downloader's next length line
      // (or FTP retrieve) starts the progress phase again; after a "Giving
      // up." its exit status tells how the run ended.
      p->mask &= ~(ST_LENGTH | ST_PROGRESS | ST_RETR);
      p->fRetry = 1;
      p->fLengthResumes = -1;  // known again once the retry's length line is read
    } else {
      // Without a dot (a file under 1 KiB) the bytes saved are the count.
      int64_t cbSaved;
      if (!p->fDots && SavedOf(p, &cbSaved)) RUNSTATE.cbDone.store(cbSaved);
      char* pszParen = strchr(p->pszCur, '(');
      if (pszParen) p->pszCur = pszParen + 1;
      ppo->pfnShowTransferred(RUNSTATE.cbDone.load(), TRUE);
      ppo->pfnShowPercent(1, 1);
      RUNSTATE.fFinished.store(1);
      double average = 0.0;
      if (pszParen && ParseRate(p->pszCur, &average)) ppo->pfnShowRates(-1.0, average);
      p->mask = ST_RATE;
      RUNSTATE.fComplete.store(1);
      if (!p->fList) {
        PostFinished(p);
        EndSession(p);
        p->mask = 0;
      }
    }
  }
}

// The downloader ended with a failure that no error shown tells.
void FailByExitStatus(PARSER* p, int status) {
  snprintf(p->szMessage, sizeof p->szMessage,
           "Error->'wget exited with status %d' Download failed!", status);
  Fail(p, p->szMessage);
}

// The downloader ended and everything it printed has been read, but no phrase
// ended the run. Exit status 0 ends it like a finished transfer (shown as
// finished unless this run showed it so already, with the count as far as it
// is known); any other status is an error, unless the error it printed was
// reported.
void DownloaderEnded(PARSER* p) {
  int status = p->pr->status;
  p->fStop = 1;
  if (p->fRefusal && status != 0) {
    RefusalEndsTheRun(p);
  } else if (status == 0) {
    if (!RUNSTATE.fComplete.load()) {
      p->ppo->pfnShowTransferred(RUNSTATE.cbDone.load(), TRUE);
      p->ppo->pfnShowPercent(1, 1);
      RUNSTATE.fFinished.store(1);
      if (!p->fList) PostFinished(p);
    }
    RUNSTATE.fSessionOver.store(1);
  } else if (p->fErrorShown) {
    RUNSTATE.fSessionOver.store(1);
  } else {
    FailByExitStatus(p, status);
  }
}

// Outlives every parser thread: bytes read from the pipe and not yet handed
// out go to the next one. No pipe until the first parser starts.
PIPEREADER g_pipeReader{-1, nullptr, {}, 0, 0, 0, 0};

}  // namespace

const PARSEROUTLETS kParserOutlets = {
    SetStatusLine, ReportError, ShowUrl, ShowFile, ShowLength, ShowTransferred, ShowPercent,
    ShowRates, ConsoleLine, ConsoleText, PostStatusEvent, SetTaskTitle,
};

DOWNLOADERREQUEST ReadDownloaderRequest() {
  // The short options that take a value, the rest of their argument or the
  // next one; "-n" takes the letter after it ("-nv", "-np").
  static const char kValueLetters[] = "eoaiBtOTwQPUlARDIXn";
  DOWNLOADERREQUEST r = {RUNSTATE.fOptInputFile.load() ? 1 : 0, 0};
  int cAddresses = RUNSTATE.fDialogUrl.load() ? 1 : 0;
  for (char** ppsz = RUNSTATE.apszUserArgs; ppsz && *ppsz; ppsz++) {
    const char* psz = *ppsz;
    if (psz[0] != '-') {
      // An address names a scheme ("--referer=http://..." is none).
      if (strstr(psz, "://")) cAddresses++;
    } else if (psz[1] == '-') {
      if (strcmp(psz, "--recursive") == 0 || strcmp(psz, "--mirror") == 0) r.fList = 1;
    } else {
      for (const char* pch = psz + 1; *pch; pch++) {
        if (*pch == 'r' || *pch == 'm' || *pch == 'i') r.fList = 1;
        if (!strchr(kValueLetters, *pch)) continue;
        const char* pszValue = pch[1] ? pch + 1 : ppsz[1];
        if (*pch == 'O' && pszValue && strcmp(pszValue, "-") == 0) r.fDocumentToStdout = 1;
        if (!pch[1] && ppsz[1]) ppsz++;
        break;
      }
    }
  }
  if (cAddresses > 1) r.fList = 1;
  return r;
}

int RunParser(HAB hab, const PARSEROUTLETS* ppo, PIPEREADER* pr) {
  static_assert(sizeof(PARSER) < 8192, "lives on the thread's stack");
  PARSER parser;
  memset(&parser, 0, sizeof parser);
  parser.fLengthResumes = -1;
  PARSER* p = &parser;
  p->ppo = ppo;
  p->pr = pr;
  p->pszCur = p->szLine;
  p->fList = ReadDownloaderRequest().fList;
  // A stop of the thread (woken in a wait for output or in a send) unwinds
  // through here: the console bytes not yet handed on and the line it has
  // begun go to the Console and the log as they stand. The next parser then
  // starts on a fresh line.
  struct BegunText {
    PARSER* p;
    ~BegunText() {
      FlushConsole(p);
      if (p->cbBegun > 0) p->ppo->pfnConsoleText(p->szLine, (size_t)p->cbBegun);
      p->cbBegun = 0;
    }
  } begun{p};
  bool fEnded = false;   // the downloader has ended and its output is read
  bool fByExit = false;  // ... before a phrase ended the run
  while (!p->fStop) {
    // The pause of a pass: a wait for output of at most 10 ms, none when
    // bytes are waiting.
    int output = WaitForOutput(pr, 10);
    QMSG qmsg;
    if (WinPeekMsg(hab, &qmsg, 0, 0, 0, PM_NOREMOVE) && qmsg.msg == WM_QUIT) return PARSER_QUIT;
    if (output < 0) {
      DownloaderEnded(p);
      fEnded = fByExit = true;
      break;
    }
    if (output > 0) RunPass(p);
  }
  // The run is over, but the downloader may still be printing (a summary, the
  // rest of a transfer): whatever it prints still reaches the Console and the
  // log, so that it never waits on a full pipe.
  while (!fEnded) {
    int output = WaitForOutput(pr, 10);
    QMSG qmsg;
    if (WinPeekMsg(hab, &qmsg, 0, 0, 0, PM_NOREMOVE) && qmsg.msg == WM_QUIT) return PARSER_QUIT;
    if (output < 0) fEnded = true;
    if (output > 0) {
      int fStopped = 0;
      p->cbLine = ReadLine(p, &fStopped);
      ppo->pfnConsoleLine(p->szLine, (size_t)p->cbLine, fStopped);
      p->cbBegun = 0;
    }
  }
  // A phrase ended the run, but the downloader's exit status has the last
  // word: a list whose failures it printed in no words the parser knows, or a
  // run that went on after its first file, failed all the same.
  if (!fByExit && pr->status != 0 && !p->fErrorShown) FailByExitStatus(p, pr->status);
  if (p->fEndsSession) RUNSTATE.fSessionOver.store(1);
  return fByExit ? PARSER_DOWNLOADERENDED : PARSER_SESSIONOVER;
}

void StopParser(TID tid) {
  if (tid) DosKillThread(tid);
  PIPEREADER* pr = &g_pipeReader;
  if (pr->hfPipe < 0) return;
  // The downloader has been stopped: what it printed and no parser read is
  // its own (the next parser starts on the next downloader's first line).
  if (pr->ibNext < pr->cbBlock) ConsoleText(pr->abBlock + pr->ibNext, pr->cbBlock - pr->ibNext);
  pr->ibNext = pr->cbBlock = 0;
  // Bounded: whatever still writes into the pipe cannot hold the caller.
  for (int i = 0; i < 16 && DosWaitForInput(pr->hfPipe, 0); i++) {
    ULONG cb = 0;
    if (DosRead(pr->hfPipe, pr->abBlock, sizeof pr->abBlock, &cb) != NO_ERROR || cb == 0) break;
    ConsoleText(pr->abBlock, cb);
  }
}

void ParserThread(ULONG) {
  HAB hab;
  HMQ hmq;
  if (!BeginWorker(&hab, &hmq)) return;
  WinSetWindowULong(RUNSTATE.hwndConsole.load(), QWL_USER, hmq);
  // A new downloader: what the last one left unread in the block stays.
  g_pipeReader.hfPipe = RUNSTATE.hfPipeRead.load();
  g_pipeReader.pfnChildEnded = DownloaderEndedByItself;
  g_pipeReader.fEnded = 0;
  g_pipeReader.status = 0;
  SetStdoutIsTheDocument(ReadDownloaderRequest().fDocumentToStdout != 0);
  RunParser(hab, &kParserOutlets, &g_pipeReader);
  FlushStdout();
  EndWorker(hab, hmq);
}
