// pm_sessionbus.cc: what the program tells the desktop over the session bus: a
// notification (org.freedesktop.Notifications) and the progress and urgency of
// its task-bar entry (the com.canonical.Unity.LauncherEntry signal Update).
//
// One thread, the bus thread, connects and then owns the connection. The calls
// only write what they want told into g_bus and kick the thread's worker; the
// worker compares that with what it told last and sends the difference. So a
// caller never waits for the bus, a progress that changes a thousand times a
// second still goes out four times, and a bus that takes long to answer only
// holds back the bus thread.

#include <stdlib.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDeadlineTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <QVariantMap>
#include <QWindow>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/pm_desktop_internal.h"

namespace {

const char kAppName[] = "Quillmark";
const char kAppIcon[] = "quillmark";       // the icon the install puts into the theme
const char kDesktopEntry[] = "quillmark";  // quillmark.desktop
const char kAppUri[] = "application://quillmark.desktop";
const char kEntryPath[] = "/com/canonical/unity/launcherentry/quillmark";
const char kEntryInterface[] = "com.canonical.Unity.LauncherEntry";
const char kNotifyService[] = "org.freedesktop.Notifications";
const char kNotifyPath[] = "/org/freedesktop/Notifications";
// A service that has not answered by then is taken for one that never will.
const int kCallTimeoutMs = 5000;
// The progress goes out at most this often.
const int64_t kProgressIntervalNs = 250 * 1000000LL;
// Shut-down waits this long for the bus thread, and the thread this long for
// the bus to confirm that what it sent has arrived.
const int kCloseWaitMs = 500;
const int kFlushWaitMs = 300;

const QEvent::Type kKickEvent = static_cast<QEvent::Type>(QEvent::User + 0x2a2);

struct Notice {
  QString summary, body;
  HWND hwnd = 0;
  QStringList labels;
  std::vector<PMNOTIFYACTION> actions;  // without their labels
};

class BusWorker;

enum BusState { kNotStarted, kRunning, kNoBus };

// What the callers want told, and the bus thread. A request that comes while
// the thread is still connecting waits here until it has.
struct BusRequests {
  BusState state = kNotStarted;
  int generation = 0;  // of the thread that serves these requests
  QThread* thread = nullptr;
  BusWorker* worker = nullptr;  // from the thread's connection to its end
  bool kicked = false;          // a kick is on its way to the worker
  LONG percent = -1;            // the progress wanted; -1 hidden
  bool urgent = false;
  std::optional<Notice> notice;  // the notification to send next
  bool closing = false;
};

// Guards g_bus. Held only for copying requests and posting the kick (which
// calls nothing of ours), never across a call on the bus.
std::mutex g_busMx;
BusRequests g_bus;

// The session bus's address; empty when the session has none.
std::string SessionBusAddress() {
  const char* pszAddress = getenv("DBUS_SESSION_BUS_ADDRESS");
  return pszAddress ? pszAddress : "";
}

class BusWorker : public QObject {
  Q_OBJECT

 public:
  BusWorker(const QDBusConnection& conn, int generation) : conn_(conn), generation_(generation) {
    progressTimer_.setSingleShot(true);
    connect(&progressTimer_, &QTimer::timeout, this, [this] { Serve(); });
    // The service named: Qt lets through only what the name's owner sends.
    conn_.connect(kNotifyService, kNotifyPath, kNotifyService, "ActionInvoked", this,
                  SLOT(OnActionInvoked(uint, QString)));
    conn_.connect(kNotifyService, kNotifyPath, kNotifyService, "NotificationClosed", this,
                  SLOT(OnNotificationClosed(uint, uint)));
  }

  bool event(QEvent* e) override {
    if (e->type() != kKickEvent) return QObject::event(e);
    Serve();
    return true;
  }

 public slots:
  void OnActionInvoked(uint id, const QString& key) {
    bool ok = false;
    int i = key.toInt(&ok);
    if (id == 0 || id != idShown_ || !ok || i < 0 || (size_t)i >= actionsShown_.size()) return;
    const PMNOTIFYACTION& a = actionsShown_[(size_t)i];
    WinPostMsg(hwndShown_, a.msg, a.mp1, a.mp2);
  }

  void OnNotificationClosed(uint id, uint) {
    if (id == 0 || id != idShown_) return;
    idShown_ = 0;
    actionsShown_.clear();
  }

 private:
  // Tells what changed since the last time; at the end of a close, quits.
  void Serve() {
    LONG percent;
    bool urgent, closing;
    std::optional<Notice> notice;
    {
      std::lock_guard<std::mutex> lock(g_busMx);
      if (g_bus.generation != generation_) {
        // A close gave up waiting for this thread: it ends once it is free.
        QThread::currentThread()->quit();
        return;
      }
      g_bus.kicked = false;
      percent = g_bus.percent;
      urgent = g_bus.urgent;
      closing = g_bus.closing;
      if (!busy_ && g_bus.notice) {
        notice = std::move(g_bus.notice);
        g_bus.notice.reset();
      }
    }
    QVariantMap props;
    if (percent != percentShown_) {
      int64_t now = pm::NowNs();
      if (closing || now - progressSentNs_ >= kProgressIntervalNs) {
        if (percent >= 0) props["progress"] = percent / 100.0;
        props["progress-visible"] = percent >= 0;
        percentShown_ = percent;
        progressSentNs_ = now;
      } else if (!progressTimer_.isActive()) {
        progressTimer_.start((int)((kProgressIntervalNs - (now - progressSentNs_)) / 1000000) + 1);
      }
    }
    if (urgent != urgentShown_) {
      props["urgent"] = urgent;
      urgentShown_ = urgent;
    }
    if (!props.isEmpty()) {
      QDBusMessage m = QDBusMessage::createSignal(kEntryPath, kEntryInterface, "Update");
      m << QString(kAppUri) << props;
      conn_.send(m);
    }
    if (notice) Send(*notice);
    if (closing && !busy_) Finish();
  }

  // A notification takes two calls: what the service can show, then the
  // notification itself. Newer requests wait in g_bus meanwhile.
  void Send(const Notice& n) {
    busy_ = true;
    QDBusMessage m = QDBusMessage::createMethodCall(kNotifyService, kNotifyPath, kNotifyService,
                                                    "GetCapabilities");
    Await(m, [this, n](const QDBusMessage& reply) {
      QStringList caps = reply.arguments().value(0).toStringList();
      QStringList actions;
      for (int i = 0; i < n.labels.size(); i++) actions << QString::number(i) << n.labels[i];
      QVariantMap hints;
      hints["desktop-entry"] = QString(kDesktopEntry);
      QDBusMessage m =
          QDBusMessage::createMethodCall(kNotifyService, kNotifyPath, kNotifyService, "Notify");
      // The body names what the server chose; a service that reads markup in
      // it gets it escaped.
      m << QString(kAppName) << (uint)idShown_ << QString(kAppIcon) << n.summary
        << (caps.contains("body-markup") ? n.body.toHtmlEscaped() : n.body) << actions << hints
        << (int)-1;
      Await(m, [this, n](const QDBusMessage& reply) {
        idShown_ = reply.arguments().value(0).toUInt();
        hwndShown_ = n.hwnd;
        actionsShown_ = n.actions;
        Done();
      });
    });
  }

  // Calls without waiting; the answer goes to fn, an error or no answer ends
  // the notification's calls.
  template <class F>
  void Await(const QDBusMessage& m, F fn) {
    auto* watcher = new QDBusPendingCallWatcher(conn_.asyncCall(m, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, fn](QDBusPendingCallWatcher* w) {
              w->deleteLater();
              QDBusMessage reply = w->reply();
              if (reply.type() == QDBusMessage::ReplyMessage)
                fn(reply);
              else
                Done();
            });
  }

  void Done() {
    busy_ = false;
    Serve();
  }

  // The close: a notification that offers actions goes (the program that
  // would answer them is ending); once the bus has answered a call sent after
  // everything else, all of it has arrived.
  void Finish() {
    if (idShown_ && !actionsShown_.empty()) {
      QDBusMessage m = QDBusMessage::createMethodCall(kNotifyService, kNotifyPath, kNotifyService,
                                                      "CloseNotification");
      m << (uint)idShown_;
      conn_.send(m);
    }
    QDBusMessage ping = QDBusMessage::createMethodCall(
        "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.Peer", "Ping");
    conn_.call(ping, QDBus::Block, kFlushWaitMs);
    QThread::currentThread()->quit();
  }

  QDBusConnection conn_;
  int generation_;
  QTimer progressTimer_;
  LONG percentShown_ = -1;
  int64_t progressSentNs_ = INT64_MIN / 2;
  bool urgentShown_ = false;
  bool busy_ = false;
  uint idShown_ = 0;  // the notification shown last, 0 when none is
  HWND hwndShown_ = 0;
  std::vector<PMNOTIFYACTION> actionsShown_;
};

class BusThread : public QThread {
 public:
  BusThread(std::string address, int generation)
      : address_(std::move(address)), generation_(generation) {
    setObjectName("quillmark-bus");  // the thread's name in the system
  }

 protected:
  void run() override {
    QString name = QStringLiteral("quillmark-desktop-%1").arg(generation_);
    {
      QDBusConnection conn = QDBusConnection::connectToBus(QString::fromStdString(address_), name);
      if (conn.isConnected()) {
        BusWorker worker(conn, generation_);
        bool fServe = false;
        {
          std::lock_guard<std::mutex> lock(g_busMx);
          if (g_bus.generation == generation_) {
            g_bus.worker = &worker;
            g_bus.kicked = true;
            QCoreApplication::postEvent(&worker, new QEvent(kKickEvent));
            fServe = true;
          }
        }
        if (fServe) exec();
        std::lock_guard<std::mutex> lock(g_busMx);
        if (g_bus.generation == generation_) g_bus.worker = nullptr;
      } else {
        // No bus after all: what was asked for and what is asked later is dropped.
        std::lock_guard<std::mutex> lock(g_busMx);
        if (g_bus.generation == generation_) {
          g_bus.state = kNoBus;
          g_bus.notice.reset();
        }
      }
    }
    QDBusConnection::disconnectFromBus(name);
  }

 private:
  std::string address_;
  int generation_;
};

// Starts the bus thread at the first request; FALSE when there is no bus to
// tell anything. Caller holds g_busMx.
bool StartLocked() {
  if (g_bus.state == kNoBus || g_bus.closing) return false;
  if (g_bus.state == kRunning) return true;
  std::string address = SessionBusAddress();
  if (address.empty()) {
    g_bus.state = kNoBus;
    return false;
  }
  g_bus.state = kRunning;
  g_bus.generation++;
  g_bus.thread = new BusThread(address, g_bus.generation);
  // Whichever thread asked first, the main thread owns the thread object.
  if (QCoreApplication::instance())
    g_bus.thread->moveToThread(QCoreApplication::instance()->thread());
  g_bus.thread->start();
  return true;
}

// The worker serves the requests soon; until it exists, it serves them when it
// does. Caller holds g_busMx.
void KickLocked() {
  if (!g_bus.worker || g_bus.kicked) return;
  g_bus.kicked = true;
  QCoreApplication::postEvent(g_bus.worker, new QEvent(kKickEvent));
}

}  // namespace

BOOL PmNotify(PCSZ pszSummary, PCSZ pszBody, HWND hwndNotify, const PMNOTIFYACTION* pActions,
              ULONG cActions) {
  Notice n;
  n.summary = pm::VisibleText(pszSummary);
  n.body = pm::VisibleText(pszBody);
  n.hwnd = hwndNotify;
  for (ULONG i = 0; i < cActions; i++) {
    n.labels << QString::fromUtf8(pActions[i].pszLabel ? pActions[i].pszLabel : "");
    n.actions.push_back({nullptr, pActions[i].msg, pActions[i].mp1, pActions[i].mp2});
  }
  std::lock_guard<std::mutex> lock(g_busMx);
  if (!StartLocked()) return FALSE;
  g_bus.notice = std::move(n);
  KickLocked();
  return TRUE;
}

void PmSetTaskProgress(LONG lPercent) {
  if (lPercent < 0) lPercent = -1;
  if (lPercent > 100) lPercent = 100;
  std::lock_guard<std::mutex> lock(g_busMx);
  if (lPercent == g_bus.percent) return;
  // Nothing to hide before anything was shown.
  if (g_bus.state == kNotStarted && lPercent < 0) return;
  if (!StartLocked()) return;
  g_bus.percent = lPercent;
  KickLocked();
}

void PmSetTaskUrgent(BOOL fUrgent) {
  static bool fWatching = false;
  if (fUrgent && !fWatching && qApp) {
    // Attention is no longer asked for once the user has come to the program.
    fWatching = true;
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, [](QWindow* w) {
      if (w) PmSetTaskUrgent(FALSE);
    });
  }
  std::lock_guard<std::mutex> lock(g_busMx);
  if ((fUrgent != 0) == g_bus.urgent) return;
  if (!StartLocked()) return;
  g_bus.urgent = fUrgent != 0;
  KickLocked();
}

void PmCloseSessionBus() {
  QThread* thread;
  {
    std::lock_guard<std::mutex> lock(g_busMx);
    thread = g_bus.thread;
    if (!thread) {
      g_bus = BusRequests{};
      pm::FinishBusThread(nullptr, 0);
      return;
    }
    g_bus.closing = true;
    g_bus.percent = -1;
    g_bus.urgent = false;
    KickLocked();
  }
  pm::FinishBusThread(thread, kCloseWaitMs);
  std::lock_guard<std::mutex> lock(g_busMx);
  int generation = g_bus.generation;
  g_bus = BusRequests{};
  // A thread still waiting for its bus or a service is left to it; it touches
  // nothing of the next one's, and ends once it is free.
  g_bus.generation = generation + 1;
}

#include "pm_sessionbus.moc"
