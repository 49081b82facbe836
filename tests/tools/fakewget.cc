// fakewget: stands in for the downloader in tests.
//
// Appends to the file named by FAKEWGET_RECORD (when set) one block per run:
//   start
//   pid <pid>
//   pgid <process group>
//   cwd <current directory>
//   arg <i> <text>                    one line per argument, argv[0] first
//   env <NAME>=<value> | unset <NAME> for LC_ALL, LC_CTYPE, LC_MESSAGES, LC_NUMERIC, LANGUAGE
//   child <pid>                       when FAKEWGET_CHILD=1 started a grandchild
//   ready
// Texts escape "\" as "\\" and a line feed as "\n". Then it copies the file
// named by FAKEWGET_TRANSCRIPT to its standard error byte for byte (with
// FAKEWGET_DELAY_MS, one line at a time with that pause before each line) and
// exits with FAKEWGET_EXIT (default 0). With FAKEWGET_HANG=1 it sleeps instead
// until it is killed; an interrupt signal then only adds "signal INT" to the
// record. A hanging fake (and its grandchild) gives up by itself after
// FAKEWGET_HANG_LIMIT seconds (default 300), so a failed test leaves nothing
// behind for long. With FAKEWGET_FLOOD=1 it then writes, as fast as it can
// until it is killed (or that limit), blocks of 64 KiB without a line end:
// the bytes FloodByte(0), FloodByte(1), ... (printable, a period of 89).

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <string>

namespace {

int g_recordFd = -1;

void WriteAll(int fd, const char* p, size_t cb) {
  while (cb > 0) {
    ssize_t n = write(fd, p, cb);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += n;
    cb -= (size_t)n;
  }
}

std::string Escape(const char* psz) {
  std::string s;
  for (; *psz; psz++) {
    if (*psz == '\\')
      s += "\\\\";
    else if (*psz == '\n')
      s += "\\n";
    else
      s += *psz;
  }
  return s;
}

void Record(const std::string& line) {
  if (g_recordFd < 0) return;
  std::string s = line + "\n";
  WriteAll(g_recordFd, s.data(), s.size());
}

extern "C" void OnInterrupt(int) {
  static const char kLine[] = "signal INT\n";
  if (g_recordFd >= 0) {
    ssize_t n = write(g_recordFd, kLine, sizeof kLine - 1);
    (void)n;
  }
}

long EnvNumber(const char* pszName, long lDefault) {
  const char* psz = getenv(pszName);
  if (!psz || !*psz) return lDefault;
  return strtol(psz, nullptr, 10);
}

void SleepMs(long ms) {
  struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

[[noreturn]] void Hang() {
  for (;;) pause();
}

void ReplayTranscript(const char* pszPath, long msDelay) {
  int fd = open(pszPath, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    fprintf(stderr, "fakewget: cannot open transcript %s\n", pszPath);
    return;
  }
  std::string data;
  char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) data.append(buf, (size_t)n);
  close(fd);
  if (msDelay <= 0) {
    WriteAll(2, data.data(), data.size());
    return;
  }
  size_t from = 0;
  while (from < data.size()) {
    size_t lf = data.find('\n', from);
    size_t to = lf == std::string::npos ? data.size() : lf + 1;
    SleepMs(msDelay);
    WriteAll(2, data.data() + from, to - from);
    from = to;
  }
}

char FloodByte(size_t i) { return (char)('!' + i % 89); }

[[noreturn]] void Flood() {
  std::string block(65536, ' ');
  size_t i = 0;
  for (;;) {
    for (char& c : block) c = FloodByte(i++);
    WriteAll(2, block.data(), block.size());
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool fHang = getenv("FAKEWGET_HANG") && strcmp(getenv("FAKEWGET_HANG"), "1") == 0;
  long secLimit = EnvNumber("FAKEWGET_HANG_LIMIT", 300);

  const char* pszRecord = getenv("FAKEWGET_RECORD");
  if (pszRecord && *pszRecord)
    g_recordFd = open(pszRecord, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);

  if (fHang) {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnInterrupt;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
  }

  Record("start");
  Record("pid " + std::to_string(getpid()));
  Record("pgid " + std::to_string(getpgrp()));
  char szCwd[4096];
  Record(std::string("cwd ") + (getcwd(szCwd, sizeof szCwd) ? Escape(szCwd) : std::string()));
  for (int i = 0; i < argc; i++) Record("arg " + std::to_string(i) + " " + Escape(argv[i]));
  for (const char* pszName : {"LC_ALL", "LC_CTYPE", "LC_MESSAGES", "LC_NUMERIC", "LANGUAGE"}) {
    const char* pszValue = getenv(pszName);
    if (pszValue)
      Record(std::string("env ") + pszName + "=" + Escape(pszValue));
    else
      Record(std::string("unset ") + pszName);
  }

  const char* pszChild = getenv("FAKEWGET_CHILD");
  if (pszChild && strcmp(pszChild, "1") == 0) {
    pid_t pid = fork();
    if (pid == 0) {
      // The grandchild stays in the fake's process group and only sleeps.
      signal(SIGINT, SIG_DFL);
      if (g_recordFd >= 0) close(g_recordFd);
      alarm((unsigned)secLimit);
      Hang();
    }
    if (pid > 0) Record("child " + std::to_string(pid));
  }
  Record("ready");

  const char* pszTranscript = getenv("FAKEWGET_TRANSCRIPT");
  if (pszTranscript && *pszTranscript)
    ReplayTranscript(pszTranscript, EnvNumber("FAKEWGET_DELAY_MS", 0));

  if (getenv("FAKEWGET_FLOOD") && strcmp(getenv("FAKEWGET_FLOOD"), "1") == 0) {
    alarm((unsigned)secLimit);
    Flood();
  }
  if (fHang) {
    alarm((unsigned)secLimit);
    Hang();
  }
  return (int)EnvNumber("FAKEWGET_EXIT", 0);
}
