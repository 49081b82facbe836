// parser_steps.cc: the output parser's phrase steps of a retrieval, a
// function each, which RunPass runs on every line in their order while their
// stage is open: the retrieval line (the URL), the file line, the
// connection, the FTP commands, the HTTP request, the length, the final rate
// line and the end of a list run. The error phrases are in
// parser_errors.cc, the progress phase in parser_progress.cc.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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
  char szUrl[decltype(RUNSTATE_T::szUrl)::kCapacity];
  p->pt->pszUrl->Get(szUrl, sizeof szUrl);
  p->ppo->pfnPostEvent(QM_INFO_URL, szUrl);
}

void PostKeptFile(PARSER* p) {
  char szFile[decltype(RUNSTATE_T::szFile)::kCapacity];
  p->pt->pszFile->Get(szFile, sizeof szFile);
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

// The bytes a final rate line says were saved: "saved [500/500]", "saved [311296]".
bool SavedOf(PARSER* p, int64_t* pcb) {
  const char* pszSaved = FindSaid(p, "saved [");
  return pszSaved && ParseCount(pszSaved + 7, pcb);
}

// A file the downloader finds there already and does not fetch names it:
// "File ‘name’ already there; not retrieving.", "File ‘name’ not modified
// on server. Omitting download.", "Server file no newer than local file
// ‘name’ -- not retrieving.". Sets the closing quote.
char* FindNameThereAlready(PARSER* p, const char** ppszClose) {
  static const struct {
    const char* pszBefore;
    const char* pszAfter;
  } kLines[] = {
      {"File ", " already there"},
      {"File ", " not modified on server"},
      {"local file ", " -- not retrieving"},
  };
  for (const auto& k : kLines) {
    const char* pszClose = nullptr;
    char* pszName = FindQuoted(p, k.pszBefore, &pszClose);
    if (!pszName || pszName[-1] == '`') continue;
    char* pszEnd = NameEnd(pszName, pszClose, true);
    if (!pszEnd) continue;
    char* pszAfter = pszEnd + strlen(pszClose);
    if (FindSaidFrom(p, pszAfter, k.pszAfter) != pszAfter) continue;
    *ppszClose = pszClose;
    return pszName;
  }
  return nullptr;
}

// The name the downloader gives a URL of its own: the last segment of the
// path, its escapes undone, with the query after a '?' ("index.html" for
// none). False where the name would hold a byte the downloader escapes
// itself (a '/' or a control byte).
bool NameOfUrl(const char* pszUrl, char* pszName, size_t cbName) {
  const char* pszPath = strstr(pszUrl, "://");
  if (!pszPath) return false;
  pszPath = strchr(pszPath + 3, '/');
  if (!pszPath) pszPath = "/";
  const char* pszQuery = strchr(pszPath, '?');
  const char* pszEnd = pszQuery ? pszQuery : pszPath + strcspn(pszPath, "#");
  const char* pszSegment = pszPath;
  for (const char* q = pszPath; q < pszEnd; q++)
    if (*q == '/') pszSegment = q + 1;
  std::string name;
  for (const char* q = pszSegment; *q && *q != '#' && (q < pszEnd || pszQuery); q++) {
    int ch = (unsigned char)*q;
    if (ch == '%' && isxdigit((unsigned char)q[1]) && isxdigit((unsigned char)q[2])) {
      char hex[3] = {q[1], q[2], '\0'};
      ch = (int)strtol(hex, nullptr, 16);
      q += 2;
    }
    if (ch == '/' || ch < 0x20 || ch == 0x7f) return false;
    name += (char)ch;
  }
  if (name.empty() || name[0] == '?') name.insert(0, "index.html");
  if (name.size() + 1 > cbName) return false;
  snprintf(pszName, cbName, "%s", name.c_str());
  return true;
}

// The file is complete already ("The file is already fully retrieved;
// nothing to do."): the downloader names none, but it named the file by the
// retrieval's URL (the first, before any redirection), where it names its
// files by their URL alone.
void CompleteStep(PARSER* p) {
  if (!FindSaid(p, "fully retrieved; nothing to do") || !p->in.fNamedByUrl)
    return;
  char szUrl[decltype(RUNSTATE_T::szUrl)::kCapacity];
  p->pt->pszUrl->Get(szUrl, sizeof szUrl);
  if (!NameOfUrl(szUrl, p->szScratch, sizeof p->szScratch)) return;
  p->ppo->pfnShowFile(p->szScratch);
  PostKeptFile(p);
  p->mask |= ST_FILE;
}

// The end of a list run, after a final rate line.
void ListEndStep(PARSER* p) {
  if (FindSaid(p, "FINI")) EndSession(p);
}

// wget of today names a retry on its retrieval line ("--2026-12-22
// 02:41:54--  (try: 2)  http://..."): a retrieval line of that form without
// one is another retrieval, however the one before ended (a file complete
// already, one not newer, a spider's check, an error inside a list), unless
// it follows a redirection of the same retrieval, which keeps its URL.
bool StartsAnotherRetrieval(PARSER* p) {
  static const char kForm[] = "--dddd-dd-dd ";
  for (int i = 0; kForm[i]; i++) {
    char ch = p->szSaid[i];
    if (kForm[i] == 'd' ? !IsDigit(ch) : ch != kForm[i]) return false;
  }
  if (p->fFollowing) {
    p->fFollowing = 0;
    return false;
  }
  return !FindSaid(p, "(try:");
}

// A retrieval line re-arms every stage.
void UrlStep(PARSER* p) {
  const char* pszMatch = FindSaid(p, "--");
  char* pszUrl = pszMatch ? FindUrl(const_cast<char*>(pszMatch)) : nullptr;
  if (!pszUrl) return;
  p->pt->pfComplete->store(0);
  p->pszCur = pszUrl;
  Trim(p);
  p->ppo->pfnShowUrl(p->pszCur);
  PostKeptUrl(p);
  snprintf(p->szMessage, sizeof p->szMessage, "Connecting to '%s'...", p->pszCur);
  p->ppo->pfnSetStatusLine(p->szMessage);
  p->pt->pcbDoneLastTick->store(0);
  if (p->in.fRestartFromZero) {
    p->pt->pcbDone->store(0);
    p->pt->pcbOnDiskAtStart->store(0);
  }
  p->mask = ST_URL;
  p->fLengthResumes = -1;
  p->fRetry = 0;
  p->fFollowing = 0;
  p->fRobots = p->fRobots == 1 ? 2 : 0;
}

// The connection.
void ConnectionStep(PARSER* p) {
  const char* pszMatch = FindSaid(p, "connected");
  if (!pszMatch) return;
  p->ppo->pfnSetTaskTitle(TaskTitle::Restore, nullptr, 0);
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
  char szUrl[decltype(RUNSTATE_T::szUrl)::kCapacity];
  p->pt->pszUrl->Get(szUrl, sizeof szUrl);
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
  // The count is what the downloader says it saved, where it says so: the
  // dots count whole KiB (none for a file under 1 KiB), and those of a
  // compressed transfer count what came over the wire.
  int64_t cbSaved;
  if (SavedOf(p, &cbSaved)) p->pt->pcbDone->store(cbSaved);
  char* pszParen = strchr(p->pszCur, '(');
  if (pszParen) p->pszCur = pszParen + 1;
  p->ppo->pfnShowTransferred(p->pt->pcbDone->load(), TRUE);
  p->ppo->pfnShowPercent(1, 1);
  p->pt->pfFinished->store(1);
  double average = 0.0;
  if (pszParen && ParseRate(p->pszCur, &average)) p->ppo->pfnShowRates(-1.0, average);
  p->mask = ST_RATE;
  p->pt->pfComplete->store(1);
  if (!p->in.fList) {
    PostFinished(p);
    EndSession(p);
    p->mask = 0;
  }
}

}  // namespace

// A count of bytes as the downloader writes it (digits, thousands commas);
// false when no digit comes first. A count larger than any file (2^62 and
// more) is held there, so that the dots counted on top of it never overflow.
bool ParseCount(const char* psz, int64_t* pcb) {
  if (!IsDigit(*psz)) return false;
  char szDigits[32];
  size_t n = 0;
  for (; (IsDigit(*psz) || *psz == ',') && n + 1 < sizeof szDigits; psz++)
    if (*psz != ',') szDigits[n++] = *psz;
  szDigits[n] = '\0';
  const int64_t kcbMost = (int64_t)1 << 62;
  int64_t cb = strtoll(szDigits, nullptr, 10);
  *pcb = cb > kcbMost ? kcbMost : cb;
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

void PostFinished(PARSER* p) {
  char szAverage[decltype(RUNSTATE_T::szAverageRate)::kCapacity];
  p->pt->pszAverageRate->Get(szAverage, sizeof szAverage);
  p->ppo->pfnPostEvent(QM_INFO_FINISHED, szAverage);
}

// The file line: "=> `name'" (FTP, and HTTP of old), "Saving to: ‘name’"
// (HTTP). Runs on the current text of a pass, or on a line read inside the
// progress phase, which lacks the first letter of "Saving".
bool FileStep(PARSER* p) {
  const char *pszCloseA = nullptr, *pszCloseB = nullptr;
  const char* pszCloseC = nullptr;
  char* pszA = FindQuoted(p, "=> ", &pszCloseA);
  char* pszB = FindQuoted(p, "aving to: ", &pszCloseB);
  char* pszC = FindNameThereAlready(p, &pszCloseC);
  char* pszName = const_cast<char*>(Earlier(Earlier(pszA, pszB), pszC));
  if (!pszName) return false;
  const char* pszClose = pszName == pszA ? pszCloseA : pszName == pszB ? pszCloseB : pszCloseC;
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
  if ((p->mask & ST_RATE) && p->in.fList) ListEndStep(p);
  RobotsStep(p);
  if (!(p->mask & ST_URL) || StartsAnotherRetrieval(p)) UrlStep(p);
  if (!(p->mask & ST_FILE)) FileStep(p);
  if (!(p->mask & ST_FILE)) CompleteStep(p);
  if (FindSaid(p, "[following]")) p->fFollowing = 1;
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
