// parser_bench: feeds the output parser, through outlets that do nothing, what
// the downloader prints for a download of 1 GiB (about a million progress
// dots), through a pipe of the smallest size, and prints how many bytes a
// second it takes in. The parser must take in well over 250,000 progress bytes
// a second, or it holds the downloader back.
//
// Usage: parser_bench [MiB] [rounds]   (default 1024 MiB, 3 rounds)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "core/runstate.h"
#include "engine/parser.h"

namespace {

void Nothing1(const char*) {}
void NothingTransferred(int64_t, int) {}
void NothingPercent(int64_t, int64_t) {}
void NothingRates(double, double) {}
void NothingLine(const char*, size_t, int) {}
void NothingText(const char*, size_t) {}
void NothingEvent(ULONG, const char*) {}
void NothingTitle(int, const char*, int) {}

const PARSEROUTLETS kNothing = {
    Nothing1,       Nothing1,   Nothing1,     Nothing1,    Nothing1,
    NothingTransferred, NothingPercent, NothingRates, NothingLine, NothingText,
    NothingEvent,   NothingTitle,
};

// Today's wget: dot lines of 50 KiB with percentage, rate and time to go.
std::string Transcript(long long cbFile) {
  std::string t =
      "--2026-12-22 02:41:54--  http://127.0.0.1:8080/big.bin\n"
      "Connecting to 127.0.0.1:8080... connected.\n"
      "HTTP request sent, awaiting response... 200 OK\n"
      "Length: " + std::to_string(cbFile) + " (1.0G) [application/octet-stream]\n"
      "Saving to: \xE2\x80\x98" "big.bin\xE2\x80\x99\n\n";
  long long cDots = cbFile / 1024;
  char sz[64];
  for (long long i = 0; i < cDots; i += 50) {
    snprintf(sz, sizeof sz, "%6lldK", i);
    t += sz;
    for (long long j = i; j < i + 50 && j < cDots; j++) {
      if ((j - i) % 10 == 0) t += ' ';
      t += '.';
    }
    snprintf(sz, sizeof sz, " %3lld%% %5.1fM %ds\n", (i + 50) * 100 / cDots, 95.5 + i % 7, 3);
    t += sz;
  }
  t += "\n2026-12-22 02:41:58 (261 MB/s) - \xE2\x80\x98" "big.bin\xE2\x80\x99 saved [" +
       std::to_string(cbFile) + "/" + std::to_string(cbFile) + "]\n\n";
  return t;
}

BOOL NeverEnds(int*) { return FALSE; }

}  // namespace

int main(int argc, char** argv) {
  if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  long long mib = argc > 1 ? atoll(argv[1]) : 1024;
  int cRounds = argc > 2 ? atoi(argv[2]) : 3;
  HAB hab = WinInitialize(0);
  WinCreateMsgQueue(hab, 0);

  std::string t = Transcript(mib * 1048576);
  long long cDots = mib * 1024;
  printf("transcript: %zu bytes, %lld progress dots\n", t.size(), cDots);
  double worst = 0;
  for (int round = 0; round < cRounds; round++) {
    RUNSTATE.cbDone = 0;
    RUNSTATE.cbDoneLastTick = 0;
    RUNSTATE.fSessionOver = 0;
    RUNSTATE.fOptInputFile = 0;
    HFILE hfRead = -1, hfWrite = -1;
    DosCreatePipe(&hfRead, &hfWrite, 10);  // the smallest pipe, as the program has
    static PIPEREADER reader;
    InitPipeReader(&reader, hfRead, NeverEnds);
    auto start = std::chrono::steady_clock::now();
    std::thread writer([&] {
      // The downloader writes in small pieces, a line at a time.
      ULONG cb;
      for (size_t off = 0; off < t.size(); off += 77)
        DosWrite(hfWrite, t.data() + off, (ULONG)std::min<size_t>(77, t.size() - off), &cb);
    });
    RunParser(hab, &kNothing, &reader);
    double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    writer.join();
    DosClose(hfWrite);
    DosClose(hfRead);
    if (RUNSTATE.cbDone.load() != cDots * 1024) {
      fprintf(stderr, "counted %lld bytes, expected %lld\n", (long long)RUNSTATE.cbDone.load(),
              cDots * 1024);
      return 2;
    }
    double dotsPerSec = cDots / sec;
    printf("round %d: %.3f s, %.0f bytes/s, %.0f progress bytes/s\n", round + 1, sec,
           t.size() / sec, dotsPerSec);
    if (round == 0 || dotsPerSec < worst) worst = dotsPerSec;
  }
  printf("slowest: %.0f progress bytes/s (%s 250000)\n", worst, worst > 250000 ? "above" : "BELOW");
  return worst > 250000 ? 0 : 1;
}
