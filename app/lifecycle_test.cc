// Start-up and its ends: the whole program runs in a forked child (so that
// every run starts from the run state's start values), and the child tells
// by its exit status what it found afterwards.

#include "app/lifecycle.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/runstate.h"
#include "tests/support/testutil.h"

namespace {

// What the child found after QuillmarkMain returned, one bit each.
const int kLogStillOpen = 1;
const int kQueueStillThere = 2;
const int kNotZero = 4;

LONG CancelDialogs(ULONG kind, HWND, char*) {
  return kind == PMMODAL_DIALOG ? DID_CANCEL : MBID_OK;
}

// A URL dialog that is cancelled ends the run before the message loop: the
// log is closed and the main thread's queue destroyed there too, as at the
// normal end (the thread can make a queue again).
TEST(StartUp, EndingWithoutAUrlClosesTheLogAndTheMainQueue) {
  qmtest::TempDir dir;
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(99);
    for (auto& kv : qmtest::ProgramEnv(dir.path())) setenv(kv.first.c_str(), kv.second.c_str(), 1);
    qmtest::EnsureApp();
    PmSetModalHook(CancelDialogs);
    char szName[] = "quillmark";
    char* argv[] = {szName, nullptr};
    int found = QuillmarkMain(1, argv) == 0 ? 0 : kNotZero;
    if (RUNSTATE.pfileLog.load()) found |= kLogStillOpen;
    if (!WinCreateMsgQueue(WinInitialize(0), 0)) found |= kQueueStillThere;
    _exit(found);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  int found = WEXITSTATUS(status);
  EXPECT_FALSE(found & kLogStillOpen) << "the log is still open";
  EXPECT_FALSE(found & kQueueStillThere) << "the main thread's queue is still there";
  EXPECT_FALSE(found & kNotZero) << "the run did not end with 0";
  EXPECT_NE(found, 99) << "the child could not enter " << dir.path();
}

}  // namespace
