#include "tests/support/sessionbus.h"

#include <signal.h>
#include <sys/stat.h>

#include <sstream>

namespace qmtest {

namespace {

const char kPython[] = "/usr/bin/python3";  // Debian's, with dbus and dbusmock

// Nothing is started on demand: a service is there only when the test put it
// there.
const char kConfig[] =
    R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=@DIR@</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">@USERS@
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// What the tests ask of the bus, in python3-dbus. Fields of a call are
// separated by \x1f, list items by \x1e; line feeds in texts are written \n.
const char kHelper[] = R"(import os, sys, time
import dbus, dbus.lowlevel
NAME = 'org.freedesktop.Notifications'
PATH = '/org/freedesktop/Notifications'
MOCK = 'org.freedesktop.DBus.Mock'
bus = dbus.bus.BusConnection(os.environ['DBUS_SESSION_BUS_ADDRESS'])
cmd = sys.argv[1]

def text(v):
    if isinstance(v, dict):
        return '\x1e'.join('%s=%s' % (k, text(x)) for k, x in v.items())
    if isinstance(v, list):
        return '\x1e'.join(text(x) for x in v)
    return str(v).replace('\\', '\\\\').replace('\n', '\\n')

if cmd == 'owned':
    print('yes' if bus.name_has_owner(NAME) else 'no')
elif cmd == 'calls':
    mock = bus.get_object(NAME, PATH)
    for _, args in mock.GetMethodCalls(sys.argv[2], dbus_interface=MOCK):
        print('\x1f'.join(text(a) for a in args))
elif cmd == 'emit':
    mock = bus.get_object(NAME, PATH)
    mock.EmitSignal(NAME, 'ActionInvoked', 'us', [dbus.UInt32(int(sys.argv[2])), sys.argv[3]],
                    dbus_interface=MOCK)
elif cmd == 'forge':
    m = dbus.lowlevel.SignalMessage(PATH, NAME, 'ActionInvoked')
    m.append(dbus.UInt32(int(sys.argv[2])), sys.argv[3], signature='us')
    bus.send_message(m)
    bus.flush()
elif cmd == 'silent':
    bus.request_name(NAME)
    print('ready', flush=True)
    time.sleep(600)
)";

std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  std::string cur;
  for (char ch : s) {
    if (ch == sep) {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur += ch;
    }
  }
  parts.push_back(cur);
  return parts;
}

// The quoted text of a line of dbus-monitor's ("string "..."").
std::string Quoted(const std::string& line) {
  size_t a = line.find('"'), b = line.rfind('"');
  return a != std::string::npos && b > a ? line.substr(a + 1, b - a - 1) : "";
}

}  // namespace

SessionBus::~SessionBus() {
  monitor_.Signal(SIGTERM);
  service_.Signal(SIGTERM);
  daemon_.Signal(SIGCONT);
  daemon_.Signal(SIGTERM);
}

bool SessionBus::Start(bool fAnyUser) {
  std::string config = kConfig;
  config.replace(config.find("@DIR@"), 5, dir_.path());
  config.replace(config.find("@USERS@"), 7, fAnyUser ? "\n    <allow user=\"*\"/>" : "");
  // Others reach the socket in the bus's directory, and nothing else there.
  if (fAnyUser) chmod(dir_.path().c_str(), 0711);
  WriteFile(dir_ / "bus.conf", config);
  helper_ = dir_ / "helper.py";
  WriteFile(helper_, kHelper);
  if (!daemon_.Start(
          {"dbus-daemon", "--config-file=" + (dir_ / "bus.conf"), "--nofork", "--print-address=1"},
          dir_.path())) {
    error_ = "dbus-daemon cannot be started (package dbus-daemon)";
    return false;
  }
  // The address is one line on its standard output.
  WaitFor(
      [&] {
        std::string out = daemon_.Output();
        size_t at = out.find("unix:");
        size_t end = at == std::string::npos ? at : out.find('\n', at);
        if (end == std::string::npos) return false;
        address_ = out.substr(at, end - at);
        return true;
      },
      10);
  if (address_.empty()) error_ = "dbus-daemon gave no address: " + daemon_.Output();
  return !address_.empty();
}

bool SessionBus::Helper(const std::vector<std::string>& args, std::string* pOut) {
  std::vector<std::string> argv = {kPython, helper_};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string out;
  int rc = RunToEnd(argv, dir_.path(), {{"DBUS_SESSION_BUS_ADDRESS", address_}}, 20, &out);
  if (pOut) *pOut = out;
  return rc == 0;
}

bool SessionBus::WaitForService() {
  bool fOwned = WaitFor(
      [&] {
        std::string out;
        return Helper({"owned"}, &out) && out == "yes\n";
      },
      15);
  if (!fOwned) error_ = "the notification service did not come up: " + service_.Output();
  return fOwned;
}

bool SessionBus::StartNotifications(const std::string& caps) {
  std::vector<std::string> argv = {kPython, "-m", "dbusmock", "--template", "notification_daemon"};
  if (!caps.empty()) argv.insert(argv.end(), {"-p", "{\"capabilities\": \"" + caps + "\"}"});
  if (!service_.Start(argv, dir_.path(), {{"DBUS_SESSION_BUS_ADDRESS", address_}})) {
    error_ = "python3-dbusmock cannot be started";
    return false;
  }
  return WaitForService();
}

bool SessionBus::StartSilentNotifications() {
  if (!service_.Start({kPython, helper_, "silent"}, dir_.path(),
                      {{"DBUS_SESSION_BUS_ADDRESS", address_}})) {
    error_ = "python3 cannot be started";
    return false;
  }
  return WaitForService();
}

bool SessionBus::StartMonitor() {
  if (!monitor_.Start({"stdbuf", "-oL", "dbus-monitor", "--address", address_,
                       "type='signal',interface='com.canonical.Unity.LauncherEntry'"},
                      dir_.path())) {
    error_ = "dbus-monitor cannot be started (package dbus-bin)";
    return false;
  }
  // Once it is a monitor, the bus takes its name away.
  if (WaitFor([&] { return monitor_.Output().find("member=NameLost") != std::string::npos; }, 10))
    return true;
  error_ = "dbus-monitor did not start monitoring: " + monitor_.Output();
  return false;
}

void SessionBus::StopDaemon() {
  daemon_.Signal(SIGTERM);
  daemon_.Wait(10);
}

void SessionBus::FreezeDaemon() { daemon_.Signal(SIGSTOP); }

std::vector<NotifyCall> SessionBus::NotifyCalls() {
  std::vector<NotifyCall> calls;
  std::string out;
  if (!Helper({"calls", "Notify"}, &out)) return calls;
  for (const std::string& line : Split(out, '\n')) {
    std::vector<std::string> f = Split(line, '\x1f');
    if (f.size() < 8) continue;
    NotifyCall c;
    c.appName = Unescape(f[0]);
    c.replacesId = (uint32_t)std::stoul(f[1]);
    c.appIcon = Unescape(f[2]);
    c.summary = Unescape(f[3]);
    c.body = Unescape(f[4]);
    if (!f[5].empty())
      for (const std::string& a : Split(f[5], '\x1e')) c.actions.push_back(Unescape(a));
    for (const std::string& h : Split(f[6], '\x1e'))
      if (h.rfind("desktop-entry=", 0) == 0) c.desktopEntry = Unescape(h.substr(14));
    calls.push_back(c);
  }
  return calls;
}

size_t SessionBus::CloseCalls() {
  std::string out;
  if (!Helper({"calls", "CloseNotification"}, &out)) return 0;
  size_t c = 0;
  for (const std::string& line : Split(out, '\n'))
    if (!line.empty()) c++;
  return c;
}

bool SessionBus::EmitAction(uint32_t id, const std::string& key, bool fForged) {
  return Helper({fForged ? "forge" : "emit", std::to_string(id), key}, nullptr);
}

std::vector<EntryUpdate> SessionBus::Updates() {
  std::vector<EntryUpdate> updates;
  std::string key;
  bool fWantUri = false;
  for (const std::string& line : Split(monitor_.Output(), '\n')) {
    if (line.find("member=Update") != std::string::npos &&
        line.find("interface=com.canonical.Unity.LauncherEntry") != std::string::npos) {
      updates.emplace_back();
      fWantUri = true;
      key.clear();
      continue;
    }
    if (updates.empty()) continue;
    EntryUpdate& u = updates.back();
    if (fWantUri && line.find("string \"") != std::string::npos) {
      u.uri = Quoted(line);
      fWantUri = false;
    } else if (line.find("string \"") != std::string::npos) {
      key = Quoted(line);
    } else if (line.find("variant") != std::string::npos) {
      std::istringstream in(line.substr(line.find("variant") + 7));
      std::string type, value;
      in >> type >> value;
      if (key == "progress" && type == "double") u.progress = std::stod(value);
      if (key == "progress-visible" && type == "boolean") u.visible = value == "true";
      if (key == "urgent" && type == "boolean") u.urgent = value == "true";
      key.clear();
    }
  }
  return updates;
}

}  // namespace qmtest
