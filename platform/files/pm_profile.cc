// pm_profile.cc: profiles: the user profile and private profile files, as the
// text container of pm_profile.h. Every call reads the file afresh; every
// write reads it, changes the one key and saves the whole file atomically (a
// temporary file in the same directory, flushed, then renamed over it), so a
// crash during a save leaves the old file whole, and the next run's first
// save removes the temporary file it left. A file is written back only from
// all it held and only when the user may write it; links at a profile's name
// are followed as PmOpenFile follows them, and a save through one replaces
// the file it points to.

#include "platform/files/pm_profile.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <unordered_map>

#include "platform/pm.h"
#include "platform/files/pm_files_internal.h"

namespace pm {

namespace {

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

bool DecodeHex(const char* pch, size_t cch, std::string* pBytes) {
  if (cch % 2) return false;
  pBytes->clear();
  pBytes->reserve(cch / 2);
  for (size_t i = 0; i < cch; i += 2) {
    if (!IsHexDigit(pch[i]) || !IsHexDigit(pch[i + 1])) return false;
    pBytes->push_back((char)(HexValue(pch[i]) * 16 + HexValue(pch[i + 1])));
  }
  return true;
}

const char kHexPrefix[] = "hex:";
const size_t kHexPrefixLen = 4;

bool StartsWithHexPrefix(const char* pch, size_t cch) {
  return cch >= kHexPrefixLen && memcmp(pch, kHexPrefix, kHexPrefixLen) == 0;
}

// A text value goes on a plain line when its bytes are a text with one
// terminator and the line reads back as the same bytes.
bool FitsPlainLine(const std::string& bytes) {
  if (bytes.empty() || bytes.back() != '\0') return false;
  size_t cch = bytes.size() - 1;
  if (StartsWithHexPrefix(bytes.data(), cch)) return false;
  for (size_t i = 0; i < cch; i++) {
    char c = bytes[i];
    if (c == '\0' || c == '\n' || c == '\r') return false;
  }
  return true;
}

// The parse's view of the image: where each application and key lies.
struct Index {
  std::unordered_map<std::string, size_t> apps;
  std::vector<std::unordered_map<std::string, size_t>> keys;  // per application
};

void ParseLine(const char* pch, size_t cch, ProfileImage& image, Index& index, long* pCurrent) {
  if (cch && pch[cch - 1] == '\r') cch--;
  if (cch == 0) return;
  if (pch[0] == '[') {
    *pCurrent = -1;
    if (cch < 3 || pch[cch - 1] != ']') return;
    std::string name(pch + 1, cch - 2);
    if (!IsProfileName(name)) return;
    auto it = index.apps.find(name);
    if (it == index.apps.end()) {
      it = index.apps.emplace(name, image.size()).first;
      image.push_back(ProfileApp{name, {}});
      index.keys.emplace_back();
    }
    *pCurrent = (long)it->second;
    return;
  }
  if (*pCurrent < 0) return;
  const char* eq = static_cast<const char*>(memchr(pch, '=', cch));
  if (!eq) return;
  std::string key(pch, (size_t)(eq - pch));
  if (!IsProfileName(key)) return;
  const char* pv = eq + 1;
  size_t cv = cch - (size_t)(pv - pch);
  ProfileKey k;
  k.name = key;
  if (StartsWithHexPrefix(pv, cv)) {
    if (!DecodeHex(pv + kHexPrefixLen, cv - kHexPrefixLen, &k.bytes)) return;
  } else {
    if (memchr(pv, '\0', cv)) return;
    k.bytes.assign(pv, cv);
    k.bytes.push_back('\0');
    k.fText = true;
  }
  ProfileApp& app = image[(size_t)*pCurrent];
  auto& keys = index.keys[(size_t)*pCurrent];
  auto it = keys.find(key);
  if (it != keys.end()) {
    app.keys[it->second] = std::move(k);
  } else {
    keys.emplace(key, app.keys.size());
    app.keys.push_back(std::move(k));
  }
}

}  // namespace

bool IsProfileName(const std::string& name) {
  if (name.empty() || name.size() > 255) return false;
  for (char c : name)
    if (c == '\0' || c == '\n' || c == '\r' || c == '=' || c == '[' || c == ']') return false;
  return true;
}

ProfileImage ParseProfileText(const char* pch, size_t cb) {
  ProfileImage image;
  Index index;
  long current = -1;
  if (!pch) return image;
  cb = std::min(cb, kProfileMaxFile);
  size_t pos = 0;
  while (pos < cb) {
    const char* nl = static_cast<const char*>(memchr(pch + pos, '\n', cb - pos));
    size_t end = nl ? (size_t)(nl - pch) : cb;
    // An overlong line is no line of a profile; neither is what follows it
    // up to its end.
    if (end - pos <= kProfileMaxLine) ParseLine(pch + pos, end - pos, image, index, &current);
    pos = end + 1;
  }
  return image;
}

std::string FormatProfileText(const ProfileImage& image) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const ProfileApp& app : image) {
    if (app.keys.empty()) continue;
    if (!out.empty()) out += '\n';
    out += '[';
    out += app.name;
    out += "]\n";
    for (const ProfileKey& k : app.keys) {
      out += k.name;
      out += '=';
      if (k.fText && FitsPlainLine(k.bytes)) {
        out.append(k.bytes, 0, k.bytes.size() - 1);
      } else {
        out += kHexPrefix;
        for (unsigned char c : k.bytes) {
          out += kDigits[c >> 4];
          out += kDigits[c & 15];
        }
      }
      out += '\n';
    }
  }
  return out;
}

const ProfileKey* FindProfileKey(const ProfileImage& image, const std::string& app,
                                 const std::string& key) {
  for (const ProfileApp& a : image) {
    if (a.name != app) continue;
    for (const ProfileKey& k : a.keys)
      if (k.name == key) return &k;
  }
  return nullptr;
}

void SetProfileKey(ProfileImage& image, const std::string& app, const std::string& key,
                   const std::string& bytes, bool fText) {
  ProfileApp* pa = nullptr;
  for (ProfileApp& a : image)
    if (a.name == app) pa = &a;
  if (!pa) {
    image.push_back(ProfileApp{app, {}});
    pa = &image.back();
  }
  for (ProfileKey& k : pa->keys) {
    if (k.name == key) {
      k.bytes = bytes;
      k.fText = fText;
      return;
    }
  }
  pa->keys.push_back(ProfileKey{key, bytes, fText});
}

void RemoveProfileKey(ProfileImage& image, const std::string& app, const std::string& key) {
  for (size_t i = 0; i < image.size(); i++) {
    auto& keys = image[i].keys;
    if (image[i].name != app) continue;
    for (size_t j = 0; j < keys.size(); j++) {
      if (keys[j].name == key) {
        keys.erase(keys.begin() + (long)j);
        break;
      }
    }
    if (keys.empty()) image.erase(image.begin() + (long)i);
    return;
  }
}

namespace {

std::mutex g_profileMx;                            // guards the table and every file access
std::unordered_map<HINI, std::string> g_profiles;  // g_profileMx: open private profiles
HINI g_nextProfile = 1;                            // g_profileMx

// ${XDG_CONFIG_HOME:-$HOME/.config}/quillmark/userprofile.ini; empty when
// neither names an absolute directory.
std::string UserProfilePath() {
  const char* xdg = getenv("XDG_CONFIG_HOME");
  std::string base;
  if (xdg && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = getenv("HOME");
    if (!home || home[0] != '/') return std::string();
    base = std::string(home) + "/.config";
  }
  return base + "/quillmark/userprofile.ini";
}

// The file of a profile handle, or empty. Caller holds g_profileMx.
std::string PathOfLocked(HINI hini) {
  if (hini == HINI_USERPROFILE) return UserProfilePath();
  auto it = g_profiles.find(hini);
  return it == g_profiles.end() ? std::string() : it->second;
}

// A profile file as a read found it.
struct ProfileFile {
  enum State { kMissing, kRead, kUnusable } state = kUnusable;
  std::string path;        // the file itself, at the end of the links that may be followed
  ProfileImage image;      // kRead: what it holds
  mode_t mode = 0;         // kRead: its mode
  bool fMayWrite = false;  // kRead: the user may write it
};

// Reads the open file fd (st: its status) to its end, which must lie within
// cbMax bytes (the file may have grown since it was looked at): false when
// it does not, or when a read fails.
bool ReadToEnd(int fd, const struct stat& st, size_t cbMax, std::string* pText) {
  std::string& text = *pText;
  text.clear();
  if (st.st_size > (off_t)cbMax) return false;
  size_t got = 0;
  text.resize((size_t)st.st_size + 1);
  for (;;) {
    if (got == text.size()) {
      if (got > cbMax) return false;
      text.resize(std::min(text.size() * 2, cbMax + 1));
    }
    ssize_t n = read(fd, &text[got], text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    got += (size_t)n;
  }
  text.resize(got);
  return true;
}

// Reads a profile file (OpenRegular: without waiting, only a regular file,
// through no planted link), whole or not at all: one larger than
// kProfileMaxFile cannot be used, for reading or for writing.
ProfileFile ReadProfileFile(const std::string& name) {
  ProfileFile pf;
  if (!FollowOwnLinks(name, &pf.path)) return pf;
  struct stat st;
  int fd = OpenRegular(pf.path, O_RDONLY, &st);
  if (fd < 0) {
    if (errno == ENOENT) pf.state = ProfileFile::kMissing;
    return pf;
  }
  std::string text;
  if (ReadToEnd(fd, st, kProfileMaxFile, &text)) {
    pf.state = ProfileFile::kRead;
    pf.image = ParseProfileText(text.data(), text.size());
    pf.mode = st.st_mode & 07777;
    pf.fMayWrite = MayWrite(pf.path, st);
  }
  close(fd);
  return pf;
}

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += (size_t)n;
  }
  return true;
}

void SplitPath(const std::string& path, std::string* pDir, std::string* pBase) {
  size_t slash = path.rfind('/');
  *pDir = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
  *pBase = slash == std::string::npos ? path : path.substr(slash + 1);
}

// A save writes ".NAME.XXXXXX" beside the file and holds a lock on it until
// the rename; a save that was killed leaves it behind.
const size_t kcchTempSuffix = 6;

bool IsTempOf(const std::string& entry, const std::string& base) {
  return entry.size() == base.size() + 2 + kcchTempSuffix && entry[0] == '.' &&
         entry.compare(1, base.size(), base) == 0 && entry[base.size() + 1] == '.';
}

// Removes what saves of earlier runs left beside path: temporary files of the
// user's own that no save holds any more. Caller holds g_profileMx.
void RemoveLeftOversLocked(const std::string& path) {
  static std::set<std::string> s_done;  // g_profileMx: once per file and run
  if (!s_done.insert(path).second) return;
  std::string dir, base;
  SplitPath(path, &dir, &base);
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (struct dirent* e = readdir(d)) {
    if (!IsTempOf(e->d_name, base)) continue;
    std::string tmp = dir + "/" + e->d_name;
    int fd = open(tmp.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st, stNow;
    // Held by a save that runs: its lock says so.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
        flock(fd, LOCK_EX | LOCK_NB) == 0 && lstat(tmp.c_str(), &stNow) == 0 &&
        stNow.st_dev == st.st_dev && stNow.st_ino == st.st_ino)
      unlink(tmp.c_str());
    close(fd);
  }
  closedir(d);
}

// A new temporary file beside path, made as fopen makes a file (0666 less the
// umask) and locked; -1 when none can be made.
int CreateTempFile(const std::string& dir, const std::string& base, std::string* pTmp) {
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device rd;
  for (int attempt = 0; attempt < 100; attempt++) {
    std::string tmp = dir + "/." + base + ".";
    for (size_t i = 0; i < kcchTempSuffix; i++) tmp += kChars[rd() % (sizeof kChars - 1)];
    int fd = open(tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    // Locked before anything is written; a left-over sweep of another run
    // that took it in between has removed it: then another name.
    struct stat st, stNow;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &st) == 0 &&
        lstat(tmp.c_str(), &stNow) == 0 && stNow.st_dev == st.st_dev && stNow.st_ino == st.st_ino) {
      *pTmp = tmp;
      return fd;
    }
    close(fd);
  }
  return -1;
}

// Replaces the file with the text: a temporary file beside it, flushed to the
// disk, then renamed over it. The old file stays whole until the rename. A
// file that was there keeps its mode (pMode); a new one gets what fopen gives.
bool SaveFileAtomically(const std::string& path, const std::string& text, const mode_t* pMode) {
  std::string dir, base, tmp;
  SplitPath(path, &dir, &base);
  int fd = CreateTempFile(dir, base, &tmp);
  if (fd < 0) return false;
  bool ok = (!pMode || fchmod(fd, *pMode) == 0) && WriteAll(fd, text) && fsync(fd) == 0;
  ok = ok && rename(tmp.c_str(), path.c_str()) == 0;
  int err = errno;
  if (!ok) unlink(tmp.c_str());
  close(fd);
  errno = err;  // why it was not saved
  return ok;
}

// Reads the profile, lets change() edit it and saves it, whether or not the
// change left it as it was. A profile is never written back from less than it
// holds: one that cannot be read whole (too large, unreadable, no regular
// file, behind a planted link) or that the user may not write stays as it is,
// and the change is lost.
std::map<HINI, std::string>
    g_refusals;  // g_profileMx: why the last change of a profile was not saved

template <class F>
BOOL ChangeProfile(HINI hini, F change) {
  std::lock_guard<std::mutex> lock(g_profileMx);
  std::string& why = g_refusals[hini];
  why.clear();
  std::string name = PathOfLocked(hini);
  if (name.empty()) return FALSE;
  ProfileFile pf = ReadProfileFile(name);
  if (pf.state == ProfileFile::kUnusable) {
    why = name + " cannot be read whole (too large, unreadable or no regular file of its own)";
    return FALSE;
  }
  if (pf.state == ProfileFile::kRead && !pf.fMayWrite) {
    why = name + " is protected: it may not be written";
    return FALSE;
  }
  change(pf.image);
  if (hini == HINI_USERPROFILE) {
    std::string dir = name.substr(0, name.rfind('/'));
    if (DosCreateDirPath(dir.c_str(), 0700) != NO_ERROR) {
      why = dir + " cannot be made";
      return FALSE;
    }
  }
  RemoveLeftOversLocked(pf.path);
  if (SaveFileAtomically(pf.path, FormatProfileText(pf.image),
                         pf.state == ProfileFile::kRead ? &pf.mode : nullptr))
    return TRUE;
  why = pf.path + " cannot be saved: " + strerror(errno);
  return FALSE;
}

// A copy of app/key, or false when the profile or the key is not there.
bool QueryKey(HINI hini, PCSZ pszApp, PCSZ pszKey, std::string* pBytes) {
  if (!pszApp || !pszKey) return false;
  std::lock_guard<std::mutex> lock(g_profileMx);
  std::string path = PathOfLocked(hini);
  if (path.empty()) return false;
  ProfileImage image = ReadProfileFile(path).image;
  const ProfileKey* k = FindProfileKey(image, pszApp, pszKey);
  if (!k) return false;
  *pBytes = k->bytes;
  return true;
}

BOOL WriteKey(HINI hini, PCSZ pszApp, PCSZ pszKey, const std::string* pBytes, bool fText) {
  if (!pszApp || !IsProfileName(pszApp) || (pszKey && !IsProfileName(pszKey))) return FALSE;
  return ChangeProfile(hini, [&](ProfileImage& image) {
    if (!pszKey) {
      for (size_t i = 0; i < image.size(); i++)
        if (image[i].name == pszApp) image.erase(image.begin() + (long)i--);
    } else if (!pBytes) {
      RemoveProfileKey(image, pszApp, pszKey);
    } else {
      SetProfileKey(image, pszApp, pszKey, *pBytes, fText);
    }
  });
}

}  // namespace

}  // namespace pm

using namespace pm;

HINI PrfOpenProfile(HAB, PCSZ pszFileName) {
  if (!pszFileName || !pszFileName[0]) return NULLHANDLE;
  // Opening creates the file when it is missing (as fopen would make it); a
  // file that is there is left as it is. Only a regular file, reached
  // through no planted link, is a profile.
  int fd = OpenRegular(pszFileName, O_RDONLY | O_CREAT, nullptr);
  if (fd < 0) return NULLHANDLE;
  close(fd);
  // The name is kept (absolute) and its links are followed afresh at every
  // access.
  std::string path = pszFileName;
  if (path[0] != '/') {
    char szCwd[PATH_MAX];
    if (getcwd(szCwd, sizeof szCwd)) path = std::string(szCwd) + "/" + path;
  }
  std::lock_guard<std::mutex> lock(g_profileMx);
  HINI hini = g_nextProfile++;
  g_profiles[hini] = path;
  return hini;
}

BOOL PrfCloseProfile(HINI hini) {
  std::lock_guard<std::mutex> lock(g_profileMx);
  return g_profiles.erase(hini) ? TRUE : FALSE;
}

BOOL PrfQueryProfileSize(HINI hini, PCSZ pszApp, PCSZ pszKey, ULONG* pcb) {
  std::string bytes;
  bool found = QueryKey(hini, pszApp, pszKey, &bytes);
  if (pcb) *pcb = found ? (ULONG)bytes.size() : 0;
  return found ? TRUE : FALSE;
}

ULONG PrfQueryProfileString(HINI hini, PCSZ pszApp, PCSZ pszKey, PCSZ pszDefault, void* pBuffer,
                            ULONG cbBuffer) {
  char* out = static_cast<char*>(pBuffer);
  if (!out || !cbBuffer) return 0;
  std::string bytes;
  if (!QueryKey(hini, pszApp, pszKey, &bytes)) {
    if (!pszDefault) {
      out[0] = '\0';
      return 0;
    }
    bytes.assign(pszDefault);
  }
  // The text up to its first zero, cut to the buffer, always terminated.
  return (ULONG)PmCopyText(out, cbBuffer, bytes.c_str()) + 1;
}

BOOL PrfWriteProfileString(HINI hini, PCSZ pszApp, PCSZ pszKey, PCSZ pszData) {
  if (!pszData) return WriteKey(hini, pszApp, pszKey, nullptr, true);
  std::string bytes(pszData, strlen(pszData) + 1);
  return WriteKey(hini, pszApp, pszKey, &bytes, true);
}

BOOL PrfQueryProfileData(HINI hini, PCSZ pszApp, PCSZ pszKey, void* pBuffer, ULONG* pcbBuffer) {
  if (!pcbBuffer) return FALSE;
  std::string bytes;
  if (!QueryKey(hini, pszApp, pszKey, &bytes)) {
    *pcbBuffer = 0;
    return FALSE;
  }
  // Only as many bytes as are stored: a shorter value leaves the rest of the
  // buffer as it was.
  ULONG cb = (ULONG)std::min<size_t>(bytes.size(), *pcbBuffer);
  if (pBuffer && cb) memcpy(pBuffer, bytes.data(), cb);
  *pcbBuffer = cb;
  return TRUE;
}

BOOL PrfWriteProfileData(HINI hini, PCSZ pszApp, PCSZ pszKey, const void* pData, ULONG cbData) {
  if (!pData) return WriteKey(hini, pszApp, pszKey, nullptr, false);
  std::string bytes(static_cast<const char*>(pData), cbData);
  return WriteKey(hini, pszApp, pszKey, &bytes, false);
}

void PmQueryProfileRefusal(HINI hini, char* pszWhy, ULONG cbWhy) {
  std::lock_guard<std::mutex> lock(g_profileMx);
  auto it = g_refusals.find(hini);
  PmCopyText(pszWhy, cbWhy, it == g_refusals.end() ? "" : it->second.c_str());
}

APIRET PmReadOwnFile(PCSZ pszPath, char* pBuffer, ULONG cbBuffer, ULONG* pcbRead) {
  *pcbRead = 0;
  struct stat st;
  if (lstat(pszPath, &st) != 0) return errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;
  // No link at the name at all, and nobody else's file.
  if (!S_ISREG(st.st_mode) || st.st_uid != geteuid()) return ERROR_ACCESS_DENIED;
  if (st.st_size > (off_t)cbBuffer) return ERROR_BUFFER_OVERFLOW;
  struct stat stOpen;
  int fd = OpenRegular(pszPath, O_RDONLY, &stOpen);
  if (fd < 0) return errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;
  // The file looked at is the file opened.
  std::string text;
  APIRET rc = ERROR_ACCESS_DENIED;
  if (stOpen.st_dev == st.st_dev && stOpen.st_ino == st.st_ino)
    rc = ReadToEnd(fd, stOpen, cbBuffer, &text) ? NO_ERROR : ERROR_BUFFER_OVERFLOW;
  close(fd);
  if (rc != NO_ERROR) return rc;
  memcpy(pBuffer, text.data(), text.size());
  *pcbRead = (ULONG)text.size();
  return NO_ERROR;
}

APIRET PmSaveOwnFile(PCSZ pszPath, const void* pData, ULONG cb, ULONG mode) {
  std::lock_guard<std::mutex> lock(g_profileMx);
  RemoveLeftOversLocked(pszPath);
  mode_t m = (mode_t)mode;
  return SaveFileAtomically(pszPath, std::string(static_cast<const char*>(pData), cb), &m)
             ? NO_ERROR
             : ERROR_ACCESS_DENIED;
}
