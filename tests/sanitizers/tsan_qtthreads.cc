// tsan_qtthreads.cc: linked into every program and test of a ThreadSanitizer
// build (scripts/sanitize thread) and into nothing else. It drops the reports
// one of whose two accesses was made on one of Qt's own worker threads that
// serve other threads: the D-Bus connection thread (QDBusConnection: the
// session bus's calls and signals, assistive technology, the platform theme's
// questions to the desktop) and the Wayland client's event threads
// (WaylandEventThread).
//
// Such a thread runs Qt's code alone. What it makes (messages and their
// arguments, queued calls, posted events, the connections it adds to the
// objects it serves) reaches other threads through Qt's queues under Qt's own
// locks: futexes inside Qt, which is not built with ThreadSanitizer, so every
// such hand-over looks unordered. The functions that do it are Qt's internal
// ones and have no name in the installed library; ThreadSanitizer records only
// the innermost Qt frame of an access, so such a report shows an allocator or
// memmove call and an address in libQt6Core, nothing a suppression in
// tsan.supp could match short of the whole library. The rule here is scoped to
// the thread instead: a race between two threads of ours is still reported,
// also over data that one of these threads made.
//
// One pair of threads of ours is treated alike: the two session-bus threads
// (the notifications' "quillmark-bus" and the service's "quillmark-service").
// Each drives Qt D-Bus on a connection of its own and shares nothing of ours
// with the other, so a report whose accesses are all theirs is over Qt's own
// data, which Qt hands between them under its futex locks. A report with one
// access of theirs and one of another thread of ours is still printed.

#include <cstdint>
#include <cstring>

extern "C" {
// ThreadSanitizer's interface for reading a report (its runtime defines them).
int __tsan_get_report_data(void* report, const char** description, int* count, int* stack_count,
                           int* mop_count, int* loc_count, int* mutex_count, int* thread_count,
                           int* unique_tid_count, void** sleep_trace, uintptr_t trace_size);
int __tsan_get_report_mop(void* report, uintptr_t idx, int* tid, void** addr, int* size, int* write,
                          int* atomic, void** trace, uintptr_t trace_size);
int __tsan_get_report_thread(void* report, uintptr_t idx, int* tid, uint64_t* os_id, int* running,
                             const char** name, int* parent_tid, void** trace,
                             uintptr_t trace_size);
}

namespace {

// The names Qt gives these threads, as the system keeps them (15 bytes).
const char* const kQtWorkerThreads[] = {"QDBusConnection", "WaylandEventThr"};

// Our session-bus threads, by the same rule (names cut to 15 bytes).
const char* const kOurBusThreads[] = {"quillmark-bus", "quillmark-servi"};

bool ThreadNamed(void* report, int threadCount, int tid, const char* const* apszNames,
                 size_t cNames) {
  for (int i = 0; i < threadCount; i++) {
    int id, running, parent;
    uint64_t osId;
    const char* name = nullptr;
    void* trace[1];
    if (!__tsan_get_report_thread(report, i, &id, &osId, &running, &name, &parent, trace, 1) ||
        id != tid || !name)
      continue;
    for (size_t k = 0; k < cNames; k++)
      if (strncmp(name, apszNames[k], strlen(apszNames[k])) == 0) return true;
  }
  return false;
}

bool IsQtWorkerThread(void* report, int threadCount, int tid) {
  return ThreadNamed(report, threadCount, tid, kQtWorkerThreads,
                     sizeof kQtWorkerThreads / sizeof *kQtWorkerThreads);
}

bool IsOurBusThread(void* report, int threadCount, int tid) {
  return ThreadNamed(report, threadCount, tid, kOurBusThreads,
                     sizeof kOurBusThreads / sizeof *kOurBusThreads);
}

}  // namespace

namespace __tsan {

struct ReportDesc;

// The runtime asks this before it prints a report; true drops it.
bool OnReport(const ReportDesc* rep, bool suppressed) {
  if (suppressed) return true;
  void* report = const_cast<ReportDesc*>(rep);
  const char* description;
  int count, stacks, mops, locs, mutexes, threads, uniqueTids;
  void* sleep[1];
  if (!__tsan_get_report_data(report, &description, &count, &stacks, &mops, &locs, &mutexes,
                              &threads, &uniqueTids, sleep, 1))
    return false;
  bool fAllOurBusThreads = mops > 0;
  for (int i = 0; i < mops; i++) {
    int tid, size, write, atomic;
    void* addr;
    void* trace[1];
    if (!__tsan_get_report_mop(report, i, &tid, &addr, &size, &write, &atomic, trace, 1)) {
      fAllOurBusThreads = false;
      continue;
    }
    if (IsQtWorkerThread(report, threads, tid)) return true;
    if (!IsOurBusThread(report, threads, tid)) fAllOurBusThreads = false;
  }
  return fAllOurBusThreads;
}

}  // namespace __tsan
