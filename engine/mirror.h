// mirror.h: where the running program puts what the downloader prints, the
// console outlets of kParserOutlets. A line goes to standard output, to the
// Console page (RUNSTATE.hwndConsole's field) and to the log; the bytes of
// the progress phase go to the Console page and the log only. Standard output
// never holds the parser: what it does not take at once waits here, and a
// line that no longer fits is dropped. What the outlets are given is
// gathered and handed on at FlushMirror, which the parser thread calls
// before every wait for more output (once per block read) and at its end.
// Parser threads only (one at a time), and StopParser once it has stopped
// one.
#pragma once

#include <cstddef>

// A line without the LF that ended it (fLineEnd: it ended with one): to
// standard output as "%s\n", to the Console page and the log with its LF.
void ConsoleLine(const char* pch, size_t cb, int fLineEnd);
// Bytes as they came: to the Console page and the log.
void ConsoleText(const char* pch, size_t cb);

// The document goes to standard output ("-O -"): no line may go there. Set
// by every parser thread as it starts; standard output's kind is found then.
void SetStdoutIsTheDocument(bool fDocument);
// Hands on what waits for standard output, as far as it takes it now.
void FlushStdout();
// Hands on everything gathered: to the Console page and the log, and to
// standard output as far as it takes it now.
void FlushMirror();
// What may wait for standard output, in bytes: a line that does not fit
// whole with its LF is dropped.
const size_t CB_STDOUT = 65536;
