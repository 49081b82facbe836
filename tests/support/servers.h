// servers.h: HTTP and FTP servers on loopback for the tests, each on free
// ports of 127.0.0.1 with its own temporary directory, and the files they
// serve: deterministic pseudo-random content and a checksum to compare the
// downloaded copy with. Tests only; may use POSIX freely.
//
// Start() returns false (and records a test failure with the server's log)
// when the server does not come up within a few seconds; it never hangs.
// Stop() and the destructor end the server.
//
//   qmtest::HttpServer http;
//   http.PutRandomFile("f.bin", 200000);
//   ASSERT_TRUE(http.Start());
//   ... wget http.Url("f.bin") ...
//   EXPECT_EQ(qmtest::FileChecksum(dir / "f.bin"), http.Checksum("f.bin"));
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/testutil.h"

namespace qmtest {

// The same bytes for the same (size, seed), every run.
std::string PseudoRandomBytes(size_t cb, uint32_t seed = 1);
// 64-bit FNV-1a of the bytes, as 16 lowercase hex digits.
std::string Checksum(const std::string& bytes);
// The checksum of a file's whole content ("" when it cannot be read).
std::string FileChecksum(const std::string& path);
// A free TCP port on 127.0.0.1 (free when asked; take it soon).
int FreePort();

// What both servers share: a root directory to serve, a working directory
// for configuration and log, the process.
class LoopbackServer {
 public:
  LoopbackServer();
  virtual ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // Files in the root; name may hold subdirectories ("a/b.txt"), made as needed.
  // Each returns the full path of the file written.
  std::string PutFile(const std::string& name, const std::string& content);
  std::string PutRandomFile(const std::string& name, size_t cb, uint32_t seed = 1);
  // A file of cb zero bytes that takes no disk space (sizes beyond 2 GiB).
  std::string PutSparseFile(const std::string& name, uint64_t cb);
  // The checksum of a served file, read back from the root.
  std::string Checksum(const std::string& name) const;

  const std::string& Root() const { return root_; }
  int Port() const { return port_; }
  bool Running() const { return pid_ > 0; }
  // "http://127.0.0.1:PORT/name" or "ftp://127.0.0.1:PORT/name".
  virtual std::string Url(const std::string& name) const = 0;
  // What the server wrote to its log so far.
  std::string Log() const;

  bool Start();
  void Stop();
  // The port of the next Start (0: a free one); a server can come up again
  // on the port it had.
  void UsePort(int port) { fixedPort_ = port; }

 protected:
  // The command line that starts the server on port_ (after WriteConfig).
  virtual std::vector<std::string> CommandLine() = 0;
  virtual std::string Name() const = 0;
  // Whether the server answered on its port; a hook for a protocol check.
  virtual bool Ready();

  TempDir dir_;
  std::string root_;
  std::string logPath_;
  int port_ = 0;
  int fixedPort_ = 0;
  pid_t pid_ = -1;
};

// lighttpd in the foreground with a generated configuration: the root as
// document root (index.html for a directory, .html as text/html, the rest as
// bytes), range requests, and optionally a throttle.
class HttpServer : public LoopbackServer {
 public:
  // kbytesPerSecond > 0 throttles each connection (lighttpd's granularity: 1
  // KiB/s; very small values are slow to start).
  explicit HttpServer(int kbytesPerSecond = 0) : kbytesPerSecond_(kbytesPerSecond) {}
  std::string Url(const std::string& name) const override;

 protected:
  std::vector<std::string> CommandLine() override;
  std::string Name() const override { return "lighttpd"; }

 private:
  int kbytesPerSecond_;
};

// tests/support/texts_server.py: answers whose texts (media type, reason
// phrase, redirect, names, headers) hold the words a front end of wget looks
// for; the paths it serves are listed there. Serves no files of the root.
class TextsServer : public LoopbackServer {
 public:
  std::string Url(const std::string& name) const override;

 protected:
  std::vector<std::string> CommandLine() override;
  std::string Name() const override { return "texts_server.py"; }
};

// pyftpdlib (Debian's python3) with anonymous read access to the root,
// passive ports in a small set of free ports, optionally a user with a
// password (read access to the same root).
class FtpServer : public LoopbackServer {
 public:
  // Before Start().
  void AddUser(const std::string& user, const std::string& password);
  std::string Url(const std::string& name) const override;
  // "ftp://user:password@127.0.0.1:PORT/name".
  std::string UserUrl(const std::string& name) const;

 protected:
  std::vector<std::string> CommandLine() override;
  std::string Name() const override { return "pyftpdlib"; }
  bool Ready() override;

 private:
  std::string user_, password_;
};

}  // namespace qmtest
