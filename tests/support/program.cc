#include "tests/support/program.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

namespace qmtest {

ProgramRun::ProgramRun(const char* pszDownloaderName) {
  start_ = dir_ / "start";
  downloads_ = dir_ / "downloads";
  bin_ = dir_ / "bin";
  for (const std::string& d : {start_, downloads_, bin_}) mkdir(d.c_str(), 0755);
  env_ = qmtest::ProgramEnv(dir_.path());
  if (pszDownloaderName) {
    EXPECT_EQ(symlink(qmtest::FakeWgetPath().c_str(), (bin_ + "/" + pszDownloaderName).c_str()), 0);
    env_["PATH"] = bin_ + ":" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
  } else {
    env_["PATH"] = bin_;  // no downloader anywhere
  }
  env_["FAKEWGET_RECORD"] = Record();
  env_["FAKEWGET_HANG"] = "1";
}

bool ProgramRun::Start(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {QUILLMARK_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  return child_.Start(argv, start_, env_);
}

// Replaces the constructor's PATH, bin_ included, so a fake there is no longer found.
void ProgramRun::UseSystemPath() { env_["PATH"] = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin"; }

int ProgramRun::CloseWhileUp() {
  // Wait(0) only asks: -1 means still running. An earlier end marks the test as failed, but it
  // goes on.
  EXPECT_EQ(child_.Wait(0), -1) << "the program ended by itself:\n" << child_.Output();
  child_.Signal(SIGTERM);
  int code = child_.Wait(10);
  if (code == -1) ADD_FAILURE() << "the program did not end on SIGTERM:\n" << child_.Output();
  return code;
}

bool ProgramRun::WaitForTheDownloadersEnd(double sec) {
  std::string tasks = "/proc/" + std::to_string(child_.pid()) + "/task";
  return WaitFor(
      [&] {
        // The children of every thread: the downloader is forked by a
        // thread of its own, not by the main thread.
        DIR* d = opendir(tasks.c_str());
        if (!d) return true;
        std::string all;
        while (dirent* e = readdir(d))
          if (e->d_name[0] != '.') all += ReadFile(tasks + "/" + e->d_name + "/children") + " ";
        closedir(d);
        std::istringstream children(all);
        for (std::string child; children >> child;) {
          // "PID (name) STATE ...": a zombie has ended.
          std::string stat = ReadFile("/proc/" + child + "/stat");
          size_t paren = stat.rfind(')');
          if (paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z')
            return false;
        }
        return true;
      },
      sec);
}

FakeRun ProgramRun::WaitForDownloader() {
  FakeRun run = WaitForFakeRun(Record());
  if (!run.ready) ADD_FAILURE() << "the program said:\n" << child_.Output();
  return run;
}

}  // namespace qmtest
