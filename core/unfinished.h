// unfinished.h: the records of downloads that have not finished, one small
// file each under ${XDG_STATE_HOME:-~/.local/state}/quillmark/unfinished/
// (a directory of mode 0700, files of mode 0600, each written whole), and the
// two command lines that use them: "--unfinished" lists them (and forgets
// them with "--forget N" or "--forget-all"), "--resume [N]" takes one up.
//
// A run records its download before the downloader first starts, names the
// file once the downloader names it, and removes the record only when the
// download has finished; in every other end (closed, paused, cancelled,
// failed, killed) the record stays. A running program holds its record (a
// claim that ends with its process), so no second program takes it up.
//
// Main thread, except NoteUnfinishedFile (the parser thread). The pure
// functions (Format/ParseUnfinished) may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What a record holds. The arguments are kept as given (passwords
// included: the file is the user's alone); they are never logged.
struct UNFINISHED {
  std::string dir;                // the directory the downloader runs in (absolute)
  int64_t secStarted = 0;         // the start, seconds since 1970
  long pid = 0;                   // the program's process
  std::string file;               // the file the downloader named; empty until then
  int autoClose = 0;              // 1: "-acl", -1: "-acl-", 0: neither
  std::string pipe;               // the status pipe's name ("-p"), or empty
  std::vector<std::string> args;  // the arguments passed to the downloader
};

// The text of a record, one "key=value" a line; bytes that are no text
// (control characters, "%", what is no UTF-8) written as %XX.
std::string FormatUnfinished(const UNFINISHED& rec);
// Reads a record's text. False, with the reason in *pWhy, for a text that is
// no record: not UTF-8, a line too long or not "key=value", a bad escape,
// no directory, start, process or argument.
bool ParseUnfinished(const char* pch, size_t cb, UNFINISHED* pRec, std::string* pWhy);

// "--unfinished", alone or with "--forget N" or "--forget-all": prints the
// list (or forgets) on standard output and returns true with the exit code
// in *pExit. Any other command line returns false. Needs nothing set up.
bool AnswerUnfinished(int argc, char** argv, int* pExit);

// "--resume" alone or "--resume N": takes up the newest unfinished download
// that no running program holds (or number N). Returns false for any other
// command line. Else true: *pExit is -1 when the download is taken up (the
// current directory is then its directory, the record this run's, and
// *pArgs the command line to run, the program's name first, "-c" second);
// otherwise a line on standard error said why and *pExit is 1.
bool TakeUpUnfinished(int argc, char** argv, std::vector<std::string>* pArgs, int* pExit);

// Before the first start of the downloader: records this run's download
// (RUNSTATE's arguments, the URL dialog's choice, pszDir), or, for a run that
// took one up, rewrites that record as this run's. A record directory that
// may not be used is said in one line on standard error and in the log, and
// the run goes on without a record.
void BeginUnfinishedRecord(const char* pszDir);
// The downloader named the file it writes: the record names it too (the
// first name of a run; later files of a list leave it). Parser thread.
void NoteUnfinishedFile(const char* pszName);
// Shut-down, once the parser has stopped: a finished download's record goes,
// any other stays; the claim ends either way.
void EndUnfinishedRecord(bool fFinished);

// The record directory, or empty when neither XDG_STATE_HOME nor HOME names
// an absolute directory.
std::string UnfinishedDir();
