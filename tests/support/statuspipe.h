// statuspipe.h: what the tests of the status pipe share: a scene that runs the
// status-pipe thread of this process under a private runtime directory, and a
// client of its socket. Tests only; may use POSIX freely.
#pragma once

#include <string>

#include "tests/support/testutil.h"

namespace qmtest {

// The texts PipeClient::Receive gives for "nothing came" and "the pipe ended".
extern const char kPipeTimeout[];
extern const char kPipeEnd[];

// One message as the program writes it: the code byte, the text, a NUL.
std::string PipeMessage(int code, const std::string& text);

// A client of a status socket.
class PipeClient {
 public:
  PipeClient() = default;
  ~PipeClient() { Close(); }
  PipeClient(const PipeClient&) = delete;
  PipeClient& operator=(const PipeClient&) = delete;
  bool Connect(const std::string& path);
  // The next message, kPipeEnd at the end of the pipe, kPipeTimeout when none
  // comes within ms.
  std::string Receive(int ms = 3000);
  void Close();
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// A run of the status-pipe thread in this process: XDG_RUNTIME_DIR is a fresh
// directory, the run state asks for the pipe "job". The destructor finishes
// the thread and puts the run state and the environment back.
class StatusPipeScene {
 public:
  StatusPipeScene();
  ~StatusPipeScene();
  StatusPipeScene(const StatusPipeScene&) = delete;
  StatusPipeScene& operator=(const StatusPipeScene&) = delete;
  // Starts the thread and waits until its queue and socket are there; the
  // thread's id in the system is then in tidThread_ (for WaitUntilBlocked).
  bool Start();
  // Connects c and makes sure the thread has taken it (an event arrives).
  bool ConnectAndSync(PipeClient* c);

  TempDir tmp_;
  std::string runtime_;
  std::string socket_;  // of the pipe "job"
  pid_t tidThread_ = 0;
};

}  // namespace qmtest
