#include "core/settings.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/log.h"
#include "core/runstate.h"

namespace {

const char kUserApp[] = "Tavrek";
const char kUserKey[] = "Directory";
const char kPrivateApp[] = "Quillmark";
const char kRuntimeKey[] = "runtimeSettings";
const char kExecKey[] = "execSettings";
const char kIniName[] = "/quillmrk.ini";

// The records as the profile holds them: 32-bit fields little-endian, the
// path's bytes as they stand, whatever the byte order of the machine.
void PutLong(unsigned char* p, int32_t v) {
  uint32_t u = (uint32_t)v;
  for (int i = 0; i < 4; i++) p[i] = (unsigned char)(u >> (8 * i));
}

int32_t GetLong(const unsigned char* p) {
  uint32_t u = 0;
  for (int i = 0; i < 4; i++) u |= (uint32_t)p[i] << (8 * i);
  return (int32_t)u;
}

void EncodeRuntime(const RUNTIMESETTINGS& r, unsigned char b[20]) {
  PutLong(b + 0, r.fAutoStart);
  PutLong(b + 4, r.secAutoStart);
  PutLong(b + 8, r.fAutoClose);
  PutLong(b + 12, r.fLargeWindow);
  PutLong(b + 16, r.fSavePath);
}

void DecodeRuntime(const unsigned char b[20], RUNTIMESETTINGS* r) {
  r->fAutoStart = GetLong(b + 0);
  r->secAutoStart = GetLong(b + 4);
  r->fAutoClose = GetLong(b + 8);
  r->fLargeWindow = GetLong(b + 12);
  r->fSavePath = GetLong(b + 16);
}

void EncodeExec(const EXECSETTINGS& e, unsigned char b[532]) {
  PutLong(b + 0, e.fUseWgetPath);
  memcpy(b + 4, e.szWgetPath, sizeof e.szWgetPath);
  PutLong(b + 528, e.fPassiveFtp);
}

void DecodeExec(const unsigned char b[532], EXECSETTINGS* e) {
  e->fUseWgetPath = GetLong(b + 0);
  memcpy(e->szWgetPath, b + 4, sizeof e->szWgetPath);
  // A stored path without its terminator must not run on into the next field.
  e->szWgetPath[sizeof e->szWgetPath - 1] = '\0';
  e->fPassiveFtp = GetLong(b + 528);
}

// Stored data shorter than the record replace only its first bytes; a key
// that is not there leaves the record as it is.
void QueryRuntime(HINI hini, RUNTIMESETTINGS* r) {
  unsigned char b[20];
  EncodeRuntime(*r, b);
  ULONG cb = sizeof b;
  if (PrfQueryProfileData(hini, kPrivateApp, kRuntimeKey, b, &cb)) DecodeRuntime(b, r);
}

void QueryExec(HINI hini, EXECSETTINGS* e) {
  unsigned char b[532];
  EncodeExec(*e, b);
  ULONG cb = sizeof b;
  if (PrfQueryProfileData(hini, kPrivateApp, kExecKey, b, &cb)) DecodeExec(b, e);
}

// Only an absolute directory can stand as the start directory: a recorded
// text that is empty or relative would put the profile somewhere else every
// run.
bool IsAbsoluteDir(const char* psz) { return psz[0] == '/'; }

void SettleStartDir() {
  char* szStartDir = RUNSTATE.szStartDir;
  char szCurrent[sizeof RUNSTATE.szStartDir];
  snprintf(szCurrent, sizeof szCurrent, "%s", szStartDir);
  ULONG cb = 0;
  PrfQueryProfileSize(HINI_USERPROFILE, kUserApp, kUserKey, &cb);
  if (cb != 0) {
    PrfQueryProfileString(HINI_USERPROFILE, kUserApp, kUserKey, "War wohl nix", szStartDir,
                          sizeof RUNSTATE.szStartDir);
    if (IsAbsoluteDir(szStartDir)) return;
    snprintf(szStartDir, sizeof RUNSTATE.szStartDir, "%s", szCurrent);
  }
  if (IsAbsoluteDir(szStartDir))
    PrfWriteProfileString(HINI_USERPROFILE, kUserApp, kUserKey, szStartDir);
}

}  // namespace

int FileExists(const char* pszPath) {
  FILE* f = PmOpenFile(pszPath, "r");
  if (!f) return 0;
  fclose(f);
  return 1;
}

HINI LoadSettings(HAB hab) {
  RUNTIMESETTINGS& rs = RUNSTATE.runtimeSettings;
  EXECSETTINGS& es = RUNSTATE.execSettings;
  SettleStartDir();

  HINI hini = NULLHANDLE;
  bool fNew = false;
  if (IsAbsoluteDir(RUNSTATE.szStartDir)) {
    snprintf(RUNSTATE.szIniFile, sizeof RUNSTATE.szIniFile, "%s%s", RUNSTATE.szStartDir, kIniName);
    if (!FileExists(RUNSTATE.szIniFile)) {
      rs.fAutoStart = 1;
      rs.secAutoStart = 10;
      rs.fAutoClose = 1;
      rs.fLargeWindow = 0;
      es.fUseWgetPath = 0;
      rs.fSavePath = 0;
      fNew = true;
    }
    hini = PrfOpenProfile(hab, RUNSTATE.szIniFile);
  }
  if (fNew) {
    StoreSettings(hini);
  } else if (hini) {
    QueryRuntime(hini, &rs);
    QueryExec(hini, &es);
  }
  // The next store writes this into the record.
  if (!es.fUseWgetPath) strcpy(es.szWgetPath, "wget.exe");
  return hini;
}

void StoreSettings(HINI hiniPrivate) {
  if (!hiniPrivate) return;
  unsigned char rb[20], eb[532];
  EncodeRuntime(RUNSTATE.runtimeSettings, rb);
  EncodeExec(RUNSTATE.execSettings, eb);
  BOOL fSaved = PrfWriteProfileData(hiniPrivate, kPrivateApp, kRuntimeKey, rb, sizeof rb);
  fSaved = PrfWriteProfileData(hiniPrivate, kPrivateApp, kExecKey, eb, sizeof eb) && fSaved;
  // A profile not saved says why, once for the same reason.
  static std::string s_said;
  char szWhy[512] = "";
  PmQueryProfileRefusal(hiniPrivate, szWhy, sizeof szWhy);
  if (!fSaved && szWhy[0] && s_said != szWhy) {
    SayRefusal("settings not saved", szWhy);
    s_said = szWhy;
  }
}
