// echoes.h: what the downloader says in words of its own. The parser looks
// for its phrases in a copy of each line in which what the downloader echoes
// of the server's and the user's texts is blanked, byte for byte, so that
// positions are the same in both: addresses, names in quotes, the host it
// resolves or connects to, a redirect's target, the media type, a status
// line's reason phrase, the arguments of FTP commands, the name of a file
// saved in a line of "-nv", the reason of an error status, and the headers
// and replies it prints with -S. An echo that runs into the cut of a long
// line goes on at the start of the line's next part. Plain functions on the
// caller's record; the parser thread calls them on every line it reads.
#pragma once

#include <cstddef>

// An echo of the server's or the user's text that a long line's cut left
// open: what ends it in the line's next part.
enum { ECHO_NONE, ECHO_WORD, ECHO_QUOTE, ECHO_TYPOQUOTE, ECHO_HOST, ECHO_REST };
struct OPENECHO {
  unsigned char kind;
  unsigned char fEscaped;  // a quote's backslash was the last byte before the cut
  unsigned char cMatched;  // the bytes of the echo's end the first part ended with
};

// What a line leaves for the next. All zero before the first line.
struct ECHOES {
  OPENECHO echo;   // what the last line's cut left open
  int fCutBefore;  // the last line was cut: this one goes on with it
  int fHeaders;    // a response and its headers are being printed (-S)
  int ftpReply;    // the code of a many-line FTP reply being printed (-S), or 0
};

// Fills pszSaid (cb + 1 bytes) from the cb bytes of pchLine, with the echoes
// blanked, and its NUL. fCut: the line is the first part of a longer one, the
// rest comes next.
void MarkWhatTheDownloaderSays(ECHOES* pe, const char* pchLine, size_t cb, char* pszSaid,
                               bool fCut);

// A line that is not looked at (the rest of a progress row): it leaves no
// echo open, and a cut of it goes on in the next line all the same.
void PassOverLine(ECHOES* pe, bool fCut);
