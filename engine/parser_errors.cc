// parser_errors.cc: the output parser's error phrases: the errors that end
// the run ("Host not found", "No such file", a refusal the downloader goes no
// further with), the downloader's "ERROR" messages, the write failures of the
// progress phase, and robots.txt, whose errors are none.
#include <cstdio>
#include <cstring>

#include "engine/parser_internal.h"

namespace parser {
namespace {

void ReportErrorText(PARSER* p, const char* pszText) {
  snprintf(p->szMessage, sizeof p->szMessage, "Error->'%s' Download failed!", pszText);
  Fail(p, p->szMessage);
}

// An error phrase ends the run: reported, and nothing more is looked at; the
// rest of the downloader's output still reaches the Console and the log.
void FatalError(PARSER* p, const char* pszText) {
  ReportErrorText(p, pszText);
  p->fStop = 1;
  p->mask |= ST_ERROR;
}

// robots.txt could not be fetched, and the downloader goes on without it:
// the next retrieval line is taken, as after a final rate line.
void RobotsFailed(PARSER* p) {
  p->fRobots = 0;
  p->mask = ST_RATE;
}

}  // namespace

void Fail(PARSER* p, const char* pszMessage) {
  p->pt->pfFailed->store(1);
  p->fErrorShown = 1;
  p->ppo->pfnReportError(pszMessage);
}

// The downloader went no further after a refusal.
void RefusalEndsTheRun(PARSER* p) {
  p->fRefusal = 0;
  FatalError(p, p->szRefusal);
}

// A refusal held from the last line ends the run only when the downloader
// goes no further with it: it tries no other address of the host and does
// not retry. True: the run ended.
bool RefusalStep(PARSER* p) {
  p->fRefusal = 0;
  if (strncmp(p->szSaid, "Connecting to ", 14) == 0 || FindSaid(p, "Retrying.")) return false;
  RefusalEndsTheRun(p);
  return true;
}

// The robots.txt of a recursive run comes next; its errors are none.
void RobotsStep(PARSER* p) {
  if (FindSaid(p, "please ignore errors")) p->fRobots = 1;
}

// Errors that end the run, in list mode too. A refusal is held until the
// next line tells whether the downloader goes on. True: the pass ends here.
bool FatalErrorStep(PARSER* p) {
  static const char* const kFatal[] = {"Host not found", "unable to resolve host address",
                                       "No such file", "refused"};
  for (const char* pszPhrase : kFatal) {
    if (!FindSaid(p, pszPhrase)) continue;
    Trim(p);
    if (p->fRobots == 2) {
      RobotsFailed(p);
    } else if (pszPhrase == kFatal[3]) {
      snprintf(p->szRefusal, sizeof p->szRefusal, "%s", p->pszCur);
      p->fRefusal = 1;
    } else {
      FatalError(p, p->pszCur);
    }
    return true;
  }
  return false;
}

// An error message of the downloader: it ends the run, but a list goes on.
// True: the pass ends here (an error of robots.txt, which is none).
bool ErrorStep(PARSER* p) {
  const char* pszMatch = FindSaid(p, "ERROR");
  if (!pszMatch) return false;
  if (p->fRobots == 2) {
    RobotsFailed(p);
    return true;
  }
  Trim(p);
  ReportErrorText(p, pszMatch);
  if (!p->in.fList) {
    EndSession(p);
    p->mask = ST_ERROR;
  } else {
    p->mask |= ST_ERROR;
  }
  return false;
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
  if (!p->in.fList) {
    EndSession(p);
    p->mask = 0;
  }
  return true;
}

}  // namespace parser
