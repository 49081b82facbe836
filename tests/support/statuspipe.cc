#include "tests/support/statuspipe.h"

#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "core/ids.h"
#include "core/runstate.h"
#include "report/events.h"
#include "report/statuspipe.h"

namespace qmtest {

const char kPipeTimeout[] = "<timeout>";
const char kPipeEnd[] = "<end>";

std::string PipeMessage(int code, const std::string& text) {
  return std::string(1, (char)code) + text + std::string(1, '\0');
}

bool PipeClient::Connect(const std::string& path) {
  Close();
  fd_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  struct sockaddr_un sun = {};
  sun.sun_family = AF_UNIX;
  strncpy(sun.sun_path, path.c_str(), sizeof sun.sun_path - 1);
  return connect(fd_, (struct sockaddr*)&sun, sizeof sun) == 0;
}

std::string PipeClient::Receive(int ms) {
  struct pollfd p = {fd_, POLLIN, 0};
  if (poll(&p, 1, ms) <= 0) return kPipeTimeout;
  char buf[1024];
  ssize_t n = recv(fd_, buf, sizeof buf, 0);
  if (n <= 0) return kPipeEnd;
  return std::string(buf, (size_t)n);
}

void PipeClient::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

StatusPipeScene::StatusPipeScene() {
  EnsureApp();
  runtime_ = tmp_ / "runtime";
  socket_ = runtime_ + "/PIPE/job_INFO";
  setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
  RUNSTATE.hmqStatusPipe = 0;
  RUNSTATE.fStatusPipe = 1;
  strcpy(RUNSTATE.szPipeName, "job");
}

StatusPipeScene::~StatusPipeScene() {
  FinishStatusPipe();
  RUNSTATE.fStatusPipe = 0;
  RUNSTATE.szPipeName[0] = '\0';
  unsetenv("XDG_RUNTIME_DIR");
}

bool StatusPipeScene::Start() {
  std::vector<pid_t> before = ThreadIds();
  StartStatusPipe();
  // The one thread that was not there before.
  for (pid_t tid : ThreadIds())
    if (std::find(before.begin(), before.end(), tid) == before.end()) tidThread_ = tid;
  return WaitFor([] { return RUNSTATE.hmqStatusPipe.load() != 0; }, 5) &&
         WaitFor([&] { return FileExistsAt(socket_); }, 5);
}

bool StatusPipeScene::ConnectAndSync(PipeClient* c) {
  if (!c->Connect(socket_)) return false;
  PostStatusEvent(QM_INFO_ELAPSED, "sync");
  return c->Receive() == PipeMessage(INFO_ELAPSED, "sync");
}

}  // namespace qmtest
