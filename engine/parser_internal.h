// parser_internal.h: what the files of the output parser share: its record,
// the stages of a retrieval, its sizes, the lookups of what the downloader
// says, and the calls its files make of each other. The files: parser.cc (the
// loop, the thread, the downloader's end), parser_steps.cc (the phrase steps
// of a retrieval), parser_errors.cc (the error phrases) and
// parser_progress.cc (the progress phase). Only they include it; everything
// here runs on the parser's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/echoes.h"
#include "engine/parser.h"
#include "engine/pipereader.h"

namespace parser {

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
  const PARSERTRANSFER* pt;  // ppo's, where the outcome goes
  PIPEREADER* pr;
  ULONG mask;
  int fStop;
  PARSERINPUT in;    // what it follows of this start (the list, names, from zero)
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
  int fRetry;           // a dropped connection is being retried
  int fLengthResumes;   // the length line told what remains (1), did not (0), none yet (-1)
  int64_t cbRemaining;  // what the length line said remains, when it did
  int fErrorShown;      // this parser reported an error
  // A refusal the downloader may still recover from (another address of
  // the host, a retry), with its text: the next line tells.
  int fRefusal;
  char szRefusal[CB_LINE];
  int fRobots;  // robots.txt is announced (1) or fetched (2): its errors are none
  int fFollowing;  // the downloader follows a redirection: its retrieval line is no new one
};

// The first match of a phrase that the downloader says itself (not inside an
// echo) in the current text from pszFrom on, as a pointer into szLine.
inline char* FindSaidFrom(PARSER* p, const char* pszFrom, const char* pszPhrase) {
  size_t off = (size_t)(pszFrom - p->szLine);
  const char* pch = static_cast<const char*>(
      memmem(p->szSaid + off, strlen(pszFrom), pszPhrase, strlen(pszPhrase)));
  return pch ? p->szLine + (pch - p->szSaid) : nullptr;
}

// The same in the whole current text.
inline char* FindSaid(PARSER* p, const char* pszPhrase) {
  return FindSaidFrom(p, p->pszCur, pszPhrase);
}

// A phrase ended the session: the session is over once the downloader has
// ended, so that the window never closes itself on a downloader at work.
inline void EndSession(PARSER* p) {
  p->fStop = 1;
  p->fEndsSession = 1;
}

// Removes the CR of a CR LF line end from the end of the current text.
inline void Trim(PARSER* p) {
  size_t cch = strlen(p->pszCur);
  if (cch && p->pszCur[cch - 1] == '\r') p->pszCur[cch - 1] = '\0';
}

inline bool IsDigit(int ch) { return ch >= '0' && ch <= '9'; }

// Reads the next line into szLine; the caller hands it on and then clears
// cbBegun.
inline int ReadLine(PARSER* p, int* pfStopped) {
  return ReadPipeLine(p->pr, p->szLine, '\n', CB_LINE, pfStopped, &p->cbBegun);
}

// ---- parser_steps.cc: the phrase steps of a retrieval ----

// One line: mirrored, then every step on it, in their order.
void RunPass(PARSER* p);
// The file line; also read inside the progress phase. True: it fired.
bool FileStep(PARSER* p);
// The finish event, with the average rate kept.
void PostFinished(PARSER* p);
// A count of bytes as the downloader writes it (digits, thousands commas),
// held at 2^62; false when no digit comes first.
bool ParseCount(const char* psz, int64_t* pcb);
// What remains of a continued transfer, from the text after "ength:"
// (" 3000000 (2.9M), 1500000 (1.4M) remaining"); false when it says none.
bool RemainingOf(PARSER* p, const char* pszLength, int64_t* pcb);

// ---- parser_errors.cc: the error phrases ----

// The run has failed: recorded first, for the report waits for the main
// window, which may be closing at that very moment (its close then stops this
// thread inside the wait).
void Fail(PARSER* p, const char* pszMessage);
// The downloader went no further after a refusal.
void RefusalEndsTheRun(PARSER* p);
// The steps of RunPass that read errors. Those that return bool end the pass
// when they return true.
bool RefusalStep(PARSER* p);
void RobotsStep(PARSER* p);
bool FatalErrorStep(PARSER* p);
bool ErrorStep(PARSER* p);
// A write failure read inside the progress phase. True: it fired, and the
// phase ends.
bool WriteFailure(PARSER* p);

// ---- parser_progress.cc: the progress phase ----

// From the pass that armed it until a ':' read as a byte (the rest of its
// line is the next pass's), a write failure or the downloader's end.
void ProgressPhase(PARSER* p);
// Hands the progress bytes gathered for the console on.
void FlushConsole(PARSER* p);

}  // namespace parser
