// quillmark-watch: follows a running Quillmark through its status pipe.
//
//   quillmark-watch [--json] [--timeout SECONDS] NAME
//   quillmark-watch --bus [--json] [--timeout SECONDS] [NAME|PID]
//   quillmark-watch --bus --list
//   quillmark-watch --help | --version
//
// Connects to the status pipe that "quillmark -p NAME" serves (waiting for it
// to appear, at most SECONDS when --timeout is given), prints one line per
// event and ends with status 0 when the pipe closes after at least one event.
// Status 1: the pipe did not appear in time, could not be read, or closed
// before its first event; status 2: a usage error. A NAME longer than the
// program keeps is cut as the program cuts it.
//
// Plain lines are the event's name, a blank and its text as sent, for
// example "URL http://host/file" or "LENGTH  1,234"; control characters in
// the text show as "?", so that every event stays one line. With --json each
// line is {"code":11,"event":"URL","text":"..."} ("event" is null for a code
// it does not know). Well-formed UTF-8 in the text goes out as it is; every
// byte that is not part of well-formed UTF-8 becomes \u00XX with XX its value
// (it reads as the Latin-1 character of that byte), so the line is always
// valid JSON.
//
// With --bus it follows the program over the session bus instead
// (watch/buswatch.h): the state first, as the events it would have missed,
// then every event, in the same forms.
//
// A separate tool: it uses POSIX directly (and Qt D-Bus for --bus) and takes
// only the pipe's name and path rules, the bus names, the formats of sizes and
// times and the rule for UTF-8 from the program and its platform layer.

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "core/ids.h"
#include "core/version.h"
#include "platform/pm.h"
#include "report/eventtable.h"
#include "report/pipename.h"
#include "watch/buswatch.h"

namespace {

const char kUsage[] =
    "usage: quillmark-watch [--json] [--timeout SECONDS] NAME\n"
    "       quillmark-watch --bus [--json] [--timeout SECONDS] [NAME|PID]\n"
    "       quillmark-watch --bus --list\n";

int Usage(const char* pszProblem) {
  fprintf(stderr, "quillmark-watch: %s\n%s", pszProblem, kUsage);
  return 2;
}

double NowSeconds() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

std::string JsonString(const unsigned char* p, size_t n) {
  std::string out = "\"";
  char szEscape[8];
  for (size_t i = 0; i < n;) {
    unsigned char c = p[i];
    size_t len = PmUtf8SequenceLength(p + i, n - i);
    if (len > 1) {
      out.append((const char*)p + i, len);
      i += len;
      continue;
    }
    i++;
    if (c == '"') {
      out += "\\\"";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || len == 0) {
      snprintf(szEscape, sizeof szEscape, "\\u%04x", c);
      out += szEscape;
    } else {
      out += (char)c;
    }
  }
  return out + "\"";
}

// One message: the code byte, the text, the NUL.
void PrintEvent(const unsigned char* pb, size_t cb, bool fJson) {
  int code = pb[0];
  const unsigned char* pText = pb + 1;
  size_t cchText = cb - 1;
  if (cchText > 0 && pText[cchText - 1] == '\0') cchText--;
  const char* pszName = EventNameOfCode(code);
  std::string line;
  if (fJson) {
    line = "{\"code\":" + std::to_string(code) + ",\"event\":";
    line += pszName ? "\"" + std::string(pszName) + "\"" : "null";
    line += ",\"text\":" + JsonString(pText, cchText) + "}\n";
  } else {
    line = pszName ? pszName : std::to_string(code);
    line += ' ';
    for (size_t i = 0; i < cchText; i++)
      line += pText[i] < 0x20 || pText[i] == 0x7f ? '?' : (char)pText[i];
    line += '\n';
  }
  fwrite(line.data(), 1, line.size(), stdout);
  fflush(stdout);
}

// What the command line asks for.
struct WATCHARGS {
  bool fJson = false;
  bool fBus = false;                // over the session bus
  bool fList = false;               // only list the downloads on the bus
  double secTimeout = -1;           // below 0: wait for the pipe as long as it takes
  const char* pszName = nullptr;    // as given
  char szPipe[CCHSTATUSPIPE] = {};  // the pipe's name, cut as the program cuts it
};

// Reads the command line into *pArgs. -1 when the watch goes on; otherwise
// the exit status: 0 after --help or --version, 2 after a usage error, which
// it has told.
int ParseArguments(int argc, char** argv, WATCHARGS* pArgs) {
  bool fOptions = true;
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    if (fOptions && arg == "--") {
      fOptions = false;
    } else if (fOptions && (arg == "--help" || arg == "-h")) {
      printf("%s", kUsage);
      return 0;
    } else if (fOptions && arg == "--version") {
      printf("quillmark-watch (" QUILLMARK_NAME ") " QUILLMARK_VERSION "\n");
      return 0;
    } else if (fOptions && arg == "--json") {
      pArgs->fJson = true;
    } else if (fOptions && arg == "--bus") {
      pArgs->fBus = true;
    } else if (fOptions && arg == "--list") {
      pArgs->fList = true;
    } else if (fOptions && (arg == "--timeout" || arg.rfind("--timeout=", 0) == 0)) {
      std::string value;
      if (arg == "--timeout") {
        if (i + 1 >= argc) return Usage("--timeout needs a number of seconds");
        value = argv[++i];
      } else {
        value = arg.substr(10);
      }
      char* pszEnd = nullptr;
      errno = 0;
      double secTimeout = strtod(value.c_str(), &pszEnd);
      if (value.empty() || *pszEnd || errno || !(secTimeout >= 0) || secTimeout > 1e9)
        return Usage(("not a number of seconds: " + value).c_str());
      pArgs->secTimeout = secTimeout;
    } else if (fOptions && arg.size() > 1 && arg[0] == '-') {
      return Usage(("unknown option: " + arg).c_str());
    } else if (pArgs->pszName) {
      return Usage("only one NAME may be given");
    } else {
      pArgs->pszName = argv[i];
    }
  }
  if (pArgs->fList && !pArgs->fBus)
    return Usage("--list lists the downloads on the bus: --bus --list");
  if (pArgs->fList && pArgs->pszName) return Usage("--list takes no NAME");
  // On the bus a NAME is optional: the only download that runs.
  if (pArgs->fBus) return -1;
  if (!pArgs->pszName) return Usage("NAME is missing");
  // The program's own rule: a long NAME is cut as the program cuts it, so that
  // the same NAME finds the same pipe.
  if (!QueryStatusPipeName(pArgs->pszName, pArgs->szPipe, sizeof pArgs->szPipe))
    return Usage(("not a pipe name: " + std::string(pArgs->pszName)).c_str());
  return -1;
}

// Connects to the status pipe, waiting for it to appear as long as the
// arguments allow, and believes only a pipe served by the same user. The
// socket, with its address in *psun; -1 once it has told why there is none.
int ConnectToPipe(const WATCHARGS& args, struct sockaddr_un* psun) {
  memset(psun, 0, sizeof *psun);
  psun->sun_family = AF_UNIX;
  if (DosQueryNPipePath(args.szPipe, psun->sun_path, sizeof psun->sun_path) != NO_ERROR) {
    // The program cannot serve it either: the runtime directory is too deep.
    fprintf(stderr,
            "quillmark-watch: the socket path of status pipe %s does not fit a socket address\n",
            args.pszName);
    return -1;
  }

  double deadline = args.secTimeout >= 0 ? NowSeconds() + args.secTimeout : 0;
  int fd;
  for (;;) {
    fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      fprintf(stderr, "quillmark-watch: socket: %s\n", strerror(errno));
      return -1;
    }
    // The program serves no pipe through a link; neither is one followed.
    struct stat st;
    if (lstat(psun->sun_path, &st) == 0 && S_ISLNK(st.st_mode)) {
      fprintf(stderr, "quillmark-watch: %s is a symbolic link\n", psun->sun_path);
      close(fd);
      return -1;
    }
    if (connect(fd, (const struct sockaddr*)psun, sizeof *psun) == 0) break;
    int err = errno;
    close(fd);
    // Not there yet, or left by a run that has ended: wait for it.
    if (err != ENOENT && err != ECONNREFUSED && err != EAGAIN && err != EINTR) {
      fprintf(stderr, "quillmark-watch: %s: %s\n", psun->sun_path, strerror(err));
      return -1;
    }
    double left = args.secTimeout >= 0 ? deadline - NowSeconds() : 0.1;
    if (left <= 0) {
      fprintf(stderr, "quillmark-watch: no status pipe %s appeared within %g seconds\n",
              args.pszName, args.secTimeout);
      return -1;
    }
    usleep((useconds_t)(1e6 * (left < 0.1 ? left : 0.1)));
  }
  struct ucred cred;
  socklen_t cbCred = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &cbCred) != 0 || cred.uid != getuid()) {
    fprintf(stderr, "quillmark-watch: %s is served by another user\n", psun->sun_path);
    close(fd);
    return -1;
  }
  return fd;
}

// Prints every event of the connected pipe fd (at pszPath) until it closes,
// and closes it. The exit status: 0 when at least one event came, else 1.
int FollowEvents(int fd, const char* pszPath, const WATCHARGS& args) {
  unsigned char abMessage[4096];
  bool fAnyEvent = false;
  for (;;) {
    ssize_t n = recv(fd, abMessage, sizeof abMessage, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || (n < 0 && errno == ECONNRESET)) break;
    if (n < 0) {
      fprintf(stderr, "quillmark-watch: %s: %s\n", pszPath, strerror(errno));
      close(fd);
      return 1;
    }
    PrintEvent(abMessage, (size_t)n, args.fJson);
    fAnyEvent = true;
  }
  close(fd);
  // A pipe that ends before its first event followed nothing: the program
  // served another client, or it ended before it took this one.
  if (!fAnyEvent) {
    fprintf(stderr, "quillmark-watch: status pipe %s closed before any event\n", args.pszName);
    return 1;
  }
  return 0;
}

bool g_fJson = false;  // main: --json, for the bus's events

// One event of the bus, printed as a pipe message with the same code and text.
void PrintBusEvent(int code, const std::string& text) {
  std::string message(1, (char)code);
  message += text;
  PrintEvent((const unsigned char*)message.data(), message.size(), g_fJson);
}

}  // namespace

int main(int argc, char** argv) {
  WATCHARGS args;
  int rc = ParseArguments(argc, argv, &args);
  if (rc >= 0) return rc;
  if (args.fBus) {
    g_fJson = args.fJson;
    if (args.fList) return ListBusDownloads();
    return FollowBusDownload(args.pszName, args.secTimeout, PrintBusEvent);
  }
  struct sockaddr_un sun;
  int fd = ConnectToPipe(args, &sun);
  if (fd < 0) return 1;
  return FollowEvents(fd, sun.sun_path, args);
}
