// parser_bench: how many bytes a second the output parser takes in. It feeds
// the parser, through outlets that do nothing, what a real downloader printed
// for a download of 64 MiB in dot progress (bench/dot-progress-64m.txt,
// recorded from GNU wget on loopback), sixteen downloads one after the other,
// each through a pipe of its own, and reports bytes per second as Google
// Benchmark does.
//
//   parser_bench [--benchmark_repetitions=N ...] [TRANSCRIPT]

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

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
void NothingTitle(TaskTitle, const char*, int) {}

const PARSEROUTLETS kNothing = {
    Nothing1,       Nothing1,     Nothing1,    Nothing1,    Nothing1,     NothingTransferred,
    NothingPercent, NothingRates, NothingLine, NothingText, NothingEvent, NothingTitle,
    &kRunStateTransfer,
};

const int kDownloads = 16;  // downloads per iteration, each read by a parser of its own

std::string g_transcript;
long long g_cDots = 0;  // progress dots of one download
HAB g_hab = 0;
ULONG g_cbPipe = 4096;  // a pipe that holds the whole transcript

// Asked only once the pipe is empty: the downloader has written everything
// into the pipe before the parser starts, so an empty pipe is its end.
BOOL EndsWhenEmpty(int* pStatus) {
  *pStatus = 0;
  return TRUE;
}

// The dots of one download: one for each KiB of the length it announces.
long long CountDots(const std::string& t) {
  size_t at = t.find("Length: ");
  if (at == std::string::npos) return 0;
  return (atoll(t.c_str() + at + 8) + 1023) / 1024;
}

void BM_DotProgress(benchmark::State& state) {
  const PARSERINPUT kOneFile = {false, false, true};  // one file, from zero
  static PIPEREADER reader;
  for (auto _ : state) {
    for (int i = 0; i < kDownloads; i++) {
      // A pipe that holds the whole download, written and closed before the
      // parser reads it, so that the writer is never what the figure shows.
      HFILE hfRead = -1, hfWrite = -1;
      DosCreatePipe(&hfRead, &hfWrite, g_cbPipe);
      ULONG cb;
      DosWrite(hfWrite, g_transcript.data(), (ULONG)g_transcript.size(), &cb);
      DosClose(hfWrite);
      InitPipeReader(&reader, hfRead, EndsWhenEmpty);
      RUNSTATE.fSessionOver = 0;
      RUNSTATE.cbDoneLastTick = 0;
      RunParser(g_hab, &kNothing, &reader, kOneFile);
      DosClose(hfRead);
      if (RUNSTATE.cbDone.load() != g_cDots * 1024) {
        state.SkipWithError("the parser counted a wrong number of bytes");
        break;
      }
    }
  }
  state.SetBytesProcessed(state.iterations() * kDownloads * (int64_t)g_transcript.size());
  state.counters["dots/s"] = benchmark::Counter(
      (double)state.iterations() * kDownloads * (double)g_cDots, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DotProgress)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const char* pszFile = argc > 1 ? argv[1] : QUILLMARK_SOURCE_DIR "/bench/dot-progress-64m.txt";
  std::ifstream in(pszFile, std::ios::binary);
  if (!in) {
    fprintf(stderr, "parser_bench: cannot read %s\n", pszFile);
    return 2;
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  g_transcript = ss.str();
  g_cDots = CountDots(g_transcript);
  while (g_cbPipe < g_transcript.size()) g_cbPipe *= 2;
  if (g_cbPipe > (1 << 20)) {
    fprintf(stderr, "parser_bench: %s is larger than a pipe holds (1 MiB)\n", pszFile);
    return 2;
  }
  if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  g_hab = WinInitialize(0);
  WinCreateMsgQueue(g_hab, 0);
  benchmark::AddCustomContext("transcript", pszFile);
  benchmark::AddCustomContext("transcript bytes", std::to_string(g_transcript.size()));
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
