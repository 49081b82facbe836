// pm_app.cc: the main thread's side of the layer: the application object,
// the wait that runs Qt's event loop, close requests from signals, modal loops
// and where diagnostics go. (The message box is the windows room's.)

#include <errno.h>
#include <fcntl.h>
#include <locale.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEvent>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QSocketNotifier>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>

#include "platform/msg/pm_msg_internal.h"

namespace pm {

void MarkMainThread();
ThreadRec* MainThread();

namespace {

const QEvent::Type kWakeEvent = static_cast<QEvent::Type>(QEvent::User + 0x2a1);

int g_argc = 1;
char g_arg0[] = "quillmark";
char* g_argv[] = {g_arg0, nullptr};

std::atomic<int> g_diagFd{2};
std::atomic<bool> g_wakePosted{false};
std::atomic<bool> g_closeRequested{false};
std::atomic<HWND> g_closeTarget{0};
std::atomic<PFNMODALHOOK> g_modalHook{nullptr};
int g_signalPipe[2] = {-1, -1};

// Receives the wake-up events: serves the sends waiting for the main thread,
// also while Qt runs a loop of its own.
class Pump : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() != kWakeEvent) return QObject::event(e);
    g_wakePosted.store(false);
    ThreadRec* t = MainThread();
    if (t) {
      std::unique_lock<std::mutex> lock(g_mx);
      ServeSendsLocked(t, lock);
    }
    return true;
  }
};

// Paints a window at most once a frame. Qt paints a window as soon as its
// event loop comes round after a change; text that changes a thousand times a
// second (a list of small files) would be painted a thousand times. A paint
// request that comes sooner than a frame after the last paint waits for the
// frame's end.
class PaintPacer : public QObject {
 public:
  bool eventFilter(QObject* obj, QEvent* e) override {
    if (e->type() != QEvent::UpdateRequest || !obj->isWidgetType() ||
        !static_cast<QWidget*>(obj)->isWindow())
      return false;
    int64_t now = NowNs();
    int64_t& last = lastPaint_[obj];
    if (now - last >= kFrameNs) {
      last = now;
      return false;
    }
    if (!waiting_.contains(obj)) {
      waiting_.insert(obj);
      QPointer<QObject> window(obj);
      QTimer::singleShot((int)((last + kFrameNs - now + 999999) / 1000000), this, [this, window] {
        waiting_.remove(window.data());
        if (window)
          QCoreApplication::postEvent(window, new QEvent(QEvent::UpdateRequest),
                                      Qt::LowEventPriority);
      });
    }
    return true;
  }

 private:
  static constexpr int64_t kFrameNs = 16000000;
  QHash<QObject*, int64_t> lastPaint_;
  QSet<QObject*> waiting_;
};

Pump* g_pump = nullptr;
QTimer* g_wakeTimer = nullptr;
QSocketNotifier* g_signalNotifier = nullptr;

const char kNoDisplay[] =
    "cannot show a window: no display (DISPLAY and WAYLAND_DISPLAY are unset; "
    "QT_QPA_PLATFORM=offscreen runs without one)";

// While the application object is made, Qt's messages are held: when it
// cannot open the display it gives up with a fatal message of many lines, and
// the person gets one line that names the display instead.
bool g_fCreatingApp = false;  // main thread, inside WinInitialize
QByteArray g_heldMessages;    // main thread, while g_fCreatingApp

// One line, in one write that never waits: a standard error that nobody
// reads loses the line rather than holding the program (a close included).
void WriteDiagnostic(QByteArray b) {
  b.prepend("quillmark: ");
  b.append('\n');
  ULONG cb = 0;
  DosWriteNoWait(g_diagFd.load(), b.constData(), (ULONG)b.size(), &cb);
}

// What Qt says, on the thread that found it, when the connection to the
// display broke; it then ends the process itself (with 1, as when there is no
// display at all).
bool SaysDisplayLost(const QString& msg) {
  return msg.startsWith("The X11 connection broke") ||
         msg.startsWith("The Wayland connection broke") ||
         msg.startsWith("The Wayland connection experienced a fatal error");
}

void MessageHandler(QtMsgType type, const QMessageLogContext&, const QString& msg) {
  // The headless platform cannot fix a window's size; nothing to report.
  if (msg.contains("propagateSizeHints")) return;
  if (g_fCreatingApp && type == QtFatalMsg) {
    const char* pszDisplay = getenv("DISPLAY");
    const char* pszWayland = getenv("WAYLAND_DISPLAY");
    const char* pszPlatform = getenv("QT_QPA_PLATFORM");
    char sz[512];
    snprintf(sz, sizeof sz,
             "cannot show a window: the display cannot be opened (DISPLAY=%s, "
             "WAYLAND_DISPLAY=%s, QT_QPA_PLATFORM=%s)",
             pszDisplay ? pszDisplay : "", pszWayland ? pszWayland : "",
             pszPlatform ? pszPlatform : "");
    WriteDiagnostic(QByteArray(sz));
    _exit(1);
  }
  if (g_fCreatingApp) {
    g_heldMessages.append(msg.toUtf8()).append('\0');
    return;
  }
  WriteDiagnostic(msg.toUtf8());
  if (SaysDisplayLost(msg)) {
    void (*pfn)() = g_pfnDisplayLost.load();
    if (pfn) pfn();
  }
}

bool Set(const char* pszName) {
  const char* psz = getenv(pszName);
  return psz && *psz;
}

static_assert(std::atomic<bool>::is_always_lock_free, "set inside a signal handler");

// Marks the request at once, so that start-up sees it between its steps, and
// wakes the event loop, which carries it out (HandleCloseRequest).
extern "C" void OnCloseSignal(int) {
  int saved = errno;
  g_closeRequested.store(true);
  char c = 1;
  ssize_t n = write(g_signalPipe[1], &c, 1);
  (void)n;
  errno = saved;
}

HMQ MainQueue() {
  ThreadRec* t = MainThread();
  std::lock_guard<std::mutex> lock(g_mx);
  return t && t->queue ? t->queue->hmq : 0;
}

void HandleCloseRequest() {
  char buf[64];
  while (read(g_signalPipe[0], buf, sizeof buf) > 0) {
  }
  g_closeRequested.store(true);
  HWND hwnd = g_closeTarget.load();
  if (hwnd && WinPostMsg(hwnd, WM_CLOSE, nullptr, nullptr)) return;
  WinPostQueueMsg(MainQueue(), WM_QUIT, nullptr, nullptr);
}

}  // namespace

void (*g_pfnAppStarted)() = nullptr;
std::atomic<void (*)()> g_pfnDisplayLost{nullptr};

int DiagnosticFd() { return g_diagFd.load(); }

void WakeMain() {
  Pump* pump = g_pump;
  if (!pump) return;
  if (!g_wakePosted.exchange(true)) QCoreApplication::postEvent(pump, new QEvent(kWakeEvent));
}

void MainWaitOnce(int64_t dueNs) {
  if (dueNs != INT64_MAX) {
    int64_t ms = (dueNs - NowNs() + 999999) / 1000000;
    if (ms <= 0) return;
    g_wakeTimer->start((int)std::min<int64_t>(ms, 1 << 30));
  }
  QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  // A destroyed window leaves its widget to deleteLater, which Qt carries out
  // only when an event loop of its own returns; ours never runs one. With no
  // window procedure on the stack nothing can still use those widgets.
  if (WindowProcDepth() == 0) QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

BOOL RunModalLoop(const bool* pfDone) {
  QMSG qmsg;
  while (!*pfDone) {
    if (g_closeRequested.load()) return FALSE;
    if (!WinGetMsg(1, &qmsg, 0, 0, 0)) {
      // The outer loop must see the quit message too.
      WinPostQueueMsg(MainQueue(), WM_QUIT, qmsg.mp1, qmsg.mp2);
      return FALSE;
    }
    WinDispatchMsg(1, &qmsg);
  }
  return TRUE;
}

void EndModalLoop(bool* pfDone) {
  *pfDone = true;
  WinPostQueueMsg(MainQueue(), WM_NULL, nullptr, nullptr);
}

LONG CallModalHook(ULONG kind, HWND hwnd, char* pszText) {
  PFNMODALHOOK pfn = g_modalHook.load();
  return pfn ? pfn(kind, hwnd, pszText) : -1;
}

}  // namespace pm

using namespace pm;

HAB WinInitialize(ULONG) {
  if (!MainThread() && !QApplication::instance() && !Set("DISPLAY") && !Set("WAYLAND_DISPLAY") &&
      !Set("QT_QPA_PLATFORM"))
    return 0;
  ThreadRec* t = Self();
  if (!MainThread()) {
    MarkMainThread();
    qInstallMessageHandler(MessageHandler);
    if (!QApplication::instance()) {
      g_fCreatingApp = true;
      new QApplication(g_argc, g_argv);
      g_fCreatingApp = false;
      // It came up after all: what Qt said on the way goes out as usual.
      for (const QByteArray& b : g_heldMessages.split('\0'))
        if (!b.isEmpty()) WriteDiagnostic(b);
      g_heldMessages.clear();
    }
    // Qt takes the user's locale at its start. Numbers are written and read
    // with a point whatever the user's language: every size and rate the
    // program shows or sends, and every number it reads of the downloader's.
    setlocale(LC_NUMERIC, "C");
    qApp->setQuitOnLastWindowClosed(false);
    if (g_pfnAppStarted) g_pfnAppStarted();
#if defined(__SANITIZE_THREAD__)
    // Qt hands large image work to the threads of its global pool, which
    // share the pool's queue under Qt's own locks; ThreadSanitizer sees those
    // calls but not the locks (Qt is not built with it), and names no frame of
    // them to suppress. One pool thread leaves that queue nobody to race with
    // but the main thread, whose side tests/sanitizers/tsan.supp names.
    QThreadPool::globalInstance()->setMaxThreadCount(1);
#endif
    g_pump = new Pump;
    qApp->installEventFilter(new PaintPacer);
    g_wakeTimer = new QTimer;
    g_wakeTimer->setSingleShot(true);
    QObject::connect(g_wakeTimer, &QTimer::timeout, [] {});
  }
  return t->tid;
}

PCSZ PmWindowSystemError() { return MainThread() ? "" : kNoDisplay; }

BOOL WinTerminate(HAB hab) {
  // The application object lives until the process ends.
  return hab ? TRUE : FALSE;
}

void PmSetDiagnosticHandle(HFILE hf) { g_diagFd.store(hf); }

void PmWarning(PCSZ pszFormat, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, pszFormat);
  int n = vsnprintf(buf, sizeof buf, pszFormat, ap);
  va_end(ap);
  if (n < 0) return;
  WriteDiagnostic(QByteArray(buf, (qsizetype)PmTextFit(buf, sizeof buf - 1)));
}

void PmInstallCloseSignals() {
  if (g_signalPipe[0] >= 0) return;
  if (pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  g_signalNotifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read);
  QObject::connect(g_signalNotifier, &QSocketNotifier::activated, [] { HandleCloseRequest(); });
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnCloseSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  // A closed standard output must not end the program.
  signal(SIGPIPE, SIG_IGN);
}

void PmSetCloseTarget(HWND hwnd) { g_closeTarget.store(hwnd); }

BOOL PmCloseRequested() { return g_closeRequested.load() ? TRUE : FALSE; }

void PmSetModalHook(PFNMODALHOOK pfn) { g_modalHook.store(pfn); }
