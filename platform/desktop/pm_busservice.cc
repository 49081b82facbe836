// pm_busservice.cc: a service of the program's own on the session bus: one
// object, one interface, the properties, signal and methods its caller
// describes (PMBUSSERVICE in pm.h).
//
// One thread, the service thread, connects (a connection of its own, apart
// from the notifications of pm_sessionbus.cc) and then owns the connection.
// The calls only leave what they want sent in g_svc and kick the thread's
// worker. Method calls are checked (the caller's uid, asked of the bus daemon
// without waiting) and posted to the method window; the answer comes back
// through PmBusReply. So a caller never waits for the bus, and a bus that is
// dead or frozen only holds the service thread.

#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QEvent>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <QVariantMap>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/desktop/pm_desktop_internal.h"

namespace {

const char kDBusService[] = "org.freedesktop.DBus";
const char kDBusPath[] = "/org/freedesktop/DBus";
const char kPropertiesInterface[] = "org.freedesktop.DBus.Properties";
const char kIntrospectableInterface[] = "org.freedesktop.DBus.Introspectable";
const char kAccessDenied[] = "org.freedesktop.DBus.Error.AccessDenied";
const char kUnknownMethod[] = "org.freedesktop.DBus.Error.UnknownMethod";
const char kUnknownProperty[] = "org.freedesktop.DBus.Error.UnknownProperty";
const char kUnknownInterface[] = "org.freedesktop.DBus.Error.UnknownInterface";
const char kInvalidArgs[] = "org.freedesktop.DBus.Error.InvalidArgs";
const char kReadOnly[] = "org.freedesktop.DBus.Error.PropertyReadOnly";
// RequestName: fail at once rather than wait in line for a name in use.
const uint kDoNotQueue = 4;
// The properties are read this often to find what changed: no property's
// change goes out more often, and the last value always follows.
const int kPropertyIntervalMs = 250;
// Signals waiting for the thread (while it connects) beyond this are dropped.
const size_t kcMaxWaiting = 65536;
const int kCallTimeoutMs = 5000;
const int kCloseWaitMs = 500;
const int kFlushWaitMs = 300;

const QEvent::Type kKickEvent = static_cast<QEvent::Type>(QEvent::User + 0x2a3);

struct Answer {
  ULONG ulToken;
  std::string error, text;
};

struct Emission {
  ULONG ulCode;
  std::string text;
};

// The service as the caller described it, copied.
struct Description {
  std::string iface, path, signal, refusalName, refusalText;
  std::vector<std::string> names;
  std::vector<std::pair<std::string, char>> props;
  std::vector<std::pair<std::string, ULONG>> methods;
  PFNBUSREAD pfnRead = nullptr;
  ULONG msgMethod = 0;
};

class ServiceWorker;

// What the callers want sent, and the service thread. Guarded by g_svcMx,
// which is held only for copying (and posting the kick), never across a call
// on the bus.
struct ServiceRequests {
  bool fRunning = false;
  bool fClosing = false;
  int generation = 0;  // of the thread that serves these requests
  QThread* thread = nullptr;
  ServiceWorker* worker = nullptr;  // from the thread's connection to its end
  bool kicked = false;
  HWND hwndMethods = 0;
  std::deque<Emission> emissions;
  std::vector<Answer> answers;
};

std::mutex g_svcMx;
ServiceRequests g_svc;

// The bus threads a close gave up waiting for, freed once they have ended.
std::mutex g_abandonedMx;
std::vector<QThread*> g_abandoned;

// The UTF-8 of the text; a byte outside well-formed UTF-8 is the Latin-1
// character of its value.
QString TextOfBytes(const std::string& s) {
  QString out;
  const unsigned char* p = (const unsigned char*)s.data();
  size_t n = s.size();
  for (size_t i = 0; i < n;) {
    size_t len = PmUtf8SequenceLength(p + i, n - i);
    if (len == 0) {
      out += QChar((ushort)p[i]);
      i++;
    } else {
      out += QString::fromUtf8((const char*)p + i, (qsizetype)len);
      i += len;
    }
  }
  return out;
}

QString TypeName(char chType) {
  switch (chType) {
    case 'b':
      return "b";
    case 'i':
      return "i";
    case 'x':
      return "x";
    case 'd':
      return "d";
    default:
      return "s";
  }
}

class ServiceWorker : public QDBusVirtualObject {
 public:
  ServiceWorker(const QDBusConnection& conn, int generation, Description desc)
      : conn_(conn), generation_(generation), desc_(std::move(desc)) {
    shown_ = Read();
    pollTimer_.setInterval(kPropertyIntervalMs);
    QObject::connect(&pollTimer_, &QTimer::timeout, this, [this] { SendChangedProperties(); });
    pollTimer_.start();
  }

  bool event(QEvent* e) override {
    if (e->type() != kKickEvent) return QDBusVirtualObject::event(e);
    Serve();
    return true;
  }

  // The object first, then its names: a client that finds a name finds it.
  bool Register() {
    if (!conn_.registerVirtualObject(QString::fromStdString(desc_.path), this,
                                     QDBusConnection::SingleNode))
      return false;
    for (const std::string& name : desc_.names) {
      QDBusMessage m =
          QDBusMessage::createMethodCall(kDBusService, kDBusPath, kDBusService, "RequestName");
      m << QString::fromStdString(name) << kDoNotQueue;
      conn_.asyncCall(m, kCallTimeoutMs);
    }
    return true;
  }

  QString introspect(const QString&) const override {
    QString x = QString("  <interface name=\"%1\">\n").arg(QString::fromStdString(desc_.iface));
    for (const auto& p : desc_.props)
      x += QString("    <property name=\"%1\" type=\"%2\" access=\"read\"/>\n")
               .arg(QString::fromStdString(p.first), TypeName(p.second));
    x += QString(
             "    <signal name=\"%1\">\n      <arg name=\"code\" type=\"u\"/>\n"
             "      <arg name=\"text\" type=\"s\"/>\n    </signal>\n")
             .arg(QString::fromStdString(desc_.signal));
    for (const auto& m : desc_.methods)
      x += QString("    <method name=\"%1\"/>\n").arg(QString::fromStdString(m.first));
    x += "  </interface>\n";
    x +=
        "  <interface name=\"org.freedesktop.DBus.Properties\">\n"
        "    <method name=\"Get\">\n      <arg name=\"interface_name\" type=\"s\" "
        "direction=\"in\"/>\n"
        "      <arg name=\"property_name\" type=\"s\" direction=\"in\"/>\n"
        "      <arg name=\"value\" type=\"v\" direction=\"out\"/>\n    </method>\n"
        "    <method name=\"GetAll\">\n      <arg name=\"interface_name\" type=\"s\" "
        "direction=\"in\"/>\n"
        "      <arg name=\"properties\" type=\"a{sv}\" direction=\"out\"/>\n    </method>\n"
        "    <method name=\"Set\">\n      <arg name=\"interface_name\" type=\"s\" "
        "direction=\"in\"/>\n"
        "      <arg name=\"property_name\" type=\"s\" direction=\"in\"/>\n"
        "      <arg name=\"value\" type=\"v\" direction=\"in\"/>\n    </method>\n"
        "    <signal name=\"PropertiesChanged\">\n      <arg name=\"interface_name\" type=\"s\"/>\n"
        "      <arg name=\"changed_properties\" type=\"a{sv}\"/>\n"
        "      <arg name=\"invalidated_properties\" type=\"as\"/>\n    </signal>\n"
        "  </interface>\n";
    return x;
  }

  // Every call to the object, on whichever thread Qt delivers it: it is
  // handled on the service thread.
  bool handleMessage(const QDBusMessage& m, const QDBusConnection&) override {
    if (m.type() != QDBusMessage::MethodCallMessage) return false;
    QMetaObject::invokeMethod(
        this, [this, m] { Check(m); }, Qt::QueuedConnection);
    return true;
  }

 private:
  // The caller's user is asked of the bus daemon once per connection; until
  // the answer comes, its calls wait here.
  void Check(const QDBusMessage& m) {
    // What the object offers is no secret: its shape is told to anyone.
    if (m.interface() == kIntrospectableInterface && m.member() == "Introspect") {
      conn_.send(m.createReply(QString("<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object "
                                       "Introspection 1.0//EN\"\n \"http://www.freedesktop.org/"
                                       "standards/dbus/1.0/introspect.dtd\">\n<node>\n") +
                               introspect(QString()) +
                               "  <interface name=\"org.freedesktop.DBus.Introspectable\">\n"
                               "    <method name=\"Introspect\">\n"
                               "      <arg name=\"xml_data\" type=\"s\" direction=\"out\"/>\n"
                               "    </method>\n  </interface>\n</node>\n"));
      return;
    }
    QString sender = m.service();
    auto known = uidChecked_.find(sender);
    if (known != uidChecked_.end()) {
      Take(m, known->second);
      return;
    }
    auto& waiting = uidWaiting_[sender];
    waiting.push_back(m);
    if (waiting.size() > 1) return;
    QDBusMessage ask = QDBusMessage::createMethodCall(kDBusService, kDBusPath, kDBusService,
                                                      "GetConnectionUnixUser");
    ask << sender;
    auto* watcher = new QDBusPendingCallWatcher(conn_.asyncCall(ask, kCallTimeoutMs), this);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this,
                     [this, sender](QDBusPendingCallWatcher* w) {
                       w->deleteLater();
                       QDBusMessage reply = w->reply();
                       bool fSameUser = reply.type() == QDBusMessage::ReplyMessage &&
                                        reply.arguments().value(0).toUInt() == (uint)getuid();
                       // An unknown answer is asked again at the next call.
                       if (reply.type() == QDBusMessage::ReplyMessage)
                         uidChecked_[sender] = fSameUser;
                       std::vector<QDBusMessage> calls = std::move(uidWaiting_[sender]);
                       uidWaiting_.erase(sender);
                       for (const QDBusMessage& c : calls) Take(c, fSameUser);
                     });
  }

  void Refuse(const QDBusMessage& m, const QString& name, const QString& text) {
    conn_.send(m.createErrorReply(name, text));
  }

  int PropertyIndex(const QString& name) const {
    for (size_t i = 0; i < desc_.props.size(); i++)
      if (name == QString::fromStdString(desc_.props[i].first)) return (int)i;
    return -1;
  }

  void Take(const QDBusMessage& m, bool fSameUser) {
    if (!fSameUser) {
      Refuse(m, kAccessDenied, "Only the user who runs the program may call it.");
      return;
    }
    QString iface = QString::fromStdString(desc_.iface);
    QList<QVariant> args = m.arguments();
    if (m.interface() == kPropertiesInterface) {
      if (m.member() == "Set") {
        Refuse(m, kReadOnly, "The properties can only be read.");
        return;
      }
      if ((m.member() != "Get" || m.signature() != "ss") &&
          (m.member() != "GetAll" || m.signature() != "s")) {
        Refuse(m, kUnknownMethod, "No such method: " + m.member());
        return;
      }
      if (args.value(0).toString() != iface) {
        Refuse(m, kUnknownInterface, "No such interface: " + args.value(0).toString());
        return;
      }
      std::vector<QVariant> values = Read();
      if (m.member() == "GetAll") {
        QVariantMap all;
        for (size_t i = 0; i < values.size(); i++)
          all[QString::fromStdString(desc_.props[i].first)] = values[i];
        conn_.send(m.createReply(QVariant(all)));
        return;
      }
      int i = PropertyIndex(args.value(1).toString());
      if (i < 0) {
        Refuse(m, kUnknownProperty, "No such property: " + args.value(1).toString());
        return;
      }
      conn_.send(m.createReply(QVariant::fromValue(QDBusVariant(values[(size_t)i]))));
      return;
    }
    if (!m.interface().isEmpty() && m.interface() != iface) {
      Refuse(m, kUnknownInterface, "No such interface: " + m.interface());
      return;
    }
    const std::pair<std::string, ULONG>* method = nullptr;
    for (const auto& mm : desc_.methods)
      if (m.member() == QString::fromStdString(mm.first)) method = &mm;
    if (!method) {
      Refuse(m, kUnknownMethod, "No such method: " + m.member());
      return;
    }
    if (!m.signature().isEmpty()) {
      Refuse(m, kInvalidArgs, m.member() + " takes no arguments.");
      return;
    }
    HWND hwnd;
    {
      std::lock_guard<std::mutex> lock(g_svcMx);
      hwnd = g_svc.fClosing ? 0 : g_svc.hwndMethods;
    }
    ULONG ulToken = ++lastToken_;
    if (!hwnd) {
      Refuse(m, QString::fromStdString(desc_.refusalName),
             QString::fromStdString(desc_.refusalText));
      return;
    }
    pending_[ulToken] = m;
    if (!WinPostMsg(hwnd, desc_.msgMethod, MPFROMLONG(method->second), MPFROMLONG(ulToken))) {
      pending_.erase(ulToken);
      Refuse(m, QString::fromStdString(desc_.refusalName),
             QString::fromStdString(desc_.refusalText));
    }
  }

  std::vector<QVariant> Read() const {
    std::vector<PMBUSVALUE> values(desc_.props.size());
    for (PMBUSVALUE& v : values) {
      v.l = 0;
      v.d = 0;
      v.sz[0] = '\0';
    }
    if (desc_.pfnRead && !values.empty()) desc_.pfnRead(values.data());
    std::vector<QVariant> out;
    for (size_t i = 0; i < values.size(); i++) {
      PMBUSVALUE& v = values[i];
      switch (desc_.props[i].second) {
        case 'b':
          out.emplace_back(v.l != 0);
          break;
        case 'i':
          out.emplace_back((int)v.l);
          break;
        case 'x':
          out.emplace_back((qlonglong)v.l);
          break;
        case 'd':
          out.emplace_back(v.d);
          break;
        default:
          v.sz[CCHBUSTEXT - 1] = '\0';
          out.emplace_back(TextOfBytes(v.sz));
          break;
      }
    }
    return out;
  }

  void SendChangedProperties() {
    {
      std::lock_guard<std::mutex> lock(g_svcMx);
      if (g_svc.generation != generation_) return;
    }
    std::vector<QVariant> values = Read();
    QVariantMap changed;
    for (size_t i = 0; i < values.size(); i++) {
      if (values[i] == shown_[i]) continue;
      changed[QString::fromStdString(desc_.props[i].first)] = values[i];
    }
    shown_ = values;
    if (changed.isEmpty()) return;
    QDBusMessage m = QDBusMessage::createSignal(QString::fromStdString(desc_.path),
                                                kPropertiesInterface, "PropertiesChanged");
    m << QString::fromStdString(desc_.iface) << changed << QStringList();
    conn_.send(m);
  }

  // Sends the signals and answers left for it; at the end of a stop, quits.
  void Serve() {
    std::deque<Emission> emissions;
    std::vector<Answer> answers;
    bool fClosing;
    {
      std::lock_guard<std::mutex> lock(g_svcMx);
      if (g_svc.generation != generation_) {
        // A stop gave up waiting for this thread: it ends once it is free.
        QThread::currentThread()->quit();
        return;
      }
      g_svc.kicked = false;
      emissions.swap(g_svc.emissions);
      answers.swap(g_svc.answers);
      fClosing = g_svc.fClosing;
    }
    QString path = QString::fromStdString(desc_.path), iface = QString::fromStdString(desc_.iface),
            signal = QString::fromStdString(desc_.signal);
    for (const Emission& e : emissions) {
      QDBusMessage m = QDBusMessage::createSignal(path, iface, signal);
      m << (uint)e.ulCode << TextOfBytes(e.text);
      conn_.send(m);
    }
    for (const Answer& a : answers) {
      auto it = pending_.find(a.ulToken);
      if (it == pending_.end()) continue;
      QDBusMessage call = it->second;
      pending_.erase(it);
      if (a.error.empty())
        conn_.send(call.createReply());
      else
        Refuse(call, QString::fromStdString(a.error), QString::fromStdString(a.text));
    }
    if (fClosing) Finish();
  }

  // The stop: the last values, then every call still open is refused, the
  // object and its names go, and once the bus has answered a call sent after
  // everything else, all of it has arrived.
  void Finish() {
    pollTimer_.stop();
    SendChangedProperties();
    QString name = QString::fromStdString(desc_.refusalName),
            text = QString::fromStdString(desc_.refusalText);
    for (auto& kv : pending_) Refuse(kv.second, name, text);
    pending_.clear();
    for (auto& kv : uidWaiting_)
      for (const QDBusMessage& c : kv.second) Refuse(c, name, text);
    uidWaiting_.clear();
    conn_.unregisterObject(QString::fromStdString(desc_.path));
    for (const std::string& n : desc_.names) {
      QDBusMessage m =
          QDBusMessage::createMethodCall(kDBusService, kDBusPath, kDBusService, "ReleaseName");
      m << QString::fromStdString(n);
      conn_.send(m);
    }
    QDBusMessage ping = QDBusMessage::createMethodCall(kDBusService, kDBusPath,
                                                       "org.freedesktop.DBus.Peer", "Ping");
    conn_.call(ping, QDBus::Block, kFlushWaitMs);
    QThread::currentThread()->quit();
  }

  QDBusConnection conn_;
  int generation_;
  Description desc_;
  QTimer pollTimer_;
  std::vector<QVariant> shown_;  // the values told last
  ULONG lastToken_ = 0;
  std::map<ULONG, QDBusMessage> pending_;  // calls posted, by token
  std::map<QString, bool> uidChecked_;     // connections whose user is known: the user's own?
  std::map<QString, std::vector<QDBusMessage>> uidWaiting_;
};

class ServiceThread : public QThread {
 public:
  ServiceThread(std::string address, int generation, Description desc)
      : address_(std::move(address)), generation_(generation), desc_(std::move(desc)) {
    setObjectName("quillmark-service");
  }

 protected:
  void run() override {
    QString name = QStringLiteral("quillmark-service-%1").arg(generation_);
    {
      QDBusConnection conn = QDBusConnection::connectToBus(QString::fromStdString(address_), name);
      bool fServe = false;
      if (conn.isConnected()) {
        ServiceWorker worker(conn, generation_, desc_);
        if (worker.Register()) {
          std::lock_guard<std::mutex> lock(g_svcMx);
          if (g_svc.generation == generation_) {
            g_svc.worker = &worker;
            g_svc.kicked = true;
            QCoreApplication::postEvent(&worker, new QEvent(kKickEvent));
            fServe = true;
          }
        }
        if (fServe) exec();
        std::lock_guard<std::mutex> lock(g_svcMx);
        if (g_svc.generation == generation_) g_svc.worker = nullptr;
      }
      if (!fServe) {
        // No bus after all: what was asked for and what is asked later is dropped.
        std::lock_guard<std::mutex> lock(g_svcMx);
        if (g_svc.generation == generation_) {
          g_svc.fRunning = false;
          g_svc.emissions.clear();
        }
      }
    }
    QDBusConnection::disconnectFromBus(name);
  }

 private:
  std::string address_;
  int generation_;
  Description desc_;
};

// Caller holds g_svcMx. Kept out of line: the kick reaches the thread through
// Qt's posted-event list, under Qt's own lock, and the thread sanitizer's rule
// for that hand-over (tests/sanitizers/tsan.supp) finds it by this name.
[[gnu::noinline]] void KickLocked() {
  if (!g_svc.worker || g_svc.kicked) return;
  g_svc.kicked = true;
  QCoreApplication::postEvent(g_svc.worker, new QEvent(kKickEvent));
}

std::string TextOr(PCSZ psz) { return psz ? psz : ""; }

}  // namespace

BOOL PmBusStartService(const PMBUSSERVICE* pService) {
  const char* pszAddress = getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!pService || !pszAddress || !*pszAddress) return FALSE;
  Description d;
  d.iface = TextOr(pService->pszInterface);
  d.path = TextOr(pService->pszPath);
  d.signal = TextOr(pService->pszSignal);
  d.refusalName = TextOr(pService->pszRefusalName);
  d.refusalText = TextOr(pService->pszRefusalText);
  for (PCSZ pszName : pService->apszNames)
    if (pszName && *pszName) d.names.push_back(pszName);
  for (ULONG i = 0; i < pService->cProps; i++)
    d.props.emplace_back(TextOr(pService->aProps[i].pszName), pService->aProps[i].chType);
  for (ULONG i = 0; i < pService->cMethods; i++)
    d.methods.emplace_back(TextOr(pService->aMethods[i].pszName), pService->aMethods[i].ulCommand);
  d.pfnRead = pService->pfnRead;
  d.msgMethod = pService->msgMethod;

  std::lock_guard<std::mutex> lock(g_svcMx);
  if (g_svc.thread) return FALSE;
  int generation = g_svc.generation + 1;
  HWND hwnd = g_svc.hwndMethods;
  g_svc = ServiceRequests{};
  g_svc.generation = generation;
  g_svc.hwndMethods = hwnd;
  g_svc.fRunning = true;
  g_svc.thread = new ServiceThread(pszAddress, generation, std::move(d));
  if (QCoreApplication::instance())
    g_svc.thread->moveToThread(QCoreApplication::instance()->thread());
  g_svc.thread->start();
  return TRUE;
}

void PmBusSetMethodWindow(HWND hwnd) {
  std::lock_guard<std::mutex> lock(g_svcMx);
  g_svc.hwndMethods = hwnd;
}

void PmBusSignal(ULONG ulCode, PCSZ pszText) {
  std::lock_guard<std::mutex> lock(g_svcMx);
  if (!g_svc.fRunning || g_svc.fClosing || g_svc.emissions.size() >= kcMaxWaiting) return;
  g_svc.emissions.push_back({ulCode, TextOr(pszText)});
  KickLocked();
}

void PmBusReply(ULONG ulToken, PCSZ pszErrorName, PCSZ pszText) {
  std::lock_guard<std::mutex> lock(g_svcMx);
  if (!g_svc.thread) return;
  g_svc.answers.push_back({ulToken, TextOr(pszErrorName), TextOr(pszText)});
  KickLocked();
}

BOOL pm::FinishBusThread(QThread* thread, int msWait) {
  std::vector<QThread*> ended;
  {
    std::lock_guard<std::mutex> lock(g_abandonedMx);
    for (auto it = g_abandoned.begin(); it != g_abandoned.end();) {
      if ((*it)->isFinished()) {
        ended.push_back(*it);
        it = g_abandoned.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (QThread* t : ended) delete t;
  if (!thread) return TRUE;
  if (thread->wait(QDeadlineTimer(msWait))) {
    delete thread;
    return TRUE;
  }
  std::lock_guard<std::mutex> lock(g_abandonedMx);
  g_abandoned.push_back(thread);
  return FALSE;
}

void PmBusStopService() {
  QThread* thread;
  {
    std::lock_guard<std::mutex> lock(g_svcMx);
    thread = g_svc.thread;
    if (!thread) {
      pm::FinishBusThread(nullptr, 0);
      return;
    }
    g_svc.fClosing = true;
    KickLocked();
  }
  pm::FinishBusThread(thread, kCloseWaitMs);
  std::lock_guard<std::mutex> lock(g_svcMx);
  // A thread still waiting for its bus is left to it; it touches nothing of
  // the next one's, and ends once it is free.
  int generation = g_svc.generation;
  g_svc = ServiceRequests{};
  g_svc.generation = generation + 1;
}
