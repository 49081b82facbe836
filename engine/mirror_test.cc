// mirror_test.cc: the parser thread with the running program's own outlets
// (engine/mirror.h and the display operations): what reaches a fake Status
// page, the log and standard output, across the stops of Pause; and a line
// that no longer fits what waits for standard output.
#include "engine/mirror.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/ids.h"
#include "core/runstate.h"
#include "engine/parser.h"
#include "tests/support/fakepage.h"
#include "tests/support/parserrun.h"
#include "tests/support/testutil.h"

namespace {

using namespace qmtest;

// Runs ParserThread on bytes; this thread owns the windows and serves the
// parser's sends until done() holds.
template <class F>
void RunThread(const std::string& bytes, F done) {
  HAB hab = TestAnchor();
  HFILE hfRead = -1, hfWrite = -1;
  DosCreatePipe(&hfRead, &hfWrite, 65536);
  ULONG cb;
  DosWrite(hfWrite, bytes.data(), (ULONG)bytes.size(), &cb);
  RUNSTATE.hfPipeRead = hfRead;
  RUNSTATE.pidWget = -1;  // a failed start: never ends by itself
  TID tid = 0;
  ASSERT_EQ(DosCreateThread(&tid, ParserThread, 0, 32768), (APIRET)NO_ERROR);
  EXPECT_TRUE(qmtest::ServeUntil(done, 30));
  DosKillThread(tid);
  // Texts the parser handed over without waiting show once this thread has
  // served them.
  QMSG qmsg;
  WinPeekMsg(hab, &qmsg, 0, 0, 0, PM_NOREMOVE);
  DosClose(hfWrite);
  DosClose(hfRead);
}

// The windows the parser's display operations write, as plain windows of
// this thread, with the run state of a new download; the auto-close box is
// ticked.
struct FakePage : qmtest::FakeStatusPage {
  void Reset() {
    ResetRunState();
    RUNSTATE.hwndFrame = hwndFrame;
    RUNSTATE.hwndStatus = hwndPage;
    RUNSTATE.hwndConsole = hwndConsole;
    check[ID_ST_AUTOCLOSE] = 1;
  }
};

TEST(ParserThread, DrivesTheStatusPage) {
  FakePage page;
  std::atomic<int>& cEnded = FakePage::cEnded;
  HWND hwndConsole = page.hwndConsole;

  page.Reset();
  RunThread(Transcript("http-200.txt"), [] { return RUNSTATE.fComplete.load() != 0; });
  EXPECT_NE(WinQueryWindowULong(hwndConsole, QWL_USER), 0u);  // its queue, published
  EXPECT_EQ(page.Text(ID_ST_URL), "http://127.0.0.1:18080/file1m.bin");
  EXPECT_EQ(page.Text(ID_ST_FILE), "/dl/file1m.bin");
  EXPECT_EQ(page.Text(ID_ST_STATUSLINE), "1.00Mb transferred, finished.");
  EXPECT_EQ(page.Text(ID_ST_RATES), "Average: 274.66Mb");
  EXPECT_EQ(page.Text(ID_ST_PERCENT), "(100%)");
  EXPECT_EQ(RUNSTATE.cbTotal.load(), 1048576);
  EXPECT_EQ(cEnded.load(), 0);  // the clock tells the main window, not the parser

  page.Reset();
  RunThread(Transcript("http-404.txt"), [] { return FakePage::cEnded.load() != 0; });
  EXPECT_EQ(RUNSTATE.fFailed.load(), 1);
  EXPECT_EQ(page.Text(ID_ST_STATUSLINE), "Error->'ERROR 404: Not Found.' Download failed!");
  EXPECT_EQ(cEnded.load(), 1);
}

// Serves the parser's sends until pred() holds (at most 30 s).
template <class F>
bool ServeUntil(F pred) {
  TestAnchor();
  return qmtest::ServeUntil(pred, 30);
}

// The log of a run: what the downloader printed reaches it as the Console
// gets it.
struct LogFile {
  LogFile() {
    FILE* f = fopen(path.c_str(), "w");
    setvbuf(f, nullptr, _IONBF, 0);
    RUNSTATE.pfileLog = f;
  }
  ~LogFile() { fclose(RUNSTATE.pfileLog.exchange(nullptr)); }
  std::string Text() const { return qmtest::ReadFile(path); }
  qmtest::TempDir dir;
  std::string path = dir / "quillmrk.log";
};

// The parser threads of a run on one pipe, stopped the way Pause stops them.
struct ParserRun {
  ParserRun() {
    DosCreatePipe(&hfRead, &hfWrite, 65536);
    RUNSTATE.hfPipeRead = hfRead;
    RUNSTATE.pidWget = -1;  // never ends by itself
  }
  ~ParserRun() {
    Stop();
    DosClose(hfWrite);
    DosClose(hfRead);
  }
  void Write(const std::string& bytes) {
    ULONG cb;
    DosWrite(hfWrite, bytes.data(), (ULONG)bytes.size(), &cb);
  }
  void Start() { ASSERT_EQ(DosCreateThread(&tid, ParserThread, 0, 32768), (APIRET)NO_ERROR); }
  void Stop() {
    if (tid) StopParser(tid);
    tid = 0;
  }
  // The parser has taken everything out of the pipe.
  bool Drained() { return !DosWaitForInput(hfRead, 0); }
  HFILE hfRead = -1, hfWrite = -1;
  TID tid = 0;
};

TEST(ParserThread, ALineBegunAtAStopIsKeptAndTheNextParserStartsFresh) {
  FakePage page;
  page.Reset();
  LogFile log;
  ParserRun run;
  // The downloader is stopped while it waits for an answer.
  const std::string begun = "HTTP request sent, awaiting response... ";
  run.Write(begun);
  run.Start();
  ASSERT_TRUE(ServeUntil([&] { return run.Drained(); }));
  run.Stop();
  EXPECT_EQ(log.Text(), begun);
  // The next downloader's first line is a line of its own: only the URL step
  // fires on it (the file line after it tells that it has been looked at).
  const std::string next =
      "--2026-12-22 02:41:54--  http://example.org/x\nSaving to: \xE2\x80\x98x\xE2\x80\x99\n";
  run.Write(next);
  run.Start();
  ASSERT_TRUE(ServeUntil([&] { return page.Text(ID_ST_FILE) == "/dl/x"; }));
  EXPECT_EQ(page.Text(ID_ST_URL), "http://example.org/x");
  EXPECT_EQ(page.Text(ID_ST_STATUSLINE), "Connecting to 'http://example.org/x'...");
  run.Stop();
  EXPECT_EQ(log.Text(), begun + next);
}

TEST(ParserThread, ProgressBytesReachTheConsoleBeforeItWaits) {
  FakePage page;
  page.Reset();
  LogFile log;
  ParserRun run;
  // The downloader has printed a row's first dots and nothing more for now:
  // they are on the Console and in the log while the parser waits for more.
  const std::string t = "Length: 4096 (4.0K)\n\n     0K ..";
  run.Write(t);
  run.Start();
  EXPECT_TRUE(ServeUntil([&] { return log.Text() == t; })) << log.Text();
  run.Stop();
}

TEST(ParserThread, EveryByteReachesTheLogOnceAcrossRandomStops) {
  FakePage page;
  page.Reset();
  LogFile log;
  ParserRun run;
  std::string t =
      Transcript("http-retry.txt") + Transcript("list-3.txt") + Transcript("ftp-200.txt");
  std::mt19937 rng(4242);
  size_t ib = 0;
  int cStops = 0;
  while (ib < t.size()) {
    // A piece that ends anywhere, inside a line or a row of dots too.
    size_t cb = std::min(t.size() - ib, (size_t)(1 + rng() % 400));
    run.Write(t.substr(ib, cb));
    ib += cb;
    if (!run.tid) run.Start();
    ASSERT_TRUE(ServeUntil([&] { return run.Drained(); }));
    if (rng() % 2) {
      run.Stop();
      cStops++;
    }
  }
  run.Stop();
  EXPECT_GT(cStops, 10);
  EXPECT_EQ(log.Text(), t);
}

TEST(ParserThread, StandardOutputThatNobodyReadsNeverHoldsIt) {
  FakePage page;
  page.Reset();
  LogFile log;
  ParserRun run;
  std::string line = "Resolving example.org (example.org)... 93.184.216.34\n", t;
  while (t.size() < 400000) t += line;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  fflush(stdout);
  int fdSaved = dup(1);
  dup2(fds[1], 1);
  std::thread writer([&] { run.Write(t); });
  run.Start();
  bool fAllLogged = ServeUntil([&] { return log.Text().size() == t.size(); });
  run.Stop();  // as Pause and a close stop it: it returns
  dup2(fdSaved, 1);
  close(fdSaved);
  close(fds[1]);
  // What standard output took came in order (the rest of a line it took in
  // part waits for it).
  std::string out;
  char ab[65536];
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  for (ssize_t n; (n = read(fds[0], ab, sizeof ab)) > 0;) out.append(ab, (size_t)n);
  close(fds[0]);
  writer.join();
  EXPECT_TRUE(fAllLogged);
  EXPECT_EQ(log.Text(), t);
  EXPECT_GT(out.size(), 0u);
  EXPECT_EQ(t.compare(0, out.size(), out), 0);
}

// A list of files as today's wget prints it, each file a number of its own.
std::string ListOutput(int cFiles) {
  std::string out;
  for (int i = 0; i < cFiles; i++) {
    std::string name = "f" + std::to_string(10000 + i) + ".bin";
    std::string size = std::to_string(2000 + i);
    out += "--2027-01-01 20:25:39--  http://127.0.0.1:18929/list/" + name + "\n";
    out += i ? "Reusing existing connection to 127.0.0.1:18929.\n"
             : "Connecting to 127.0.0.1:18929... connected.\n";
    out += "HTTP request sent, awaiting response... 200 OK\n";
    out += "Length: " + size + " (2K) [application/octet-stream]\n";
    out += "Saving to: '" + name + "'\n\n";
    out += "     0K .                                                     100%  129M=0s\n\n";
    out += "2027-01-01 20:25:39 (129 MB/s) - '" + name + "' saved [" + size + "/" + size + "]\n\n";
  }
  return out + "FINISHED --2027-01-01 20:25:40--\nTotal wall clock time: 0.5s\n";
}

TEST(ParserThread, EveryEventOfALongListArrivesInOrderAndThePageShowsItsLastFile) {
  // Window texts from the parser give way to later ones; events never do.
  const int kFiles = 2000;
  FakePage page;
  page.Reset();
  RUNSTATE.fOptInputFile = 1;
  // The status pipe's queue, on a thread of its own, long enough for all.
  std::vector<std::string> events;
  std::atomic<HMQ> hmqEvents{0};
  std::thread receiver([&] {
    HAB hab = WinInitialize(0);
    hmqEvents = WinCreateMsgQueue(hab, 100000);
    QMSG qmsg;
    while (WinGetMsg(hab, &qmsg, 0, 0, 0)) {
      const char* psz = static_cast<const char*>(PVOIDFROMMP(qmsg.mp1));
      if (qmsg.msg == QM_INFO_URL) events.push_back(std::string("URL ") + psz);
      if (qmsg.msg == QM_INFO_LENGTH) events.push_back(std::string("LENGTH") + psz);
      if (qmsg.msg == QM_INFO_FILE) events.push_back(std::string("FILE ") + psz);
    }
    WinDestroyMsgQueue(hmqEvents);
  });
  ASSERT_TRUE(qmtest::WaitFor([&] { return hmqEvents.load() != 0; }, 10));
  RUNSTATE.hmqStatusPipe = hmqEvents.load();

  ParserRun run;
  std::string bytes = ListOutput(kFiles);
  std::thread writer([&] { run.Write(bytes); });
  run.Start();
  const std::string last = "f" + std::to_string(10000 + kFiles - 1) + ".bin";
  EXPECT_TRUE(ServeUntil([&] { return run.Drained() && page.Text(ID_ST_FILE) == "/dl/" + last; }));
  writer.join();
  run.Stop();
  RUNSTATE.hmqStatusPipe = 0;
  WinPostQueueMsg(hmqEvents.load(), WM_QUIT, MPVOID, MPVOID);
  receiver.join();

  std::vector<std::string> want;
  for (int i = 0; i < kFiles; i++) {
    std::string name = "f" + std::to_string(10000 + i) + ".bin";
    want.push_back("URL http://127.0.0.1:18929/list/" + name);
    want.push_back("LENGTH " + std::to_string(2000 + i));
    want.push_back("FILE " + name);
  }
  ASSERT_EQ(events.size(), want.size());
  for (size_t i = 0; i < want.size(); i++) ASSERT_EQ(events[i], want[i]) << "event " << i;
  // What the windows were last given, once this thread has served it all,
  // is the last file's.
  QMSG qmsg;
  WinPeekMsg(TestAnchor(), &qmsg, 0, 0, 0, PM_NOREMOVE);
  std::map<ULONG, std::string> shown;
  LONG position = -1;
  for (const auto& sent : FakePage::sent) {
    if (sent.msg == WM_SETWINDOWPARAMS) shown[sent.id] = sent.text;
    if (sent.msg == SLM_SETSLIDERINFO) position = (LONG)sent.mp2;
  }
  EXPECT_EQ(shown[ID_ST_URL], "http://127.0.0.1:18929/list/" + last);
  EXPECT_EQ(shown[ID_ST_FILE], "/dl/" + last);
  EXPECT_EQ(shown[ID_ST_PERCENT], "(100%)");
  EXPECT_EQ(shown[ID_ST_STATUSLINE], page.Text(ID_ST_STATUSLINE));
  EXPECT_EQ(position, 99);
}

// Standard output as a pipe that nobody reads, full already: every line
// waits in the parser's buffer. A line that, with its LF, is one byte too
// many for what is left there is dropped whole; the one before it is kept.
TEST(Mirror, ALineOneByteTooLongForWhatWaitsIsDropped) {
  RUNSTATE.hwndConsole = 0;  // no Console page: to standard output alone
  fflush(stdout);
  int fdSaved = dup(1);
  int fdNull = open("/dev/null", O_WRONLY);
  dup2(fdNull, 1);
  SetStdoutIsTheDocument(false);  // standard output is another file now: its kind is found again
  FlushStdout();                  // what earlier tests left waiting goes first
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  fcntl(fds[1], F_SETFL, O_NONBLOCK);
  char ab[4096] = {};
  while (write(fds[1], ab, sizeof ab) > 0) {
  }
  dup2(fds[1], 1);
  SetStdoutIsTheDocument(false);
  const std::string first(CB_STDOUT / 2, 'a');
  const std::string second(CB_STDOUT - first.size() - 1, 'b');  // its LF is one too many
  ConsoleLine(first.data(), first.size(), 1);
  ConsoleLine(second.data(), second.size(), 1);
  // Now a file takes all that waits.
  TempDir dir;
  int fdFile = open((dir / "out").c_str(), O_WRONLY | O_CREAT, 0600);
  dup2(fdFile, 1);
  SetStdoutIsTheDocument(false);
  FlushStdout();
  dup2(fdSaved, 1);
  SetStdoutIsTheDocument(false);
  for (int fd : {fdSaved, fdNull, fdFile, fds[0], fds[1]}) close(fd);
  EXPECT_EQ(ReadFile(dir / "out"), first + "\n");
}

}  // namespace
