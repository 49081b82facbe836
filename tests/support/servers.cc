#include "tests/support/servers.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

extern char** environ;

namespace qmtest {

namespace {

const char kPython[] = "/usr/bin/python3";  // Debian's, with pyftpdlib
const char kLighttpd[] = "/usr/sbin/lighttpd";
const double kStartSeconds = 10;

// Makes the directories on the way to path (not path itself).
void MakeParents(const std::string& path) {
  // Starts at 1 to pass over a leading slash. "/t/root/a/f.zip" makes /t, /t/root and /t/root/a;
  // mkdir fails on those that exist, which is ignored.
  for (size_t i = 1; i < path.size(); i++)
    if (path[i] == '/') mkdir(path.substr(0, i).c_str(), 0755);
}

// Connects to 127.0.0.1:port; the socket, or -1.
int ConnectLoopback(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons((uint16_t)port);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Reads what arrives on fd within msec (at most cbMax bytes).
std::string ReadSome(int fd, int msec, size_t cbMax) {
  std::string s;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(msec);
  while (s.size() < cbMax) {
    int left = (int)std::chrono::duration_cast<std::chrono::milliseconds>(
                   end - std::chrono::steady_clock::now())
                   .count();
    if (left <= 0) break;
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, left) <= 0) break;
    char buf[512];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    s.append(buf, (size_t)n);
    if (s.find('\n') != std::string::npos) break;
  }
  return s;
}

// Starts argv with standard input from /dev/null and both outputs appended to
// logPath. The server dies with the thread that started it, so a test binary
// that crashes leaves no server behind.
pid_t SpawnServer(const std::vector<std::string>& argv, const std::string& logPath,
                  const std::string& dir) {
  std::vector<char*> args;
  // args points into copy's strings, so copy must last until execve. Both are built before the
  // fork, as the child of a threaded process should not allocate.
  std::vector<std::string> copy = argv;
  for (auto& s : copy) args.push_back(s.data());
  args.push_back(nullptr);
  int logFd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  int nullFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, no death signal would come, so the child checks
    // that its parent is still the same.
    if (getppid() != parent) _exit(127);
    setpgid(0, 0);
    if (nullFd >= 0) dup2(nullFd, 0);
    if (logFd >= 0) {
      dup2(logFd, 1);
      dup2(logFd, 2);
    }
    if (chdir(dir.c_str()) != 0) _exit(127);
    // The signal mask outlives execve: a SIGTERM blocked in the test's thread would stay blocked
    // in the server, and Stop would have to fall back on SIGKILL.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(args[0], args.data(), environ);
    _exit(127);
  }
  if (logFd >= 0) close(logFd);
  if (nullFd >= 0) close(nullFd);
  return pid;
}

std::string Hex64(uint64_t v) {
  char sz[17];
  snprintf(sz, sizeof sz, "%016llx", (unsigned long long)v);
  return sz;
}

}  // namespace

std::string PseudoRandomBytes(size_t cb, uint32_t seed) {
  // xorshift32, never started from 0.
  uint32_t x = seed * 2654435761u + 0x9e3779b9u;
  // xorshift maps 0 to 0, which would fill the file with zero bytes.
  if (x == 0) x = 1;
  std::string s(cb, '\0');
  for (size_t i = 0; i < cb; i++) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    s[i] = (char)(x >> 24);
  }
  return s;
}

std::string Checksum(const std::string& bytes) {
  // FileChecksum repeats this start value and multiplier; change them together, or equal content
  // no longer compares equal.
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return Hex64(h);
}

std::string FileChecksum(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives "", which differs from any checksum, since those have 16
  // digits; an empty file gives the start value in hex.
  if (!in) return "";
  uint64_t h = 1469598103934665603ull;
  char buf[65536];
  while (in) {
    in.read(buf, sizeof buf);
    std::streamsize n = in.gcount();
    for (std::streamsize i = 0; i < n; i++) {
      h ^= (unsigned char)buf[i];
      h *= 1099511628211ull;
    }
  }
  return Hex64(h);
}

int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof sa;
  int port = 0;
  // Port 0 in sa lets the kernel choose a free port. close gives it back, so another process can
  // take it before the server binds it. A result of 0 stands for failure.
  if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) == 0)
    port = ntohs(sa.sin_port);
  close(fd);
  return port;
}

// ---- LoopbackServer ---------------------------------------------------------------

LoopbackServer::LoopbackServer() {
  root_ = dir_ / "root";
  mkdir(root_.c_str(), 0755);
  logPath_ = dir_ / "server.log";
}

// Stop needs no more than pid_, so it works here, where the derived part is already destroyed.
LoopbackServer::~LoopbackServer() { Stop(); }

std::string LoopbackServer::PutFile(const std::string& name, const std::string& content) {
  std::string path = root_ + "/" + name;
  MakeParents(path);
  WriteFile(path, content);
  return path;
}

std::string LoopbackServer::PutRandomFile(const std::string& name, size_t cb, uint32_t seed) {
  return PutFile(name, PseudoRandomBytes(cb, seed));
}

std::string LoopbackServer::PutSparseFile(const std::string& name, uint64_t cb) {
  std::string path = root_ + "/" + name;
  MakeParents(path);
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd >= 0) {
    // Sets the length without writing data, so a huge file takes hardly any disk space on a file
    // system with sparse files; it reads as zeros.
    if (ftruncate(fd, (off_t)cb) != 0) ADD_FAILURE() << "cannot size " << path;
    close(fd);
  }
  return path;
}

std::string LoopbackServer::Checksum(const std::string& name) const {
  return FileChecksum(root_ + "/" + name);
}

std::string LoopbackServer::Log() const { return ReadFile(logPath_); }

bool LoopbackServer::Ready() {
  int fd = ConnectLoopback(port_);
  if (fd < 0) return false;
  close(fd);
  return true;
}

bool LoopbackServer::Start() {
  if (pid_ > 0) return true;
  std::string why;
  // A port taken between choosing and binding it makes the server end at
  // once; it gets another port then.
  for (int attempt = 0; attempt < 3; attempt++) {
    port_ = fixedPort_ ? fixedPort_ : FreePort();
    if (port_ == 0) {
      why = "no free port";
      continue;
    }
    // Built anew on each attempt, after port_ is set, because the port goes into the command line
    // or a configuration file.
    pid_ = SpawnServer(CommandLine(), logPath_, dir_.path());
    if (pid_ <= 0) {
      why = std::string("cannot start: ") + strerror(errno);
      pid_ = -1;
      continue;
    }
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(kStartSeconds);
    bool exited = false;
    while (std::chrono::steady_clock::now() < end) {
      int st = 0;
      // Asked before Ready, because whatever else holds the port would accept a connection too. It
      // also reaps the child, and st is the raw wait status: exit code 1 shows as 256.
      if (waitpid(pid_, &st, WNOHANG) == pid_) {
        exited = true;
        why = "ended at once with status " + std::to_string(st);
        break;
      }
      if (Ready()) return true;
      SleepMs(20);
    }
    if (exited) {
      pid_ = -1;
      continue;
    }
    why = "did not answer on port " + std::to_string(port_) + " within " +
          std::to_string((int)kStartSeconds) + " s";
    // A server that runs without answering gets no second attempt; Stop keeps it from lingering.
    Stop();
    break;
  }
  ADD_FAILURE() << Name() << " " << why << "; its log:\n" << Log();
  return false;
}

// Does nothing without a child, so it can be called again. The server has 3 seconds to obey
// SIGTERM before SIGKILL; waitpid leaves no zombie, and ECHILD means there is no child left to
// wait for.
void LoopbackServer::Stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  int st = 0;
  for (;;) {
    pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_ || (r < 0 && errno == ECHILD)) break;
    if (std::chrono::steady_clock::now() >= end) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &st, 0);
      break;
    }
    SleepMs(10);
  }
  pid_ = -1;
}

// ---- HttpServer ---------------------------------------------------------------------

std::string HttpServer::Url(const std::string& name) const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/" + name;
}

std::vector<std::string> HttpServer::CommandLine() {
  std::ostringstream conf;
  conf << "server.document-root = \"" << root_ << "\"\n"
       << "server.bind = \"127.0.0.1\"\n"
       << "server.port = " << port_ << "\n"
       << "server.range-requests = \"enable\"\n"
       << "server.max-keep-alive-requests = 0\n"
       << "mimetype.assign = ( \".html\" => \"text/html\", \"\" => \"application/octet-stream\" )\n"
       << "index-file.names = ( \"index.html\" )\n";
  if (kbytesPerSecond_ > 0) conf << "connection.kbytes-per-second = " << kbytesPerSecond_ << "\n";
  std::string confPath = dir_ / "lighttpd.conf";
  WriteFile(confPath, conf.str());
  // -D keeps lighttpd in the foreground, so pid_ stays the server itself; a daemon's parent would
  // exit and look like a failed start.
  return {kLighttpd, "-D", "-f", confPath};
}

// ---- TextsServer --------------------------------------------------------------------

std::string TextsServer::Url(const std::string& name) const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/" + name;
}

std::vector<std::string> TextsServer::CommandLine() {
  return {kPython, std::string(QUILLMARK_SOURCE_DIR) + "/tests/support/texts_server.py",
          std::to_string(port_)};
}

// ---- FtpServer ----------------------------------------------------------------------

namespace {

// Takes the root, the port, the passive ports joined by commas and, as a pair, user and password.
// The port list needs an entry, since int("") raises. "elr" permits changing directory, listing
// and fetching, not writing.
const char kFtpScript[] = R"PY(
import logging, sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

root, port = sys.argv[1], int(sys.argv[2])
passive = [int(p) for p in sys.argv[3].split(",")]
authorizer = DummyAuthorizer()
authorizer.add_anonymous(root, perm="elr")
if len(sys.argv) > 5:
    authorizer.add_user(sys.argv[4], sys.argv[5], root, perm="elr")
handler = FTPHandler
handler.authorizer = authorizer
handler.passive_ports = passive
logging.basicConfig(level=logging.INFO, stream=sys.stderr)
server = FTPServer(("127.0.0.1", port), handler)
server.serve_forever()
)PY";

}  // namespace

// Takes effect at the next launch, when CommandLine reads both; an empty user leaves only the
// anonymous login.
void FtpServer::AddUser(const std::string& user, const std::string& password) {
  user_ = user;
  password_ = password;
}

std::string FtpServer::Url(const std::string& name) const {
  return "ftp://127.0.0.1:" + std::to_string(port_) + "/" + name;
}

// User and password go in as they are, so they must not hold characters with a meaning in URLs,
// such as "@" or "/".
std::string FtpServer::UserUrl(const std::string& name) const {
  return "ftp://" + user_ + ":" + password_ + "@127.0.0.1:" + std::to_string(port_) + "/" + name;
}

std::vector<std::string> FtpServer::CommandLine() {
  std::string scriptPath = dir_ / "ftpd.py";
  WriteFile(scriptPath, kFtpScript);
  // Eight passive ports, each free when chosen; held together while choosing
  // so that they differ.
  std::vector<int> fds;
  std::string passive;
  for (int i = 0; i < 8; i++) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    if (fd < 0) continue;
    fds.push_back(fd);
    if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
      continue;
    int p = ntohs(sa.sin_port);
    // port_ was released after FreePort chose it, so the kernel may hand it out again; it is
    // skipped, and the list is then shorter than eight.
    if (p == port_) continue;
    if (!passive.empty()) passive += ",";
    passive += std::to_string(p);
  }
  for (int fd : fds) close(fd);
  std::vector<std::string> argv = {kPython, scriptPath, root_, std::to_string(port_), passive};
  if (!user_.empty()) {
    argv.push_back(user_);
    argv.push_back(password_);
  }
  return argv;
}

bool FtpServer::Ready() {
  // The greeting shows that the server loop runs, not just that it listens.
  int fd = ConnectLoopback(port_);
  if (fd < 0) return false;
  std::string greeting = ReadSome(fd, 500, 512);
  // 220 is FTP's reply for a ready service. QUIT then ends the session in good order, and its
  // result does not matter, as the greeting alone decides.
  if (greeting.rfind("220", 0) == 0) {
    static const char kQuit[] = "QUIT\r\n";
    ssize_t n = write(fd, kQuit, sizeof kQuit - 1);
    (void)n;
  }
  close(fd);
  return greeting.rfind("220", 0) == 0;
}

}  // namespace qmtest
