/*
 * Keeps a small text record on disk for a download while it runs, so that a later run can list,
 * forget or resume it if it did not finish. BeginUnfinishedRecord claims and writes the record,
 * NoteUnfinishedFile adds the file name, and EndUnfinishedRecord deletes it or leaves it for
 * later. AnswerUnfinished and TakeUpUnfinished read the directory through LoadAll, which sorts and
 * numbers the records. A successful TakeUpUnfinished has to come before BeginUnfinishedRecord,
 * which then carries on with the record already claimed. The claim keeps two programs from using
 * one record, and g_recMx guards this run's own state.
 */
#include "core/unfinished.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>

#include "core/log.h"
#include "core/runstate.h"
#include "platform/pm.h"

namespace {

// Written as the first line and compared byte for byte when read, so a changed text here turns the
// records already on disk into broken ones.
const char kHeader[] = "quillmark unfinished download 1";
// A record is read with the limits of a profile: the whole file at most
// 4 MiB, a line at most 64 KiB.
const ULONG kcbMaxRecord = 4 * 1024 * 1024;
const size_t kcchMaxLine = 64 * 1024;
// Older than this, a record can no longer be taken up.
const int64_t ksecTooOld = 30 * 24 * 3600;

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Takes only what IsHex accepts. Setting bit 0x20 folds capitals to small letters: 'B' (0x42)
// becomes 'b' (0x62), which gives 11.
int HexValue(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// A value on one line: "%", control characters and bytes that are no UTF-8
// as %XX, so that the file is always a text.
std::string Escape(const std::string& s) {
  static const char kDigits[] = "0123456789ABCDEF";
  // Judged for the text as a whole: a single bad byte makes each byte from 0x80 up appear as %XX,
  // those of well-formed characters too. A newline becomes %0A, so a value cannot break into two
  // lines of the record.
  bool fUtf8 = PmIsUtf8(s.data(), s.size());
  std::string out;
  for (unsigned char c : s) {
    if (c == '%' || c < 0x20 || c == 0x7f || (c >= 0x80 && !fUtf8)) {
      out += '%';
      out += kDigits[c >> 4];
      out += kDigits[c & 15];
    } else {
      out += (char)c;
    }
  }
  return out;
}

bool Unescape(const char* pch, size_t cch, std::string* pOut) {
  pOut->clear();
  for (size_t i = 0; i < cch; i++) {
    if (pch[i] != '%') {
      *pOut += pch[i];
      continue;
    }
    // A "%" needs two hex digits behind it within the value, so "%4" at the end fails. The caller
    // must drop *pOut then, since it holds the part decoded so far.
    if (i + 2 >= cch || !IsHex(pch[i + 1]) || !IsHex(pch[i + 2])) return false;
    *pOut += (char)(HexValue(pch[i + 1]) * 16 + HexValue(pch[i + 2]));
    i += 2;
  }
  return true;
}

bool ParseNumber(const std::string& s, int64_t* pn) {
  // With 18 digits at most the result stays below 10^18, which an int64_t holds, so the loop needs
  // no overflow check. Signs and blanks are refused, and *pn is left alone on failure.
  if (s.empty() || s.size() > 18) return false;
  int64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  *pn = n;
  return true;
}

}  // namespace

// Optional fields are left out when empty or 0. ParseUnfinished starts from a blank record, so a
// missing line reads back as that same default. Arguments get a line each, and their order is the
// order in which they are passed on again.
std::string FormatUnfinished(const UNFINISHED& rec) {
  std::string out = kHeader;
  out += "\n";
  auto line = [&](const char* pszKey, const std::string& value) {
    out += pszKey;
    out += '=';
    out += Escape(value);
    out += '\n';
  };
  line("dir", rec.dir);
  line("started", std::to_string(rec.secStarted));
  line("pid", std::to_string(rec.pid));
  if (!rec.file.empty()) line("file", rec.file);
  if (rec.autoClose) line("autoclose", rec.autoClose > 0 ? "on" : "off");
  if (!rec.pipe.empty()) line("pipe", rec.pipe);
  for (const std::string& arg : rec.args) line("arg", arg);
  return out;
}

// On failure *pWhy holds a reason that can be shown to the user, and *pRec may be partly filled.
// On success *pWhy is not touched.
bool ParseUnfinished(const char* pch, size_t cb, UNFINISHED* pRec, std::string* pWhy) {
  *pRec = UNFINISHED();
  if (!PmIsUtf8(pch, cb)) {
    *pWhy = "not UTF-8 text";
    return false;
  }
  size_t pos = 0;
  bool fHeader = false, fDir = false, fStarted = false, fPid = false;
  while (pos < cb) {
    // The last line may lack its newline. It then ends at cb, and pos moves to cb + 1, which ends
    // the loop.
    const char* nl = static_cast<const char*>(memchr(pch + pos, '\n', cb - pos));
    size_t end = nl ? (size_t)(nl - pch) : cb;
    size_t cch = end - pos;
    const char* line = pch + pos;
    pos = end + 1;
    if (cch > kcchMaxLine) {
      *pWhy = "a line longer than 64 KiB";
      return false;
    }
    // Tested before blank lines are skipped, so the header has to be the very first line.
    if (!fHeader) {
      if (cch != strlen(kHeader) || memcmp(line, kHeader, cch) != 0) {
        *pWhy = "no record of an unfinished download";
        return false;
      }
      fHeader = true;
      continue;
    }
    if (cch == 0) continue;
    const char* eq = static_cast<const char*>(memchr(line, '=', cch));
    // The key ends at the first "=", so a value may hold more of them: "arg=--tries=3" gives the
    // key "arg" and the value "--tries=3". Without any "=", the key takes the whole line and the
    // test below fails before eq is used.
    std::string key(line, eq ? (size_t)(eq - line) : cch), value;
    if (!eq || !Unescape(eq + 1, cch - key.size() - 1, &value)) {
      *pWhy = "a line that is not key=value";
      return false;
    }
    int64_t n = 0;
    if (key == "dir") {
      pRec->dir = value;
      // A relative directory would mean something else in each run that reads the record, so it
      // counts as missing. When the key is repeated, the last line decides.
      fDir = !value.empty() && value[0] == '/';
    } else if (key == "started") {
      fStarted = ParseNumber(value, &pRec->secStarted);
    } else if (key == "pid") {
      // n stays 0 when the text is no number, so pid is then 0 and the record is refused below.
      // The upper limit keeps the value within a long of 32 bits.
      fPid = ParseNumber(value, &n) && n > 0 && n < (1 << 30);
      pRec->pid = (long)n;
    } else if (key == "file") {
      pRec->file = value;
    } else if (key == "autoclose") {
      pRec->autoClose = value == "on" ? 1 : value == "off" ? -1 : 0;
    } else if (key == "pipe") {
      pRec->pipe = value;
    } else if (key == "arg") {
      pRec->args.push_back(value);
    }
    // A key of a later version is left as it is.
  }
  // The first thing missing is the one reported. A wrong header has already returned above, so
  // fHeader can only be false here when there was no line at all.
  const char* pszMissing = !fHeader             ? "an empty file"
                           : !fDir              ? "no absolute directory"
                           : !fStarted          ? "no start time"
                           : !fPid              ? "no process id"
                           : pRec->args.empty() ? "no arguments"
                                                : nullptr;
  if (pszMissing) {
    *pWhy = pszMissing;
    return false;
  }
  return true;
}

// A relative XDG_STATE_HOME is passed over in favour of HOME. With HOME=/home/u alone the result
// is /home/u/.local/state/quillmark/unfinished; with neither usable it is an empty string, which
// callers must test for.
std::string UnfinishedDir() {
  const char* pszState = getenv("XDG_STATE_HOME");
  std::string base;
  if (pszState && pszState[0] == '/') {
    base = pszState;
  } else {
    const char* pszHome = getenv("HOME");
    if (!pszHome || pszHome[0] != '/') return std::string();
    base = std::string(pszHome) + "/.local/state";
  }
  return base + "/quillmark/unfinished";
}

namespace {

// The record directory when it may be used: a directory of the user's own
// that nobody else may enter (made so when fCreate and it is missing). Else
// empty, with the reason in *pWhy (empty when it is only missing).
std::string UsableDir(bool fCreate, std::string* pWhy) {
  pWhy->clear();
  std::string dir = UnfinishedDir();
  if (dir.empty()) {
    *pWhy = "neither XDG_STATE_HOME nor HOME names an absolute directory";
    return dir;
  }
  // The result is not looked at, because the check on the next line decides whether the directory
  // may be used, however it came to be there.
  if (fCreate) DosCreateDirPath(dir.c_str(), 0700);
  if (DosIsPrivateDir(dir.c_str())) return dir;
  int64_t cb = 0;
  if (fCreate || DosIsDirectory(dir.c_str()) || PmQueryFileSize(dir.c_str(), &cb))
    *pWhy = dir + " is not a directory of your own that only you may enter";
  return std::string();
}

// One entry of the record directory as the list shows it.
struct ENTRY {
  std::string name, path;
  bool fRecord = false;  // it parsed
  std::string why;       // !fRecord: why it is broken
  UNFINISHED rec;
  bool fHeld = false;  // a running program holds it
  std::string stale;   // why it can no longer be taken up, or empty
  int64_t key = 0;     // newest first
};

bool IsHiddenOrClaim(const char* pszName) {
  size_t cch = strlen(pszName);
  return pszName[0] == '.' || (cch > 5 && strcmp(pszName + cch - 5, ".lock") == 0);
}

// Called by PmListDir for a name in the directory; pv must be the std::vector<std::string> that
// collects them.
void AddName(PCSZ pszName, void* pv) {
  if (IsHiddenOrClaim(pszName)) return;
  static_cast<std::vector<std::string>*>(pv)->push_back(pszName);
}

// Reads the record at e->path into e.
void ReadEntry(ENTRY* e) {
  // 4 MiB is too much to put on a thread's stack without care, so the buffer lives on the heap and
  // is freed on return.
  std::unique_ptr<char[]> buf(new char[kcbMaxRecord]);
  ULONG cb = 0;
  APIRET rc = PmReadOwnFile(e->path.c_str(), buf.get(), kcbMaxRecord, &cb);
  e->fRecord = false;
  if (rc == ERROR_FILE_NOT_FOUND)
    e->why = "it is gone";
  else if (rc == ERROR_BUFFER_OVERFLOW)
    e->why = "larger than 4 MiB";
  else if (rc != NO_ERROR)
    e->why = "not a regular file of your own (a link, a FIFO or another user's)";
  else
    e->fRecord = ParseUnfinished(buf.get(), cb, &e->rec, &e->why);
}

// Finds out by trying: a claim that succeeds is given back at once. The answer may be out of date
// as soon as it is returned, so Forget and TakeUpUnfinished make their own claim before they act.
// Failures other than ERROR_PIPE_BUSY count as not held.
bool IsHeld(const std::string& path) {
  HFILE hf = -1;
  APIRET rc = PmClaimFile(path.c_str(), &hf);
  if (rc == NO_ERROR) PmReleaseClaim(path.c_str(), hf);
  return rc == ERROR_PIPE_BUSY;
}

std::vector<ENTRY> LoadEntries(const std::string& dir) {
  std::vector<std::string> names;
  PmListDir(dir.c_str(), AddName, &names);
  std::vector<ENTRY> entries;
  int64_t now = (int64_t)time(nullptr);
  for (const std::string& name : names) {
    ENTRY e;
    e.name = name;
    e.path = dir + "/" + name;
    ReadEntry(&e);
    e.fHeld = IsHeld(e.path);
    if (e.fRecord) {
      e.key = e.rec.secStarted;
      // One reason is enough, and a missing directory goes before age. A stale record is still
      // listed and can be forgotten, but not resumed.
      if (!DosIsDirectory(e.rec.dir.c_str()))
        e.stale = "its directory is gone";
      else if (now - e.rec.secStarted > ksecTooOld)
        e.stale = "older than 30 days";
    } else {
      // A broken record is placed by the start its name tells.
      e.key = strtoll(name.c_str(), nullptr, 10);
    }
    entries.push_back(std::move(e));
  }
  // The place in this order is the number the user types, so it must not depend on how the
  // directory is read. Names are unique within the directory and settle equal times. A broken
  // record named 1700000000-4242 sorts by 1700000000; one whose name starts with no number gets 0.
  // Numbers can shift between two commands when records come or go.
  std::sort(entries.begin(), entries.end(), [](const ENTRY& a, const ENTRY& b) {
    return a.key != b.key ? a.key > b.key : a.name > b.name;
  });
  return entries;
}

// Every record there is (none when the directory is missing); false, with a
// line on standard error, when the directory may not be used.
bool LoadAll(std::vector<ENTRY>* pEntries) {
  std::string why;
  std::string dir = UsableDir(false, &why);
  // An empty directory name with an empty reason means that nothing was ever recorded, which is no
  // error: the list stays empty and the result is true.
  if (dir.empty() && !why.empty()) {
    fprintf(stderr, "quillmark: the unfinished downloads cannot be read: %s\n", why.c_str());
    return false;
  }
  if (!dir.empty()) *pEntries = LoadEntries(dir);
  return true;
}

// A text as a terminal may show it: control characters, and every byte of
// a text that is no UTF-8 beyond ASCII, as \xNN.
std::string Shown(const std::string& s) {
  // Records may hold bytes that a terminal would obey; an escape character comes out as the four
  // characters \x1b. As in Escape, one malformed byte makes the bytes from 0x80 up appear as
  // numbers.
  bool fUtf8 = PmIsUtf8(s.data(), s.size());
  std::string out;
  char sz[8];
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7f || (c >= 0x80 && !fUtf8)) {
      snprintf(sz, sizeof sz, "\\x%02x", c);
      out += sz;
    } else {
      out += (char)c;
    }
  }
  return out;
}

// What the download fetches: its URLs and list files.
std::string Fetched(const UNFINISHED& rec) {
  std::string out;
  auto add = [&](const std::string& s) {
    if (!out.empty()) out += ' ';
    out += MaskPasswords(s.c_str());
  };
  for (size_t i = 0; i < rec.args.size(); i++) {
    const std::string& a = rec.args[i];
    if ((a == "-i" || a == "--input-file") && i + 1 < rec.args.size())
      add("list " + rec.args[++i]);
    else if (a.rfind("--input-file=", 0) == 0)
      add("list " + a.substr(13));
    else if (a.size() > 2 && a[0] == '-' && a[1] == 'i')
      add("list " + a.substr(2));
    else if (a.find("://") != std::string::npos)
      add(a);
  }
  // Without a scheme: what wget takes for URLs (and values of options).
  for (const std::string& a : rec.args)
    if (out.empty() && !a.empty() && a[0] != '-') add(a);
  return out.empty() ? std::string("(no URL)") : out;
}

std::string FileOnDisk(const UNFINISHED& rec) {
  if (rec.file.empty()) return "no file yet";
  // A relative name belongs to the directory of the download, not to the one in which the list is
  // asked for.
  std::string path = rec.file[0] == '/' ? rec.file : rec.dir + "/" + rec.file;
  int64_t cb = 0;
  if (!PmQueryFileSize(path.c_str(), &cb)) return rec.file + ", not on disk";
  return rec.file + ", " + std::to_string((long long)cb) + " bytes";
}

void PrintEntry(size_t n, const ENTRY& e) {
  if (!e.fRecord) {
    printf("%zu  broken record %s: %s; it is never run\n", n, Shown(e.name).c_str(), e.why.c_str());
    return;
  }
  char szTime[32];
  time_t t = (time_t)e.rec.secStarted;
  const struct tm* ptm = localtime(&t);
  // The parser lets through times of up to 18 digits, for which localtime can fail. The bare
  // number of seconds is shown then.
  if (!ptm || !strftime(szTime, sizeof szTime, "%Y-%m-%d %H:%M", ptm))
    snprintf(szTime, sizeof szTime, "%lld", (long long)e.rec.secStarted);
  std::string state =
      e.fHeld ? "running (process " + std::to_string(e.rec.pid) + ")" : std::string("not running");
  if (!e.stale.empty()) state += "; cannot be taken up: " + e.stale;
  printf("%zu  %s  %s  %s  %s  %s\n", n, szTime, Shown(e.rec.dir).c_str(),
         Shown(Fetched(e.rec)).c_str(), Shown(FileOnDisk(e.rec)).c_str(), state.c_str());
}

// Removes a record that no running program holds, with its claim.
bool Forget(const ENTRY& e) {
  // The claim comes first, so a record in use by a running program is not deleted under it.
  HFILE hf = -1;
  if (PmClaimFile(e.path.c_str(), &hf) != NO_ERROR) return false;
  // A file that has vanished in the meantime counts as forgotten; only a refused deletion makes
  // the result false.
  bool fGone = DosDelete(e.path.c_str()) != ERROR_ACCESS_DENIED;
  PmReleaseClaim(e.path.c_str(), hf);
  return fGone;
}

// Numbers shown to the user start at 1, so "0", "-1", an empty text and a null pointer are
// refused.
bool ParseIndex(const char* psz, size_t* pn) {
  int64_t n = 0;
  if (!ParseNumber(psz ? psz : "", &n) || n < 1) return false;
  *pn = (size_t)n;
  return true;
}

}  // namespace

// False means that the command line is not meant for this function and start-up goes on. True
// means that it was answered, with *pExit as the exit code; that is set to 1 first, so the early
// returns report failure.
bool AnswerUnfinished(int argc, char** argv, int* pExit) {
  if (argc < 2 || strcmp(argv[1], "--unfinished") != 0) return false;
  *pExit = 1;
  bool fForgetAll = argc == 3 && strcmp(argv[2], "--forget-all") == 0;
  size_t nForget = 0;
  bool fForget = argc == 4 && strcmp(argv[2], "--forget") == 0;
  if (!(argc == 2 || fForgetAll || (fForget && ParseIndex(argv[3], &nForget)))) {
    fprintf(stderr, "quillmark: --unfinished stands alone, or with --forget N or --forget-all\n");
    return true;
  }
  std::vector<ENTRY> entries;
  if (!LoadAll(&entries)) return true;
  if (argc == 2) {
    if (entries.empty()) printf("No unfinished downloads.\n");
    for (size_t i = 0; i < entries.size(); i++) PrintEntry(i + 1, entries[i]);
    *pExit = 0;
    return true;
  }
  if (fForget && nForget > entries.size()) {
    fprintf(stderr, "quillmark: there is no unfinished download %zu\n", nForget);
    return true;
  }
  int cKept = 0;
  // The list is loaded once and not changed here, so the numbers stay those the user saw even as
  // records disappear. With --forget-all a held record is passed over and the rest still go, but
  // the exit code becomes 1.
  for (size_t i = 0; i < entries.size(); i++) {
    if (fForget && i + 1 != nForget) continue;
    if (!Forget(entries[i])) {
      fprintf(stderr, "quillmark: unfinished download %zu is held by a running program\n", i + 1);
      cKept++;
      continue;
    }
    printf("Forgot unfinished download %zu.\n", i + 1);
  }
  *pExit = cKept ? 1 : 0;
  return true;
}

namespace {

// The run's record. Written by the main thread (BeginUnfinishedRecord,
// TakeUpUnfinished, EndUnfinishedRecord) and the parser thread
// (NoteUnfinishedFile); every field guarded by g_recMx.
std::mutex g_recMx;
bool g_fActive = false;      // g_recMx: this run holds a record
std::string g_recPath;       // g_recMx
HFILE g_hfClaim = -1;        // g_recMx
UNFINISHED g_rec;            // g_recMx
bool g_fFileNoted = false;   // g_recMx: the run has named its file
bool g_fSaveFailed = false;  // g_recMx: said once

void SayNotRecorded(const std::string& why) {
  PmWarning("the download is not recorded as unfinished: %s", why.c_str());
  LogPrintf("the download is not recorded as unfinished: %s\n", why.c_str());
}

// Caller holds g_recMx.
void SaveLocked() {
  // The record is written whole each time. After the first failure later ones stay silent, because
  // g_fSaveFailed is not reset; the download itself goes on either way.
  std::string text = FormatUnfinished(g_rec);
  if (PmSaveOwnFile(g_recPath.c_str(), text.data(), (ULONG)text.size(), 0600) == NO_ERROR ||
      g_fSaveFailed)
    return;
  g_fSaveFailed = true;
  SayNotRecorded(g_recPath + " cannot be written");
}

}  // namespace

// Returns false when the first argument is not --resume. Otherwise *pExit tells the two outcomes
// apart: 1 for a refusal already explained on standard error, -1 when the run should go on with
// the command line in *pArgs.
bool TakeUpUnfinished(int argc, char** argv, std::vector<std::string>* pArgs, int* pExit) {
  if (argc < 2 || strcmp(argv[1], "--resume") != 0) return false;
  *pExit = 1;
  size_t n = 0;
  if (argc > 3 || (argc == 3 && !ParseIndex(argv[2], &n))) {
    fprintf(stderr,
            "quillmark: --resume takes the number of an unfinished download, or none "
            "(quillmark --unfinished lists them)\n");
    return true;
  }
  std::vector<ENTRY> entries;
  if (!LoadAll(&entries)) return true;
  const ENTRY* pe = nullptr;
  if (n) {
    if (n > entries.size()) {
      fprintf(stderr, "quillmark: there is no unfinished download %zu\n", n);
      return true;
    }
    pe = &entries[n - 1];
  } else {
    bool fAnyHeld = false;
    // The list is sorted newest first, so the first record that is whole, not stale and not held
    // is the latest one that can be resumed. Held ones are only noted, to choose the right
    // message.
    for (const ENTRY& e : entries) {
      if (!e.fRecord || !e.stale.empty()) continue;
      if (!e.fHeld) {
        pe = &e;
        break;
      }
      fAnyHeld = true;
    }
    if (!pe) {
      fprintf(stderr, fAnyHeld
                          ? "quillmark: every unfinished download is held by a running program\n"
                          : "quillmark: there is no unfinished download to resume\n");
      return true;
    }
    // Turns the pointer back into the number used in the messages below. pe points into entries,
    // so the vector must not change while pe is in use.
    n = (size_t)(pe - entries.data()) + 1;
  }
  if (!pe->fRecord) {
    fprintf(stderr, "quillmark: unfinished download %zu is a broken record (%s); it is not run\n",
            n, pe->why.c_str());
    return true;
  }
  if (!pe->stale.empty()) {
    fprintf(stderr,
            "quillmark: unfinished download %zu cannot be taken up: %s (quillmark --unfinished "
            "--forget %zu removes it)\n",
            n, pe->stale.c_str(), n);
    return true;
  }
  // The claim, then the record as it is now (it may have changed before).
  HFILE hf = -1;
  // Another program may have taken the record since IsHeld looked. Once this succeeds the claim is
  // kept until EndUnfinishedRecord, except on the failure path below, which gives it back.
  APIRET rc = PmClaimFile(pe->path.c_str(), &hf);
  if (rc != NO_ERROR) {
    if (rc == ERROR_PIPE_BUSY)
      fprintf(stderr,
              "quillmark: unfinished download %zu is held by a running program (process %ld)\n", n,
              pe->rec.pid);
    else
      fprintf(stderr, "quillmark: unfinished download %zu cannot be claimed\n", n);
    return true;
  }
  ENTRY e = *pe;
  ReadEntry(&e);
  // Entering the directory makes relative names in the arguments mean what they meant in the first
  // run. It is also the final test that the directory still exists.
  if (!e.fRecord || DosSetCurrentDir(e.rec.dir.c_str()) != NO_ERROR) {
    PmReleaseClaim(e.path.c_str(), hf);
    fprintf(stderr, "quillmark: unfinished download %zu cannot be taken up: %s\n", n,
            e.fRecord ? "its directory cannot be entered" : e.why.c_str());
    return true;
  }
  {
    std::lock_guard<std::mutex> lock(g_recMx);
    g_fActive = true;
    g_recPath = e.path;
    g_hfClaim = hf;
    g_rec = e.rec;
  }
  pArgs->clear();
  pArgs->push_back(argv[0]);
  pArgs->push_back("-c");
  if (e.rec.autoClose) pArgs->push_back(e.rec.autoClose > 0 ? "-acl" : "-acl-");
  if (!e.rec.pipe.empty()) {
    pArgs->push_back("-p");
    pArgs->push_back(e.rec.pipe);
  }
  pArgs->insert(pArgs->end(), e.rec.args.begin(), e.rec.args.end());
  *pExit = -1;
  return true;
}

void BeginUnfinishedRecord(const char* pszDir) {
  if (!pszDir || !pszDir[0]) {
    SayNotRecorded("its directory has no name");
    return;
  }
  UNFINISHED rec;
  rec.dir = pszDir;
  rec.secStarted = (int64_t)time(nullptr);
  rec.pid = (long)DosQueryProcessId();
  // Three states in one number: 1 on, -1 off, 0 not given. If both options are set, on wins.
  rec.autoClose = RUNSTATE.fOptAutoClose ? 1 : RUNSTATE.fOptNoAutoClose ? -1 : 0;
  if (RUNSTATE.fStatusPipe) rec.pipe = RUNSTATE.szPipeName;
  for (char** ppsz = RUNSTATE.apszUserArgs; ppsz && *ppsz; ppsz++) rec.args.push_back(*ppsz);
  // What was entered in the dialog is not among the user's arguments, so it is added as if it had
  // been typed, with "-x" before the URL.
  if (RUNSTATE.fDialogUrl) {
    if (RUNSTATE.fDlgSavePath) rec.args.push_back("-x");
    rec.args.push_back(RUNSTATE.szDialogUrl);
  }
  std::lock_guard<std::mutex> lock(g_recMx);
  // Path and claim stay as TakeUpUnfinished set them, while start time and process id are those of
  // this run, so the 30 days count anew. The file name is carried over because this run has not
  // named its file yet.
  if (g_fActive) {
    // A download taken up: its record is this run's now.
    rec.file = g_rec.file;
    g_rec = rec;
    SaveLocked();
    return;
  }
  std::string why;
  std::string dir = UsableDir(true, &why);
  if (dir.empty()) {
    SayNotRecorded(why);
    return;
  }
  // For example 1700000000-4242. The process id keeps apart two runs that start within the same
  // second.
  std::string path =
      dir + "/" + std::to_string((long long)rec.secStarted) + "-" + std::to_string(rec.pid);
  HFILE hf = -1;
  if (PmClaimFile(path.c_str(), &hf) != NO_ERROR) {
    SayNotRecorded(path + " cannot be claimed");
    return;
  }
  // Set only once the claim is held. After any earlier return g_fActive stays false, and
  // NoteUnfinishedFile and EndUnfinishedRecord do nothing.
  g_fActive = true;
  g_recPath = path;
  g_hfClaim = hf;
  g_rec = rec;
  SaveLocked();
}

void NoteUnfinishedFile(const char* pszName) {
  std::lock_guard<std::mutex> lock(g_recMx);
  // The first name given in a run is the one recorded; later calls change nothing. A resumed
  // download that names the same file again needs no new write.
  if (!g_fActive || g_fFileNoted || !pszName || !pszName[0]) return;
  g_fFileNoted = true;
  if (g_rec.file == pszName) return;
  g_rec.file = pszName;
  SaveLocked();
}

void EndUnfinishedRecord(bool fFinished) {
  std::lock_guard<std::mutex> lock(g_recMx);
  if (!g_fActive) return;
  // Deleted while the claim is still held. The other way round, another program could claim the
  // record in between and resume a download that is already complete. An unfinished one keeps its
  // record and only gives up the claim.
  if (fFinished) DosDelete(g_recPath.c_str());
  PmReleaseClaim(g_recPath.c_str(), g_hfClaim);
  // Makes a second call harmless, and a late NoteUnfinishedFile cannot write the deleted record
  // back.
  g_fActive = false;
  g_hfClaim = -1;
}
