// execstamp: stands in for the downloader when bench/run times the program's
// start. It writes the moment it was started (CLOCK_MONOTONIC, nanoseconds)
// to the file named by QM_EXECSTAMP_FILE, then becomes the downloader named
// by QM_EXECSTAMP_REAL (default /usr/bin/wget) with the same arguments.

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  if (const char* pszFile = getenv("QM_EXECSTAMP_FILE")) {
    char sz[64];
    int cch = snprintf(sz, sizeof sz, "%lld\n", (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec);
    int fd = open(pszFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
      if (write(fd, sz, (size_t)cch) != cch) perror("execstamp");
      close(fd);
    }
  }
  const char* pszReal = getenv("QM_EXECSTAMP_REAL");
  if (!pszReal || !*pszReal) pszReal = "/usr/bin/wget";
  argv[0] = const_cast<char*>(pszReal);
  execv(pszReal, argv);
  perror(pszReal);
  return 127;
}
