// cmdline.h: reads the command line once at start-up. Takes out the front
// end's own options ("-p NAME", "-d DIR", "-acl", "-acl-", "-c"), found as
// substrings of an argument that begins with "-" (an argument that does not,
// a URL or a name, is never one of them), records them in RUNSTATE, may
// change the current directory, copies every other argument in order into
// RUNSTATE.apszUserArgs, and reads once what those ask of the downloader
// into RUNSTATE.request. Main thread; needs the log to be open already.
#pragma once

#include "core/runstate.h"

void ParseCommandLine(int argc, char** argv);

// What the downloader's arguments (a null-terminated list; null: none) ask
// of it that the parser follows: more than one file ("-i", "-r", "-m",
// "--recursive", "--mirror", "--input-file", several addresses), and the
// document on standard output ("-O -", "-O-", "-e output_document=-", the
// last of them deciding), and whether the files are named by their URL
// alone. The letters of wget's short options are read as wget reads them: a
// value's letters are none. Any thread; pure.
DOWNLOADERREQUEST ReadDownloaderRequest(char* const* apszArgs);

// "--help" or "--version" as the only argument: prints the usage, or the
// version, to standard output and returns true; the program then ends with 0
// without a window and without needing a display. Any other command line
// returns false and is left to ParseCommandLine. Needs nothing set up.
bool AnswerHelpOrVersion(int argc, char** argv);
