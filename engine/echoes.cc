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

}  // namespace

void MarkWhatTheDownloaderSays(ECHOES* pe, const char* pchLine, size_t cb, char* pszSaid,
                               bool fCut) {
  char* m = pszSaid;
  size_t n = cb;
  memcpy(m, pchLine, n);
  m[n] = '\0';
  bool fContinued = pe->fCutBefore != 0;
  pe->fCutBefore = fCut;
  auto blank = [&](size_t from, size_t to) {
    if (to > n) to = n;
    if (from < to) memset(m + from, ' ', to - from);
  };
  // An echo that runs to the end of the line: its continuation is an echo too.
  auto toEnd = [&](size_t from, unsigned char kind) {
    blank(from, n);
    if (fCut) pe->echo = OPENECHO{kind, 0, 0};
  };
  auto starts = [&](const char* psz) {
    size_t cch = strlen(psz);
    return n >= cch && memcmp(m, psz, cch) == 0 ? cch : 0;
  };

  size_t i = EndOfOpenEcho(pe, m, n);
  blank(0, i);
  if (pe->echo.kind) return;

  if (!fContinued) {
    // -S: an HTTP response, its status line and headers each on a line of
    // its own that starts with two blanks ("  HTTP/1.1 200 OK" first); FTP
    // commands sent ("--> USER ...") and the server's replies ("230 ...", a
    // "230-" reply up to its "230 " line).
    if (starts("  HTTP/")) pe->fHeaders = 1;
    if (pe->fHeaders && n >= 2 && m[0] == ' ' && m[1] == ' ') return toEnd(0, ECHO_REST);
    pe->fHeaders = 0;
    int code = ReplyCode(m, n);
    if (pe->ftpReply) {
      if (code == pe->ftpReply && m[3] == ' ') pe->ftpReply = 0;
      return toEnd(0, ECHO_REST);
    }
    if (code) {
      if (m[3] == '-') pe->ftpReply = code;
      return toEnd(0, ECHO_REST);
    }
    if (starts("--> ")) return toEnd(0, ECHO_REST);
    // The host named at the start of a resolving or connecting line, up to
    // the first "..." (to the line's end when there is none).
    size_t cch;
    if ((cch = starts("Resolving ")) || (cch = starts("Connecting to ")) ||
        (cch = starts("Reusing existing connection to "))) {
      size_t end = Find(m, n, cch, "...");
      if (end == n && fCut) pe->echo = OPENECHO{ECHO_HOST, 0, EndsInPartOf(m, n, "...")};
      blank(cch, end);
      i = end;
    } else if ((cch = starts("Location: "))) {
      // A redirect's target, as the server wrote it.
      size_t end = FindLast(m, n, " [following]");
      if (end == n) return toEnd(cch, ECHO_REST);
      blank(cch, end);
    } else if ((cch = starts("Logging in as "))) {
      size_t end = FindLast(m, n, " ... ");
      if (end == n) return toEnd(cch, ECHO_REST);
      blank(cch, end);
    } else if ((cch = starts("Removing "))) {
      return toEnd(cch, ECHO_REST);
    } else if ((cch = starts("Length: "))) {
      // The media type, last on the line.
      size_t from = Find(m, n, cch, " [");
      if (from < n) return toEnd(from, ECHO_REST);
    }
  }

  // Addresses and names first, then the server's phrases: each rule below
  // finds wget's own words only outside what an earlier one blanked.
  for (; i < n; i++) {
    if (i + 3 <= n && memcmp(m + i, "://", 3) == 0) {
      // An address: the whole word that holds it.
      size_t from = i, to = i + 3;
      while (from > 0 && !IsBlank(m[from - 1])) from--;
      while (to < n && !IsBlank(m[to])) to++;
      blank(from, to);
      if (to == n && fCut) pe->echo = OPENECHO{ECHO_WORD, 0, 0};
      i = to;
      continue;
    }
    // A name in typographic quotes, in '...' (both with backslash escapes)
    // or in the old style's `...'.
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
      blank(i, to);
      i = to - 1;
    } else if (fCut) {
      // Open at the cut: the rest of the name is in the next part.
      unsigned char kind = pszClose == kTypoClose ? ECHO_TYPOQUOTE : ECHO_QUOTE;
      pe->echo = OPENECHO{kind, (unsigned char)fEscaped,
                          fEscaped ? (unsigned char)0 : EndsInPartOf(m, n, pszClose)};
      blank(i, n);
      break;
    }
  }

  // The arguments of the FTP commands that name a directory or a file, last
  // on their line: "==> CWD (1) /dir ... done.", "==> RETR name ... ".
  static const char* const kFtpArgs[] = {"==> CWD ", "==> RETR ", "==> SIZE ", "==> LIST ",
                                         "==> MDTM "};
  for (const char* pszCommand : kFtpArgs) {
    size_t from = Find(m, n, 0, pszCommand);
    if (from == n) continue;
    from += strlen(pszCommand);
    size_t end = FindLast(m, n, " ... ");
    if (end <= from) return toEnd(from, ECHO_REST);
    blank(from, end);
    break;
  }
  // The name of a file saved, in a line of "-nv": ' -> "name" [1]'.
  size_t at = Find(m, n, 0, " -> \"");
  if (at < n) {
    size_t end = FindLast(m, n, "\"");
    if (end <= at + 4) return toEnd(at + 5, ECHO_REST);
    blank(at + 5, end);
  }
  // A status line's reason phrase ("... 200 OK, nothing refused").
  if ((at = Find(m, n, 0, "awaiting response... ")) < n) {
    size_t from = at + 21;
    if (n - from >= 4 && ReplyCode(m + from, n - from) && m[from + 3] == ' ')
      return toEnd(from + 4, ECHO_REST);
  }
  // The reason of an error status: "ERROR 404: Not Found.".
  for (at = Find(m, n, 0, "ERROR "); at < n; at = Find(m, n, at + 1, "ERROR ")) {
    size_t from = at + 6;
    while (from < n && m[from] >= '0' && m[from] <= '9') from++;
    if (from > at + 6 && from + 1 < n && m[from] == ':' && m[from + 1] == ' ')
      return toEnd(from + 2, ECHO_REST);
  }
}

void PassOverLine(ECHOES* pe, bool fCut) {
  pe->echo = OPENECHO{};
  pe->fCutBefore = fCut;
}
