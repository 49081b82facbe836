// pm_core.cc: threads, message queues, posted and sent messages, timers and
// sleeps. The main thread's waits run Qt's event loop (pm_app.cc); every
// other thread waits on its condition variable under g_mx.

#include <errno.h>
#include <pthread.h>
#include <string.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/msg/pm_msg_internal.h"

namespace pm {

std::mutex g_mx;

namespace {

std::unordered_map<TID, ThreadRec*> g_threads;  // g_mx
std::unordered_map<HMQ, Queue*> g_queues;       // g_mx
TID g_nextTid = 1;                              // g_mx
HMQ g_nextHmq = 0x100;                          // g_mx
thread_local ThreadRec* tls_self = nullptr;
// WinDeferWakes: whether this thread holds back the wakes it gives, and the
// threads it owes one (by id: a thread may end meanwhile).
thread_local bool tls_deferWakes = false;
thread_local std::vector<TID> tls_wakesOwed;
std::atomic<ThreadRec*> g_mainThread{nullptr};

ThreadRec* NewThreadRecLocked() {
  ThreadRec* t = new ThreadRec;
  t->tid = g_nextTid++;
  t->stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  g_threads[t->tid] = t;
  return t;
}

Queue* FindQueueLocked(HMQ hmq) {
  auto it = g_queues.find(hmq);
  return it == g_queues.end() ? nullptr : it->second;
}

// Ends every send still waiting in a queue that goes away: its sender gets 0.
void FailSendsLocked(Queue* q) {
  for (auto& s : q->sends) {
    if (s->state == kPending) {
      s->state = kDone;
      s->result = nullptr;
      if (s->sender) s->sender->cv.notify_all();
    }
  }
  q->sends.clear();
}

void DestroyQueueLocked(Queue* q) {
  FailSendsLocked(q);
  if (q->owner && q->owner->queue == q) q->owner->queue = nullptr;
  g_queues.erase(q->hmq);
  delete q;
}

// Takes the oldest posted message (or the first due timer) out of q.
bool TakeMessageLocked(Queue* q, QMSG* pqmsg, bool remove) {
  if (!q->posted.empty()) {
    Posted& p = q->posted.front();
    *pqmsg = p.qmsg;
    if (p.text) pqmsg->mp1 = (MPARAM)p.text->c_str();
    if (remove) {
      if (p.text) {
        q->currentText = std::move(*p.text);
        pqmsg->mp1 = (MPARAM)q->currentText.c_str();
      }
      q->posted.pop_front();
    }
    return true;
  }
  int64_t now = NowNs();
  Timer* due = nullptr;
  for (auto& tm : q->timers)
    if (tm.dueNs <= now && (!due || tm.dueNs < due->dueNs)) due = &tm;
  if (due) {
    memset(pqmsg, 0, sizeof(*pqmsg));
    pqmsg->hwnd = due->hwnd;
    pqmsg->msg = WM_TIMER;
    pqmsg->mp1 = MPFROMLONG(due->id);
    pqmsg->time = (ULONG)(now / 1000000);
    if (remove) {
      // A late timer is delivered once; the next tick keeps the period's grid.
      due->dueNs += due->periodNs;
      if (due->dueNs <= now) due->dueNs = now + due->periodNs;
    }
    return true;
  }
  return false;
}

int64_t NextTimerDueLocked(Queue* q) {
  int64_t next = INT64_MAX;
  for (auto& tm : q->timers) next = std::min(next, tm.dueNs);
  return next;
}

// Joins a stopped worker and frees its record. Caller holds the lock in
// `lock`; it is released during the join.
void JoinStoppedLocked(ThreadRec* t, std::unique_lock<std::mutex>& lock) {
  lock.unlock();
  pthread_join(t->thread, nullptr);
  lock.lock();
  if (t->queue) DestroyQueueLocked(t->queue);
  g_threads.erase(t->tid);
  close(t->stopFd);
  if (t->wakeFd >= 0) close(t->wakeFd);
  delete t;
}

void* ThreadEntry(void* arg) {
  ThreadRec* t = static_cast<ThreadRec*>(arg);
  tls_self = t;
  try {
    t->pfn(t->param);
  } catch (const ThreadStop&) {
    // A stop request unwound the thread from its blocking call.
  }
  std::lock_guard<std::mutex> lock(g_mx);
  ReleaseWakesLocked();
  if (t->queue) DestroyQueueLocked(t->queue);
  return nullptr;
}

}  // namespace

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

namespace {

// A thread this layer did not start (a test's, a library's) gets its record
// on first use (Self); the record goes with the thread, and its queue with
// it, unless a window still names the thread as its owner. The main thread's
// stays until the process ends.
struct ForeignThreadEnd {
  ~ForeignThreadEnd() {
    ThreadRec* t = tls_self;
    if (!t || t->started || t->isMain) return;
    std::lock_guard<std::mutex> lock(g_mx);
    if (AnyWindowOwnedByLocked(t)) return;
    if (t->queue) DestroyQueueLocked(t->queue);
    g_threads.erase(t->tid);
    close(t->stopFd);
    if (t->wakeFd >= 0) close(t->wakeFd);
    delete t;
    tls_self = nullptr;
  }
};
thread_local ForeignThreadEnd tls_foreignEnd;

}  // namespace

ThreadRec* Self() {
  if (!tls_self) {
    std::lock_guard<std::mutex> lock(g_mx);
    tls_self = NewThreadRecLocked();
    (void)&tls_foreignEnd;  // made now, so that it runs at the thread's end
  }
  return tls_self;
}

void MarkMainThread() {
  ThreadRec* t = Self();
  t->isMain = true;
  g_mainThread.store(t);
}

bool OnMainThread() { return tls_self && tls_self->isMain; }

ThreadRec* MainThread() { return g_mainThread.load(); }

void CheckStop(ThreadRec* t) {
  if (t->stop.load()) throw ThreadStop();
}

void WakeThreadLocked(ThreadRec* t) {
  t->cv.notify_all();  // the main thread too may wait on it (in a send)
  if (t->isMain) WakeMain();
  if (t->wakeFd >= 0) {
    uint64_t one = 1;
    ssize_t n = write(t->wakeFd, &one, sizeof one);
    (void)n;
  }
}

void WakeReceiverLocked(ThreadRec* t) {
  if (!tls_deferWakes || t == tls_self) {
    WakeThreadLocked(t);
    return;
  }
  if (std::find(tls_wakesOwed.begin(), tls_wakesOwed.end(), t->tid) == tls_wakesOwed.end())
    tls_wakesOwed.push_back(t->tid);
}

void ReleaseWakesLocked() {
  for (TID tid : tls_wakesOwed) {
    auto it = g_threads.find(tid);
    if (it != g_threads.end()) WakeThreadLocked(it->second);
  }
  tls_wakesOwed.clear();
}

void ReleaseWakes() {
  if (tls_wakesOwed.empty()) return;
  std::lock_guard<std::mutex> lock(g_mx);
  ReleaseWakesLocked();
}

std::shared_ptr<SendRec> QueueSendWithoutWaitLocked(HWND hwnd, ULONG msg) {
  WindowRec* w = FindWindowLocked(hwnd);
  if (!w || !w->thread || w->thread == tls_self || !w->thread->queue) return nullptr;
  Queue* q = w->thread->queue;
  if (q->sends.size() >= kSendsWithoutWait) return nullptr;
  auto s = std::make_shared<SendRec>();
  s->hwnd = hwnd;
  s->msg = msg;
  q->sends.push_back(s);
  WakeReceiverLocked(w->thread);
  return s;
}

// The window's text that s carried has been applied (or its handler was
// stopped): readers get the window's own text again.
static void EndTextInFlightLocked(const SendRec* s) {
  if (!s->fPendingText) return;
  WindowRec* w = FindWindowLocked(s->hwnd);
  if (w && w->textInFlight == s) w->textInFlight = nullptr;
}

void ServeSendsLocked(ThreadRec* t, std::unique_lock<std::mutex>& lock) {
  while (t->queue && !t->queue->sends.empty()) {
    std::shared_ptr<SendRec> s = t->queue->sends.front();
    t->queue->sends.pop_front();
    if (s->state != kPending) continue;  // abandoned by a stopped sender
    if (s->fPendingText) {
      // The window's latest text, unless the owner set one itself since.
      WindowRec* w = FindWindowLocked(s->hwnd);
      if (!w || !w->fTextPending) continue;
      s->text = std::move(w->pendingText);
      w->pendingText.clear();
      w->fTextPending = false;
      w->textInFlight = s.get();  // still the latest text until it is shown
      s->mp1 = (MPARAM)s->text.c_str();
    }
    s->state = kRunning;
    s->receiver = t;
    lock.unlock();
    MRESULT mr = nullptr;
    try {
      mr = CallWindowProc(s->hwnd, s->msg, s->mp1, s->mp2);
    } catch (...) {
      lock.lock();
      EndTextInFlightLocked(s.get());
      s->state = kDone;
      if (s->sender) {
        s->sender->cv.notify_all();
        if (s->sender->joinAfterSend) JoinStoppedLocked(s->sender, lock);
      }
      throw;
    }
    lock.lock();
    EndTextInFlightLocked(s.get());
    s->result = mr;
    s->state = kDone;
    if (!s->sender) continue;  // nobody waits for this one
    s->sender->cv.notify_all();
    // The handler stopped its own sender: now that the parameters are no longer
    // in use the sender unwinds, and it is joined here.
    if (s->sender->joinAfterSend) JoinStoppedLocked(s->sender, lock);
  }
}

// Waits on a worker thread until notified or until dueNs; throws on stop.
static void WaitLocked(ThreadRec* t, std::unique_lock<std::mutex>& lock, int64_t dueNs) {
  CheckStop(t);
  ReleaseWakesLocked();
  if (dueNs == INT64_MAX) {
    t->cv.wait(lock);
  } else {
    int64_t now = NowNs();
    if (dueNs > now) t->cv.wait_for(lock, std::chrono::nanoseconds(dueNs - now));
  }
  CheckStop(t);
}

// The main thread's wait: runs Qt's event loop once (pm_app.cc).
void MainWaitOnce(int64_t dueNs);

}  // namespace pm

using namespace pm;

// ---- Threads ------------------------------------------------------------------

APIRET DosCreateThread(TID* ptid, PFNTHREAD pfn, ULONG param, ULONG cbStack) {
  ThreadRec* t;
  {
    std::lock_guard<std::mutex> lock(g_mx);
    t = NewThreadRecLocked();
  }
  t->pfn = pfn;
  t->param = param;
  t->started = true;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // Take more than asked where the C library needs it (formatting of doubles,
  // the unwinder).
  size_t cb = std::max<size_t>(cbStack, 256 * 1024);
  pthread_attr_setstacksize(&attr, cb);
  int rc = pthread_create(&t->thread, &attr, ThreadEntry, t);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::lock_guard<std::mutex> lock(g_mx);
    g_threads.erase(t->tid);
    close(t->stopFd);
    delete t;
    if (ptid) *ptid = 0;
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  if (ptid) *ptid = t->tid;
  return NO_ERROR;
}

APIRET DosKillThread(TID tid) {
  std::unique_lock<std::mutex> lock(g_mx);
  auto it = g_threads.find(tid);
  if (it == g_threads.end()) return ERROR_INVALID_THREADID;
  ThreadRec* t = it->second;
  if (t == tls_self || !t->started || t->killed) return ERROR_INVALID_THREADID;
  t->killed = true;
  t->stop.store(true);
  t->cv.notify_all();
  uint64_t one = 1;
  ssize_t n = write(t->stopFd, &one, sizeof one);
  (void)n;
  SendRec* s = t->waitingSend;
  if (s && s->state == kRunning && s->receiver == tls_self) {
    // The caller is running the send t waits for, so t cannot end before this
    // handler returns. The stop wins: t gives up the send's result and is
    // joined when the handler has returned (ServeSendsLocked).
    t->joinAfterSend = true;
    return NO_ERROR;
  }
  JoinStoppedLocked(t, lock);
  return NO_ERROR;
}

APIRET DosSleep(ULONG msec) {
  ThreadRec* t = Self();
  ReleaseWakes();
  if (t->isMain || !t->started) {
    // The main thread is never stopped; it serves nothing while it sleeps.
    CheckStop(t);
    std::this_thread::sleep_for(std::chrono::milliseconds(msec));
    return NO_ERROR;
  }
  std::unique_lock<std::mutex> lock(g_mx);
  int64_t due = NowNs() + (int64_t)msec * 1000000;
  CheckStop(t);
  while (NowNs() < due) {
    t->cv.wait_for(lock, std::chrono::nanoseconds(std::max<int64_t>(due - NowNs(), 0)));
    CheckStop(t);
  }
  return NO_ERROR;
}

TID DosQueryThreadId() { return Self()->tid; }

ULONG WinGetCurrentTime(HAB) { return (ULONG)(NowNs() / 1000000); }

// ---- Queues -------------------------------------------------------------------

HMQ WinCreateMsgQueue(HAB hab, LONG cmsg) {
  if (!hab) return 0;
  ThreadRec* t = Self();
  std::lock_guard<std::mutex> lock(g_mx);
  if (t->queue) return 0;  // one queue per thread
  Queue* q = new Queue;
  q->hmq = g_nextHmq++;
  q->owner = t;
  if (cmsg > 0) q->limit = (size_t)cmsg;
  t->queue = q;
  g_queues[q->hmq] = q;
  return q->hmq;
}

BOOL WinDestroyMsgQueue(HMQ hmq) {
  std::lock_guard<std::mutex> lock(g_mx);
  Queue* q = FindQueueLocked(hmq);
  if (!q || q->owner != Self()) return FALSE;
  DestroyQueueLocked(q);
  return TRUE;
}

BOOL pm::PostLocked(Queue* q, HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, PCSZ pszText) {
  if (!q || q->posted.size() >= q->limit) return FALSE;
  Posted p;
  p.qmsg.hwnd = hwnd;
  p.qmsg.msg = msg;
  p.qmsg.mp1 = mp1;
  p.qmsg.mp2 = mp2;
  p.qmsg.time = (ULONG)(NowNs() / 1000000);
  if (pszText) p.text.reset(new std::string(pszText));
  q->posted.push_back(std::move(p));
  WakeReceiverLocked(q->owner);
  return TRUE;
}

BOOL WinPostQueueMsg(HMQ hmq, ULONG msg, MPARAM mp1, MPARAM mp2) {
  std::lock_guard<std::mutex> lock(g_mx);
  return PostLocked(FindQueueLocked(hmq), 0, msg, mp1, mp2, nullptr);
}

BOOL WinPostQueueText(HMQ hmq, ULONG msg, PCSZ pszText) {
  std::lock_guard<std::mutex> lock(g_mx);
  return PostLocked(FindQueueLocked(hmq), 0, msg, nullptr, nullptr, pszText ? pszText : "");
}

BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  std::lock_guard<std::mutex> lock(g_mx);
  WindowRec* w = FindWindowLocked(hwnd);
  if (!w || !w->thread || !w->thread->queue) return FALSE;
  return PostLocked(w->thread->queue, hwnd, msg, mp1, mp2, nullptr);
}

const std::string& pm::LatestTextLocked(const WindowRec* w) {
  if (w->fTextPending) return w->pendingText;
  return w->textInFlight ? w->textInFlight->text : w->text;
}

bool pm::SetTextWithoutWait(HWND hwnd, PCSZ pszText) {
  ThreadRec* self = Self();
  std::lock_guard<std::mutex> lock(g_mx);
  CheckStop(self);
  WindowRec* w = FindWindowLocked(hwnd);
  if (!w || !w->thread || w->thread == self || !w->thread->queue) return false;
  if (!pszText) pszText = "";
  // The kinds whose record keeps the very text they show: the same text
  // again would change nothing there.
  if ((w->kind == K_STATIC || w->kind == K_ENTRY) && LatestTextLocked(w) == pszText) return true;
  if (w->fTextPending) {
    w->pendingText = pszText;  // the send that waits already takes it
    return true;
  }
  std::shared_ptr<SendRec> s = QueueSendWithoutWaitLocked(hwnd, WM_SETWINDOWPARAMS);
  if (!s) return false;
  s->fPendingText = true;
  w->pendingText = pszText;
  w->fTextPending = true;
  return true;
}

namespace {

// Hands a send over without waiting; pszText, when given, travels as a copy
// in mp2. Sends and waits when the owner is the caller or too many wait.
BOOL SendWithoutWait(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, PCSZ pszText) {
  {
    ThreadRec* self = Self();
    std::lock_guard<std::mutex> lock(g_mx);
    CheckStop(self);
    if (!FindWindowLocked(hwnd)) return FALSE;
    if (std::shared_ptr<SendRec> s = QueueSendWithoutWaitLocked(hwnd, msg)) {
      if (pszText) s->text = pszText;
      s->mp1 = mp1;
      s->mp2 = pszText ? (MPARAM)s->text.c_str() : mp2;
      return TRUE;
    }
  }
  WinSendMsg(hwnd, msg, mp1, pszText ? (MPARAM)pszText : mp2);
  return TRUE;
}

}  // namespace

BOOL WinSendMsgNoWait(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  return SendWithoutWait(hwnd, msg, mp1, mp2, nullptr);
}

BOOL WinSendMsgTextNoWait(HWND hwnd, ULONG msg, MPARAM mp1, PCSZ pszText) {
  return SendWithoutWait(hwnd, msg, mp1, nullptr, pszText ? pszText : "");
}

void WinDeferWakes(BOOL fDefer) {
  tls_deferWakes = fDefer != FALSE;
  if (!fDefer) ReleaseWakes();
}

void pm::DropPendingText(HWND hwnd) {
  ThreadRec* self = Self();
  std::lock_guard<std::mutex> lock(g_mx);
  WindowRec* w = FindWindowLocked(hwnd);
  if (w && w->thread == self) {
    w->fTextPending = false;
    w->pendingText.clear();
    w->textInFlight = nullptr;
  }
}

MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  ThreadRec* self = Self();
  std::unique_lock<std::mutex> lock(g_mx);
  CheckStop(self);
  WindowRec* w = FindWindowLocked(hwnd);
  if (!w) return nullptr;
  if (w->thread == self) {
    lock.unlock();
    return CallWindowProc(hwnd, msg, mp1, mp2);
  }
  ThreadRec* owner = w->thread;
  if (!owner || !owner->queue) return nullptr;
  auto s = std::make_shared<SendRec>();
  s->hwnd = hwnd;
  s->msg = msg;
  s->mp1 = mp1;
  s->mp2 = mp2;
  s->sender = self;
  owner->queue->sends.push_back(s);
  WakeThreadLocked(owner);
  ReleaseWakesLocked();  // this thread waits now
  // Says which send this thread waits for, for as long as it waits (g_mx is
  // held whenever this scope is left).
  struct Waiting {
    ThreadRec* t;
    SendRec* outer;
    ~Waiting() { t->waitingSend = outer; }
  } waiting{self, self->waitingSend};
  self->waitingSend = s.get();
  for (;;) {
    // A stop wins over a result that came in at the same time.
    if (self->stop.load()) {
      if (s->state == kPending) {
        s->state = kAbandoned;  // its receiver skips it
        throw ThreadStop();
      }
      // The owner is running it with our parameters: let it finish first.
      while (s->state != kDone) self->cv.wait(lock);
      throw ThreadStop();
    }
    if (s->state == kDone) return s->result;
    ServeSendsLocked(self, lock);
    if (s->state != kDone && !self->stop.load()) self->cv.wait(lock);
  }
}

BOOL WinGetMsg(HAB hab, QMSG* pqmsg, HWND, ULONG, ULONG) {
  (void)hab;
  ThreadRec* t = Self();
  std::unique_lock<std::mutex> lock(g_mx);
  for (;;) {
    CheckStop(t);
    Queue* q = t->queue;
    if (!q) {
      memset(pqmsg, 0, sizeof(*pqmsg));
      pqmsg->msg = WM_QUIT;
      return FALSE;
    }
    ServeSendsLocked(t, lock);
    q = t->queue;
    if (!q) continue;
    if (TakeMessageLocked(q, pqmsg, true)) return pqmsg->msg != WM_QUIT;
    int64_t due = NextTimerDueLocked(q);
    if (t->isMain) {
      lock.unlock();
      MainWaitOnce(due);
      lock.lock();
    } else {
      WaitLocked(t, lock, due);
    }
  }
}

BOOL WinPeekMsg(HAB, QMSG* pqmsg, HWND, ULONG, ULONG, ULONG fl) {
  ThreadRec* t = Self();
  std::unique_lock<std::mutex> lock(g_mx);
  CheckStop(t);
  ServeSendsLocked(t, lock);
  Queue* q = t->queue;
  if (!q) return FALSE;
  return TakeMessageLocked(q, pqmsg, fl & PM_REMOVE) ? TRUE : FALSE;
}

MRESULT WinDispatchMsg(HAB, QMSG* pqmsg) {
  if (!pqmsg->hwnd) return nullptr;
  return CallWindowProc(pqmsg->hwnd, pqmsg->msg, pqmsg->mp1, pqmsg->mp2);
}

ULONG WinStartTimer(HAB, HWND hwnd, ULONG idTimer, ULONG dtTimeout) {
  ThreadRec* t = Self();
  std::lock_guard<std::mutex> lock(g_mx);
  Queue* q = t->queue;
  if (hwnd) {
    WindowRec* w = FindWindowLocked(hwnd);
    if (!w || !w->thread) return 0;
    q = w->thread->queue;
  }
  if (!q) return 0;
  if (!hwnd) {
    // A queue timer: the requested id when free, else the next free one.
    auto taken = [&](ULONG id) {
      for (auto& tm : q->timers)
        if (tm.hwnd == 0 && tm.id == id) return true;
      return false;
    };
    if (idTimer == 0 || taken(idTimer)) {
      idTimer = 0x8000;
      while (taken(idTimer)) idTimer++;
    }
  }
  int64_t period = (int64_t)std::max<ULONG>(dtTimeout, 1) * 1000000;
  for (auto& tm : q->timers) {
    if (tm.hwnd == hwnd && tm.id == idTimer) {
      tm.periodNs = period;
      tm.dueNs = NowNs() + period;
      WakeThreadLocked(q->owner);
      return idTimer;
    }
  }
  Timer tm;
  tm.hwnd = hwnd;
  tm.id = idTimer;
  tm.periodNs = period;
  tm.dueNs = NowNs() + period;
  q->timers.push_back(tm);
  WakeThreadLocked(q->owner);
  return idTimer;
}

BOOL WinStopTimer(HAB, HWND hwnd, ULONG idTimer) {
  ThreadRec* t = Self();
  std::lock_guard<std::mutex> lock(g_mx);
  Queue* q = t->queue;
  if (hwnd) {
    WindowRec* w = FindWindowLocked(hwnd);
    if (!w || !w->thread) return FALSE;
    q = w->thread->queue;
  }
  if (!q) return FALSE;
  for (size_t i = 0; i < q->timers.size(); i++) {
    if (q->timers[i].hwnd == hwnd && q->timers[i].id == idTimer) {
      q->timers.erase(q->timers.begin() + (long)i);
      return TRUE;
    }
  }
  return FALSE;
}

// ---- Date and time ----------------------------------------------------------------

APIRET DosGetDateTime(DATETIME* pdt) {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm tmv;
  localtime_r(&ts.tv_sec, &tmv);
  pdt->hours = (UCHAR)tmv.tm_hour;
  pdt->minutes = (UCHAR)tmv.tm_min;
  pdt->seconds = (UCHAR)tmv.tm_sec;
  pdt->hundredths = (UCHAR)(ts.tv_nsec / 10000000);
  pdt->day = (UCHAR)tmv.tm_mday;
  pdt->month = (UCHAR)(tmv.tm_mon + 1);
  pdt->year = (USHORT)(tmv.tm_year + 1900);
  pdt->timezone = (SHORT)(-tmv.tm_gmtoff / 60);
  pdt->weekday = (UCHAR)tmv.tm_wday;
  return NO_ERROR;
}
