// The command line on any argument vector: the input is split at zero bytes
// into the arguments after the program name. What must hold for every
// vector: the front end's options are taken out and the rest passed through
// in order, the pipe name fits its field, and the log holds exactly the lines
// the options and arguments give, with the value consumed after an argument
// that names a password masked and the passwords of URLs masked; nothing is
// out of bounds (ASan, UBSan).

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/runstate.h"
#include "fuzz/fuzzutil.h"
#include "tests/support/parseargs.h"

namespace {

const size_t kMaxArgs = 64;
std::string g_dir;

bool Has(const std::string& s, const char* psz) { return s.find(psz) != std::string::npos; }

void Reset() {
  memset(RUNSTATE.szPipeName, 0, sizeof RUNSTATE.szPipeName);
  RUNSTATE.fStatusPipe = 0;
  RUNSTATE.fOptAutoClose = 0;
  RUNSTATE.fOptNoAutoClose = 0;
  RUNSTATE.fOptContinue = 0;
  RUNSTATE.fOptInputFile = 0;
  RUNSTATE.fSkipUrlDialog = 0;
}

[[noreturn]] void Fail(const char* pszWhat, const std::string& want, const std::string& got) {
  fprintf(stderr, "cmdline_fuzz: %s\n  want: %s\n  got:  %s\n", pszWhat, want.c_str(), got.c_str());
  abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char szDir[] = "/tmp/cmdlinefuzzXXXXXX";
  if (!mkdtemp(szDir)) abort();
  g_dir = szDir;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args;
  std::string cur;
  for (size_t i = 0; i < size && args.size() < kMaxArgs; i++) {
    if (data[i] == 0) {
      args.push_back(cur);
      cur.clear();
    } else {
      cur += (char)data[i];
    }
  }
  if (args.size() < kMaxArgs && (size == 0 || data[size - 1] != 0)) args.push_back(cur);

  // What the walk over the arguments must give.
  std::string wantLog, wantName;
  std::vector<std::string> wantPassed, dirs;
  bool nameIsSecret = false;
  int fSkip = 0, fInput = 0, fAcl = 0, fAclNo = 0, fCont = 0, fPipe = 0;
  for (size_t i = 0; i < args.size(); i++) {
    const std::string& a = args[i];
    if (a.empty() || a[0] != '-') {
      // A URL or a name is never one of the program's options.
      fSkip = 1;
      wantPassed.push_back(a);
    } else if (Has(a, "-p")) {
      if (i + 1 < args.size()) {
        // The first 63 bytes, less a character they would halve.
        const std::string& name = args[++i];
        size_t n = std::min(name.size(), sizeof RUNSTATE.szPipeName - 1), lead = n;
        while (n < name.size() && lead > 0 && n - lead < 3 &&
               ((unsigned char)name[lead] & 0xc0) == 0x80)
          lead--;
        if (lead < n && (unsigned char)name[lead] >= 0xc0 && (unsigned char)name[lead] < 0xf8)
          n = lead;
        wantName = name.substr(0, n);
        nameIsSecret = Has(a, "pass");
        fPipe = 1;
      }
      wantLog += "in -p " + (nameIsSecret ? std::string("*password*") : wantName) + "\n";
    } else if (Has(a, "-d")) {
      wantLog += "in -d\n";
      if (i + 1 < args.size()) dirs.push_back(args[++i]);
    } else if (Has(a, "-acl")) {
      (Has(a, "-acl-") ? fAclNo : fAcl) = 1;
    } else if (Has(a, "-c")) {
      wantLog += "in -c\n";
      fCont = 1;
    } else {
      if (a.rfind("-i", 0) == 0) {
        wantLog += "in -i\n";
        fInput = fSkip = 1;
      }
      wantPassed.push_back(a);
    }
  }
  for (const std::string& a : wantPassed) wantLog += "\narg: " + MaskPasswords(a.c_str()) + "\n";

  if (chdir(g_dir.c_str()) != 0) abort();
  Reset();
  OpenLog();
  qmtest::ParseArgs(args);
  CloseLog();
  // "-d" may have moved us anywhere.
  if (chdir(g_dir.c_str()) != 0) abort();

  std::vector<std::string> passed;
  for (char** ppsz = RUNSTATE.apszUserArgs; ppsz && *ppsz; ppsz++) passed.emplace_back(*ppsz);
  for (char** ppsz = RUNSTATE.apszUserArgs; ppsz && *ppsz; ppsz++) free(*ppsz);
  free(RUNSTATE.apszUserArgs);
  RUNSTATE.apszUserArgs = nullptr;

  if (memchr(RUNSTATE.szPipeName, 0, sizeof RUNSTATE.szPipeName) == nullptr)
    Fail("the pipe name fills its field without its end", "", "");
  if (wantName != RUNSTATE.szPipeName) Fail("pipe name", wantName, RUNSTATE.szPipeName);
  if (passed != wantPassed) Fail("passed-through arguments differ", "", "");
  int flags[] = {RUNSTATE.fStatusPipe,  RUNSTATE.fOptAutoClose, RUNSTATE.fOptNoAutoClose,
                 RUNSTATE.fOptContinue, RUNSTATE.fOptInputFile, RUNSTATE.fSkipUrlDialog};
  int wantFlags[] = {fPipe, fAcl, fAclNo, fCont, fInput, fSkip};
  if (memcmp(flags, wantFlags, sizeof flags) != 0) Fail("flags differ", "", "");
  std::string log = ReadWholeFile(g_dir + "/quillmrk.log");
  // A "-d" whose directory cannot be entered also says so, with the reason
  // and the directory the download goes to instead (the refusals' own tests
  // hold its words); the other lines are as the walk gives them. The name
  // may hold line ends of its own.
  for (const std::string& dir : dirs) {
    const std::string head = "download directory refused: " + dir + " cannot be entered (";
    size_t at = log.find(head);
    if (at == std::string::npos) continue;
    size_t tail = log.find("): the download goes to ", at + head.size());
    size_t end = tail == std::string::npos ? std::string::npos : log.find('\n', tail);
    log.erase(at, end == std::string::npos ? std::string::npos : end + 1 - at);
  }
  if (log != wantLog) Fail("log", wantLog, log);
  return 0;
}
