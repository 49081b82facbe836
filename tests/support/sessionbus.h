// sessionbus.h: a session bus of a test's own (dbus-daemon with a
// configuration that starts nothing on demand) and what a desktop has on it: a
// notification service (python3-dbusmock's notification_daemon template)
// whose calls can be read back and which can report an action, or one that
// owns the name and never answers; and a recorder of the task-bar entry's
// Update signals (dbus-monitor). Tests only; may use POSIX freely.
//
// A Start... call that cannot start its part returns false with the reason in
// Error(); the test then skips, saying it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/testutil.h"

namespace qmtest {

// One Notify call as the service received it.
struct NotifyCall {
  std::string appName, appIcon, summary, body;
  uint32_t replacesId = 0;
  std::vector<std::string> actions;  // key, label, key, label, ...
  std::string desktopEntry;          // the "desktop-entry" hint
};

// One Update signal of the task-bar entry: the properties it carried (-1: not
// among them).
struct EntryUpdate {
  std::string uri;
  double progress = -1;
  int visible = -1;
  int urgent = -1;
};

class SessionBus {
 public:
  SessionBus() = default;
  ~SessionBus();
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  // With fAnyUser the bus lets any user of the system connect (a test of
  // what the program takes from another user's connection).
  bool Start(bool fAnyUser = false);
  // The mock service; caps replaces its default capabilities (which include
  // "body-markup") when given, blank-separated.
  bool StartNotifications(const std::string& caps = "");
  // A service that owns the name and never answers a call.
  bool StartSilentNotifications();
  bool StartMonitor();
  // Ends the bus itself (the parts on it lose it).
  void StopDaemon();
  // Stops the bus without ending it (SIGSTOP): it takes connections and
  // messages and answers nothing, until the bus is destroyed.
  void FreezeDaemon();

  const std::string& Address() const { return address_; }
  const std::string& Error() const { return error_; }

  // The calls the mock received so far, oldest first.
  std::vector<NotifyCall> NotifyCalls();
  size_t CloseCalls();
  // ActionInvoked(id, key), from the service; with fForged from another
  // client of the bus instead.
  bool EmitAction(uint32_t id, const std::string& key, bool fForged = false);
  // The Update signals recorded so far, oldest first.
  std::vector<EntryUpdate> Updates();

 private:
  // Runs the helper script with its arguments; false when it failed.
  bool Helper(const std::vector<std::string>& args, std::string* pOut);
  bool WaitForService();

  TempDir dir_;
  std::string address_, error_, helper_;
  Child daemon_, service_, monitor_;
};

}  // namespace qmtest
