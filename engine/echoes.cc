// echoes.cc: the echoes of the server's and the user's texts blanked in a
// copy of each line (engine/echoes.h).
#include "engine/echoes.h"

#include <cstring>

namespace {

bool IsBlank(char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n'; }

const char kTypoClose[] = "\xE2\x80\x99";

size_t Find(const char* m, size_t n, size_t from, const char* pszWhat) {
  size_t cch = strlen(pszWhat);
  if (from >= n) return n;
  const char* pch = static_cast<const char*>(memmem(m + from, n - from, pszWhat, cch));
  return pch ? (size_t)(pch - m) : n;
}

size_t FindLast(const char* m, size_t n, const char* pszWhat) {
  size_t at = n;
  for (size_t i = Find(m, n, 0, pszWhat); i < n; i = Find(m, n, i + 1, pszWhat)) at = i;
  return at < n ? at : n;
}

// How many bytes of pszTerm the text m[0..n) ends with (a part of it that a
// cut separated from the rest), at most all but one.
unsigned char EndsInPartOf(const char* m, size_t n, const char* pszTerm) {
  for (size_t c = strlen(pszTerm) - 1; c > 0; c--)
    if (n >= c && memcmp(m + n - c, pszTerm, c) == 0) return (unsigned char)c;
  return 0;
}

const size_t kNoEnd = (size_t)-1;

// The end of a quoted name that starts at from (after its opening quote):
// the position after its closing quote, or kNoEnd when the line holds none.
// A backslash escapes the byte after it when fEscapes; *pfEscaped tells
// whether the text ends inside an escape.
size_t QuoteEnd(const char* m, size_t n, size_t from, const char* pszClose, bool fEscapes,
                bool* pfEscaped) {
  size_t cch = strlen(pszClose);
  *pfEscaped = false;
  for (size_t i = from; i < n; i++) {
    if (fEscapes && m[i] == '\\') {
      if (++i == n) *pfEscaped = true;
      continue;
    }
    if (i + cch <= n && memcmp(m + i, pszClose, cch) == 0) return i + cch;
  }
  return kNoEnd;
}

// The FTP reply code a line of -S output starts with ("220 ", "230-"), or 0.
int ReplyCode(const char* m, size_t n) {
  if (n < 4 || !(m[3] == ' ' || m[3] == '-')) return 0;
  for (int i = 0; i < 3; i++)
    if (m[i] < '0' || m[i] > '9') return 0;
  return (m[0] - '0') * 100 + (m[1] - '0') * 10 + (m[2] - '0');
}

// Where the echo that the last cut left open ends in this part (0 when none
// was open): its bytes go blank. Leaves pe->echo open when it runs on to this
// part's end too.
size_t EndOfOpenEcho(ECHOES* pe, const char* m, size_t n) {
  OPENECHO open = pe->echo;
  pe->echo = OPENECHO{};
  bool fEscaped = false;
  size_t end = n;
  switch (open.kind) {
    case ECHO_NONE:
      return 0;
    case ECHO_WORD:
      end = 0;
      while (end < n && !IsBlank(m[end])) end++;
      break;
    case ECHO_HOST:
      // A "..." split by the cut ends it at once.
      if (open.cMatched && n >= 3u - open.cMatched && memcmp(m, "...", 3u - open.cMatched) == 0)
        return 0;
      end = Find(m, n, 0, "...");
      if (end == n) open.cMatched = EndsInPartOf(m, n, "...");
      break;
    case ECHO_QUOTE:
    case ECHO_TYPOQUOTE: {
      const char* pszClose = open.kind == ECHO_QUOTE ? "'" : kTypoClose;
      if (open.cMatched &&
          memcmp(m, pszClose + open.cMatched, strlen(pszClose) - open.cMatched) == 0)
        return strlen(pszClose) - open.cMatched;
      end = QuoteEnd(m, n, open.fEscaped ? 1 : 0, pszClose, true, &fEscaped);
      if (end != kNoEnd) return end;
      open.fEscaped = fEscaped;
      open.cMatched = fEscaped ? 0 : EndsInPartOf(m, n, pszClose);
      break;
    }
    default:  // to the end of the line
      break;
  }
  if (end >= n) pe->echo = open;
  return end < n ? end : n;
}

// A line as its echoes are blanked: the copy, its length, whether it is cut
// (the first part of a longer line, the rest comes next), and what it leaves
// for the next line.
struct SAIDLINE {
  ECHOES* pe;
  char* m;
  size_t n;
  bool fCut;
};

void Blank(SAIDLINE* l, size_t from, size_t to) {
  if (to > l->n) to = l->n;
  if (from < to) memset(l->m + from, ' ', to - from);
}

// An echo that runs to the end of the line: its continuation is an echo too.
// True, for nothing more of the line is looked at.
bool BlankToEnd(SAIDLINE* l, size_t from) {
  Blank(l, from, l->n);
  if (l->fCut) l->pe->echo = OPENECHO{ECHO_REST, 0, 0};
  return true;
}

// The length of psz when the line starts with it, else 0.
size_t Starts(const SAIDLINE* l, const char* psz) {
  size_t cch = strlen(psz);
  return l->n >= cch && memcmp(l->m, psz, cch) == 0 ? cch : 0;
}

// -S: an HTTP response, its status line and headers each on a line of its
// own that starts with two blanks ("  HTTP/1.1 200 OK" first); FTP commands
// sent ("--> USER ...") and the server's replies ("230 ...", a "230-" reply
// up to its "230 " line). True: the line is one of them, blanked whole.
bool BlankServerOutput(SAIDLINE* l) {
  ECHOES* pe = l->pe;
  const char* m = l->m;
  if (Starts(l, "  HTTP/")) pe->fHeaders = 1;
  if (pe->fHeaders && l->n >= 2 && m[0] == ' ' && m[1] == ' ') return BlankToEnd(l, 0);
  pe->fHeaders = 0;
  int code = ReplyCode(m, l->n);
  if (pe->ftpReply) {
    if (code == pe->ftpReply && m[3] == ' ') pe->ftpReply = 0;
    return BlankToEnd(l, 0);
  }
  if (code) {
    if (m[3] == '-') pe->ftpReply = code;
    return BlankToEnd(l, 0);
  }
  if (Starts(l, "--> ")) return BlankToEnd(l, 0);
  return false;
}

// What a line names right after the phrase it starts with: the host it
// resolves or connects to, up to the first "..." (to the line's end when
// there is none; the search for addresses goes on from there, *pi); a
// redirect's target, as the server wrote it; the user who logs in; a file
// removed; the media type, last on a length line. True: the rest of the line
// is an echo.
bool BlankNamedAtTheStart(SAIDLINE* l, size_t* pi) {
  const char* m = l->m;
  size_t n = l->n, cch;
  if ((cch = Starts(l, "Resolving ")) || (cch = Starts(l, "Connecting to ")) ||
      (cch = Starts(l, "Reusing existing connection to "))) {
    size_t end = Find(m, n, cch, "...");
    if (end == n && l->fCut) l->pe->echo = OPENECHO{ECHO_HOST, 0, EndsInPartOf(m, n, "...")};
    Blank(l, cch, end);
    *pi = end;
  } else if ((cch = Starts(l, "Location: "))) {
    size_t end = FindLast(m, n, " [following]");
    if (end == n) return BlankToEnd(l, cch);
    Blank(l, cch, end);
  } else if ((cch = Starts(l, "Logging in as "))) {
    size_t end = FindLast(m, n, " ... ");
    if (end == n) return BlankToEnd(l, cch);
    Blank(l, cch, end);
  } else if ((cch = Starts(l, "Removing "))) {
    return BlankToEnd(l, cch);
  } else if ((cch = Starts(l, "Length: "))) {
    size_t from = Find(m, n, cch, " [");
    if (from < n) return BlankToEnd(l, from);
  }
  return false;
}

// Addresses, from i on: the whole word that holds "://"; names in
// typographic quotes, in '...' (both with backslash escapes) or in the old
// style's `...'. A name still open at a cut goes on in the next part.
void BlankAddressesAndNames(SAIDLINE* l, size_t i) {
  const char* m = l->m;
  size_t n = l->n;
  for (; i < n; i++) {
    if (i + 3 <= n && memcmp(m + i, "://", 3) == 0) {
      size_t from = i, to = i + 3;
      while (from > 0 && !IsBlank(m[from - 1])) from--;
      while (to < n && !IsBlank(m[to])) to++;
      Blank(l, from, to);
      if (to == n && l->fCut) l->pe->echo = OPENECHO{ECHO_WORD, 0, 0};
      i = to;
      continue;
    }
    const char* pszClose = nullptr;
    size_t cchOpen = 1;
    bool fEscapes = true;
    if (i + 3 <= n && memcmp(m + i, "\xE2\x80\x98", 3) == 0) {
      pszClose = kTypoClose;
      cchOpen = 3;
    } else if (m[i] == '`') {
      pszClose = "'";
      fEscapes = false;
    } else if (m[i] == '\'' && (i == 0 || IsBlank(m[i - 1]))) {
      pszClose = "'";
    }
    if (!pszClose) continue;
    bool fEscaped = false;
    size_t to = QuoteEnd(m, n, i + cchOpen, pszClose, fEscapes, &fEscaped);
    if (to != kNoEnd) {
      Blank(l, i, to);
      i = to - 1;
    } else if (l->fCut) {
      unsigned char kind = pszClose == kTypoClose ? ECHO_TYPOQUOTE : ECHO_QUOTE;
      l->pe->echo = OPENECHO{kind, (unsigned char)fEscaped,
                             fEscaped ? (unsigned char)0 : EndsInPartOf(m, n, pszClose)};
      Blank(l, i, n);
      return;
    }
  }
}

// The arguments of the FTP commands that name a directory or a file, last
// on their line: "==> CWD (1) /dir ... done.", "==> RETR name ... ". True:
// the rest of the line is an echo.
bool BlankFtpArguments(SAIDLINE* l) {
  static const char* const kFtpArgs[] = {"==> CWD ", "==> RETR ", "==> SIZE ", "==> LIST ",
                                         "==> MDTM "};
  for (const char* pszCommand : kFtpArgs) {
    size_t from = Find(l->m, l->n, 0, pszCommand);
    if (from == l->n) continue;
    from += strlen(pszCommand);
    size_t end = FindLast(l->m, l->n, " ... ");
    if (end <= from) return BlankToEnd(l, from);
    Blank(l, from, end);
    break;
  }
  return false;
}

// The name of a file saved, in a line of "-nv": ' -> "name" [1]'. True: the
// rest of the line is an echo.
bool BlankSavedName(SAIDLINE* l) {
  size_t at = Find(l->m, l->n, 0, " -> \"");
  if (at == l->n) return false;
  size_t end = FindLast(l->m, l->n, "\"");
  if (end <= at + 4) return BlankToEnd(l, at + 5);
  Blank(l, at + 5, end);
  return false;
}

// A status line's reason phrase ("... 200 OK, nothing refused"), the rest
// of its line. True: there was one.
bool BlankReasonPhrase(SAIDLINE* l) {
  size_t at = Find(l->m, l->n, 0, "awaiting response... ");
  if (at == l->n) return false;
  size_t from = at + 21;
  if (l->n - from >= 4 && ReplyCode(l->m + from, l->n - from) && l->m[from + 3] == ' ')
    return BlankToEnd(l, from + 4);
  return false;
}

// The reason of an error status, the rest of its line: "ERROR 404: Not
// Found.".
void BlankErrorReason(SAIDLINE* l) {
  const char* m = l->m;
  size_t n = l->n;
  for (size_t at = Find(m, n, 0, "ERROR "); at < n; at = Find(m, n, at + 1, "ERROR ")) {
    size_t from = at + 6;
    while (from < n && m[from] >= '0' && m[from] <= '9') from++;
    if (from > at + 6 && from + 1 < n && m[from] == ':' && m[from + 1] == ' ') {
      BlankToEnd(l, from + 2);
      return;
    }
  }
}

}  // namespace

void MarkWhatTheDownloaderSays(ECHOES* pe, const char* pchLine, size_t cb, char* pszSaid,
                               bool fCut) {
  memcpy(pszSaid, pchLine, cb);
  pszSaid[cb] = '\0';
  bool fContinued = pe->fCutBefore != 0;
  pe->fCutBefore = fCut;
  SAIDLINE l = {pe, pszSaid, cb, fCut};
  size_t i = EndOfOpenEcho(pe, pszSaid, cb);
  Blank(&l, 0, i);
  if (pe->echo.kind) return;
  if (!fContinued && (BlankServerOutput(&l) || BlankNamedAtTheStart(&l, &i))) return;
  // Addresses and names first, then the server's phrases: each rule below
  // finds wget's own words only outside what an earlier one blanked.
  BlankAddressesAndNames(&l, i);
  if (BlankFtpArguments(&l) || BlankSavedName(&l) || BlankReasonPhrase(&l)) return;
  BlankErrorReason(&l);
}

void PassOverLine(ECHOES* pe, bool fCut) {
  pe->echo = OPENECHO{};
  pe->fCutBefore = fCut;
}
