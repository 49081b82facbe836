// quillmark-watch --bus: the download's object on the session bus, read with
// Qt D-Bus. Its state comes first, written as the events that carried it and
// in the program's own formats; then its Event signals, from the owner of the
// name alone, until that owner leaves the bus.

#include "watch/buswatch.h"

#include <stdio.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QObject>
#include <QStringList>
#include <QThread>
#include <QVariantMap>
#include <map>
#include <vector>

#include "core/ids.h"
#include "engine/formats.h"
#include "report/busnames.h"

namespace {

const int kCallTimeoutMs = 5000;

// A download on the bus: its names and its properties.
struct Download {
  QString owner, pidName, pipeName;
  QVariantMap props;
};

QVariantMap GetAll(QDBusConnection& conn, const QString& service) {
  QDBusMessage m = QDBusMessage::createMethodCall(service, kBusPath,
                                                  "org.freedesktop.DBus.Properties", "GetAll");
  m << QString(kBusInterface);
  QDBusMessage reply = conn.call(m, QDBus::Block, kCallTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage) return {};
  return qdbus_cast<QVariantMap>(reply.arguments().value(0));
}

// The running downloads, one for each owner of the names of the prefix.
std::vector<Download> RunningDownloads(QDBusConnection& conn) {
  std::map<QString, Download> byOwner;
  QDBusReply<QStringList> names = conn.interface()->registeredServiceNames();
  QString prefix = kBusNamePrefix;
  for (const QString& name : names.value()) {
    if (!name.startsWith(prefix)) continue;
    QString owner = conn.interface()->serviceOwner(name).value();
    if (owner.isEmpty()) continue;
    Download& d = byOwner[owner];
    d.owner = owner;
    QString element = name.mid(prefix.size());
    bool fPid = false;
    if (element.startsWith('i')) element.mid(1).toLong(&fPid);
    (fPid ? d.pidName : d.pipeName) = element;
  }
  std::vector<Download> all;
  for (auto& kv : byOwner) {
    kv.second.props = GetAll(conn, kv.first);
    all.push_back(kv.second);
  }
  return all;
}

std::string LineOf(const Download& d) {
  QString name = !d.pipeName.isEmpty() ? d.pipeName : d.pidName.mid(1);
  return (name + " " + d.props.value("State").toString() + " " + d.props.value("Url").toString())
      .toStdString();
}

bool Connect(QDBusConnection* pConn) {
  if (!getenv("DBUS_SESSION_BUS_ADDRESS") || !*getenv("DBUS_SESSION_BUS_ADDRESS")) {
    fprintf(stderr, "quillmark-watch: no session bus (DBUS_SESSION_BUS_ADDRESS is not set)\n");
    return false;
  }
  *pConn = QDBusConnection::sessionBus();
  if (pConn->isConnected()) return true;
  fprintf(stderr, "quillmark-watch: the session bus cannot be reached: %s\n",
          pConn->lastError().message().toLocal8Bit().constData());
  return false;
}

std::string SizeText(double cb) {
  char sz[CB_SIZE];
  FormatSize(cb, sz, sizeof sz);
  return sz;
}

std::string DurationText(int64_t sec) {
  TIMETRIPLE tt;
  SplitSeconds(sec > INT32_MAX ? INT32_MAX : (int32_t)sec, &tt);
  char sz[CB_DURATION];
  FormatDuration(&tt, sz, sizeof sz, 0);
  return sz;
}

// The state as the events that carry it, in the order a download sends them.
void PrintState(const QVariantMap& p, PFNPRINTBUSEVENT pfnPrint) {
  auto text = [&](const char* key) { return p.value(key).toString().toStdString(); };
  auto number = [&](const char* key) { return p.value(key).toLongLong(); };
  if (!text("Url").empty()) pfnPrint(INFO_URL, text("Url"));
  if (!text("File").empty()) pfnPrint(INFO_FILE, text("File"));
  if (number("Total") >= 0) pfnPrint(INFO_LENGTH, " " + std::to_string(number("Total")));
  std::string state = text("State");
  if (!text("Url").empty()) {
    pfnPrint(INFO_TRANSFERRED, SizeText((double)number("Done")));
    pfnPrint(INFO_AVERAGE, SizeText(p.value("AverageRate").toDouble()));
    if (state == "running") pfnPrint(INFO_CURRENT, SizeText(p.value("Rate").toDouble()));
  }
  pfnPrint(INFO_ELAPSED, DurationText(number("Elapsed")));
  if (number("Remaining") >= 0 && state == "running")
    pfnPrint(INFO_REMAINING, DurationText(number("Remaining")));
  if (!text("Error").empty()) pfnPrint(INFO_ERROR, text("Error"));
  if (state == "finished" && !p.value("IsList").toBool())
    pfnPrint(INFO_FINISHED, SizeText(p.value("AverageRate").toDouble()));
}

class Follower : public QObject {
  Q_OBJECT

 public:
  Follower(QString name, PFNPRINTBUSEVENT pfnPrint) : name_(std::move(name)), pfnPrint_(pfnPrint) {}
  bool fQuitting = false;

 public slots:
  void OnEvent(uint code, const QString& text) {
    if (code == INFO_QUITTING) fQuitting = true;
    pfnPrint_((int)code, text.toStdString());
  }
  void OnOwnerChanged(const QString& name, const QString&, const QString& now) {
    if (name == name_ && now.isEmpty()) QCoreApplication::exit(fQuitting ? 0 : 1);
  }

 private:
  QString name_;
  PFNPRINTBUSEVENT pfnPrint_;
};

// The bus name for what was given: a process id or a -p name.
QString BusNameOf(const char* pszName) {
  bool fPid = false;
  long pid = QString(pszName).toLong(&fPid);
  char sz[kcchMaxBusName + 1];
  if (fPid && pid > 0)
    QueryBusNameOfProcess(pid, sz, sizeof sz);
  else if (!QueryBusNameOfPipe(pszName, sz, sizeof sz))
    return QString();
  return sz;
}

// The watcher's application and its connection to the session bus, for the
// length of one of the calls below.
class BusSession {
 public:
  BusSession() : app_(argc_, argv_) {}
  bool Connect() { return ::Connect(&conn); }
  QDBusConnection conn{""};

 private:
  int argc_ = 1;
  char szArg0_[16] = "quillmark-watch";
  char* argv_[2] = {szArg0_, nullptr};
  QCoreApplication app_;
};

}  // namespace

int ListBusDownloads() {
  BusSession session;
  if (!session.Connect()) return 1;
  QDBusConnection& conn = session.conn;
  for (const Download& d : RunningDownloads(conn)) printf("%s\n", LineOf(d).c_str());
  fflush(stdout);
  return 0;
}

int FollowBusDownload(const char* pszName, double secTimeout, PFNPRINTBUSEVENT pfnPrint) {
  BusSession session;
  if (!session.Connect()) return 1;
  QDBusConnection& conn = session.conn;

  QString name;
  if (pszName) {
    name = BusNameOf(pszName);
    if (name.isEmpty()) {
      fprintf(stderr, "quillmark-watch: not a download's name on the bus: %s\n", pszName);
      return 2;
    }
    // Waited for as the pipe is.
    QDeadlineTimer deadline(secTimeout >= 0 ? (qint64)(secTimeout * 1000) : -1);
    while (!conn.interface()->isServiceRegistered(name).value()) {
      if (deadline.hasExpired()) {
        fprintf(stderr, "quillmark-watch: no download %s appeared on the bus within %g seconds\n",
                pszName, secTimeout);
        return 1;
      }
      QThread::msleep(100);
    }
  } else {
    std::vector<Download> all = RunningDownloads(conn);
    if (all.empty()) {
      fprintf(stderr, "quillmark-watch: no download is running on the session bus\n");
      return 1;
    }
    if (all.size() > 1) {
      fprintf(stderr, "quillmark-watch: %zu downloads are running; name one of them:\n",
              all.size());
      for (const Download& d : all) fprintf(stderr, "%s\n", LineOf(d).c_str());
      return 1;
    }
    name = kBusNamePrefix + all[0].pidName;
  }

  // The owner's signals alone; then the state, read once the bus has the
  // subscriptions (it answers in order), so nothing falls between the two.
  QString owner = conn.interface()->serviceOwner(name).value();
  Follower follower(owner, pfnPrint);
  if (owner.isEmpty() ||
      !conn.connect(owner, kBusPath, kBusInterface, "Event", &follower,
                    SLOT(OnEvent(uint, QString))) ||
      !conn.connect("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                    "NameOwnerChanged", &follower,
                    SLOT(OnOwnerChanged(QString, QString, QString)))) {
    fprintf(stderr, "quillmark-watch: the download %s has gone\n", name.toLocal8Bit().constData());
    return 1;
  }
  QVariantMap props = GetAll(conn, owner);
  if (props.isEmpty()) {
    fprintf(stderr, "quillmark-watch: the download %s does not tell its state\n",
            name.toLocal8Bit().constData());
    return 1;
  }
  PrintState(props, pfnPrint);
  // Gone already between the look and the subscription.
  if (!conn.interface()->isServiceRegistered(owner).value()) return 1;
  return QCoreApplication::exec();
}

#include "buswatch.moc"
