// parser_steps.cc: the output parser's phrase steps of a retrieval, a
// function each, which RunPass runs on every line in their order while their
// stage is open: the retrieval line (the URL), the file line, the
// connection, the FTP commands, the HTTP request, the length, the final rate
// line and the end of a list run. The error phrases are in
// parser_errors.cc, the progress phase in parser_progress.cc.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/ids.h"
#include "core/runstate.h"
#include "engine/echoes.h"
#include "engine/parser_internal.h"
#include "report/tasktitle.h"

namespace parser {
namespace {

// The earlier of two matches in the same text; either may be null.
const char* Earlier(const char* a, const char* b) {
  if (!a) return b;
  if (!b) return a;
  return a < b ? a : b;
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

// The end of a list run, after a final rate line.
void ListEndStep(PARSER* p) {
  if (FindSaid(p, "FINI")) EndSession(p);
}

// A retrieval line re-arms every stage.
void UrlStep(PARSER* p) {
  const char* pszMatch = FindSaid(p, "--");
  char* pszUrl = pszMatch ? FindUrl(const_cast<char*>(pszMatch)) : nullptr;
  if (!pszUrl) return;
  RUNSTATE.fComplete.store(0);
  p->pszCur = pszUrl;
  Trim(p);
  p->ppo->pfnShowUrl(p->pszCur);
  PostKeptUrl(p);
  snprintf(p->szMessage, sizeof p->szMessage, "Connecting to '%s'...", p->pszCur);
  p->ppo->pfnSetStatusLine(p->szMessage);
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

// The connection.
void ConnectionStep(PARSER* p) {
  const char* pszMatch = FindSaid(p, "connected");
  if (!pszMatch) return;
  p->ppo->pfnSetTaskTitle(TASKTITLE_RESTORE, nullptr, 0);
  Trim(p);
  p->mask |= ST_CONNECTED;
  SetStatusText(p, pszMatch);
  p->ppo->pfnPostEvent(QM_INFO_CONNECTED, "OK ");
}

// The FTP directory change.
void CwdStep(PARSER* p) {
  const char* pszMatch = FindSaid(p, "==> CWD");
  if (!pszMatch) return;
  Trim(p);
  SetStatusText(p, pszMatch + 4);
  p->mask |= ST_CWD;
}

// The FTP retrieve command; arms the progress phase.
void RetrStep(PARSER* p) {
  const char* pszMatch = FindSaid(p, "==> RETR");
  if (!pszMatch) return;
  Trim(p);
  SetStatusText(p, pszMatch + 4);
  p->ppo->pfnPostEvent(QM_INFO_REQUEST, "OK");
  p->mask |= ST_RETR;
}

// The HTTP request.
void RequestStep(PARSER* p) {
  const char* pszMatch = FindSaid(p, "request sent");
  if (!pszMatch) return;
  Trim(p);
  p->mask |= ST_REQUEST;
  SetStatusText(p, pszMatch);
  p->ppo->pfnPostEvent(QM_INFO_REQUEST, "OK");
}

// The length; arms the progress phase. The length text runs from the
// first blank after the phrase to the next blank, or to the end of the line
// when no blank follows.
void LengthStep(PARSER* p) {
  const char* pszMatch = FindSaid(p, "ength:");
  if (!pszMatch) return;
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
  p->ppo->pfnShowLength(p->szScratch);
  char szUrl[decltype(RUNSTATE.szUrl)::kCapacity];
  RUNSTATE.szUrl.Get(szUrl, sizeof szUrl);
  p->ppo->pfnShowUrl(szUrl);
  p->mask |= ST_LENGTH;
}

// The final rate line; the summary that closes a list run ("Downloaded: 2
// files, 5.9K in 0s (407 MB/s)") is none.
void RateStep(PARSER* p) {
  if (!FindSaid(p, "/s)") || strncmp(p->szLine, "Downloaded: ", 12) == 0) return;
  if (FindSaid(p, "Retrying.") || FindSaid(p, "Giving up.")) {
    // A dropped connection, not the end: the downloader's next length line
    // (or FTP retrieve) starts the progress phase again; after a "Giving
    // up." its exit status tells how the run ended.
    p->mask &= ~(ST_LENGTH | ST_PROGRESS | ST_RETR);
    p->fRetry = 1;
    p->fLengthResumes = -1;  // known again once the retry's length line is read
    return;
  }
  // Without a dot (a file under 1 KiB) the bytes saved are the count.
  int64_t cbSaved;
  if (!p->fDots && SavedOf(p, &cbSaved)) RUNSTATE.cbDone.store(cbSaved);
  char* pszParen = strchr(p->pszCur, '(');
  if (pszParen) p->pszCur = pszParen + 1;
  p->ppo->pfnShowTransferred(RUNSTATE.cbDone.load(), TRUE);
  p->ppo->pfnShowPercent(1, 1);
  RUNSTATE.fFinished.store(1);
  double average = 0.0;
  if (pszParen && ParseRate(p->pszCur, &average)) p->ppo->pfnShowRates(-1.0, average);
  p->mask = ST_RATE;
  RUNSTATE.fComplete.store(1);
  if (!p->fList) {
    PostFinished(p);
    EndSession(p);
    p->mask = 0;
  }
}

}  // namespace

void PostFinished(PARSER* p) {
  char szAverage[decltype(RUNSTATE.szAverageRate)::kCapacity];
  RUNSTATE.szAverageRate.Get(szAverage, sizeof szAverage);
  p->ppo->pfnPostEvent(QM_INFO_FINISHED, szAverage);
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

// One line: mirrored, then every step on it, in this order; several can fire.
// A step runs while its stage is open.
void RunPass(PARSER* p) {
  int fStopped = 0;
  p->cbLine = ReadLine(p, &fStopped);
  p->pszCur = p->szLine;
  p->ppo->pfnConsoleLine(p->szLine, (size_t)p->cbLine, fStopped);
  p->cbBegun = 0;
  MarkWhatTheDownloaderSays(&p->echoes, p->szLine, (size_t)p->cbLine, p->szSaid,
                            !fStopped && p->cbLine == CB_LINE - 1);
  if (p->fRefusal && RefusalStep(p)) return;
  if ((p->mask & ST_RATE) && p->fList) ListEndStep(p);
  RobotsStep(p);
  if (!(p->mask & ST_URL)) UrlStep(p);
  if (!(p->mask & ST_FILE)) FileStep(p);
  if (!(p->mask & ST_ERROR) && FatalErrorStep(p)) return;
  if (!(p->mask & ST_ERROR) && ErrorStep(p)) return;
  if (!(p->mask & ST_CONNECTED)) ConnectionStep(p);
  if (!(p->mask & ST_CWD)) CwdStep(p);
  if (!(p->mask & ST_RETR)) RetrStep(p);
  if (!(p->mask & ST_REQUEST)) RequestStep(p);
  if (!(p->mask & ST_LENGTH)) LengthStep(p);
  // The progress phase, in the very pass that armed it.
  if (!(p->mask & ST_PROGRESS) && (p->mask & (ST_RETR | ST_LENGTH))) ProgressPhase(p);
  if (!(p->mask & ST_RATE)) RateStep(p);
}

}  // namespace parser
