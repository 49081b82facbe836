// The session bus, against a bus of the test's own with a mock notification
// service and a recorder of the task-bar entry's signals: the progress goes out
// only when it changes and its latest value always follows; a notification
// carries the program's name, icon and actions, its body escaped only for a
// service that reads markup, and only the service's own ActionInvoked comes
// back; a close hides what was shown and still delivers what was asked just
// before it; and without a bus, with a dead one or with a service that never
// answers, nothing starts, waits or ends the process.

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <string>
#include <utility>
#include <vector>

#include "platform/pm.h"
#include "platform/pm_qt.h"
#include "tests/support/sessionbus.h"
#include "tests/support/testutil.h"

namespace {

const ULONG UM_OPEN = WM_USER + 40;
const ULONG UM_REVEAL = WM_USER + 41;

HAB g_hab = 0;
HWND g_hwnd = 0;
std::vector<std::pair<ULONG, ULONG>> g_received;  // message, mp1

MRESULT RecorderProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == UM_OPEN || msg == UM_REVEAL) {
    g_received.push_back({msg, LONGFROMMP(mp1)});
    return nullptr;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Whether the layer's bus thread is there, by its name in the system.
bool BusThreadRunning() {
  for (pid_t tid : qmtest::ThreadIds())
    if (qmtest::ReadFile("/proc/self/task/" + std::to_string(tid) + "/comm") == "quillmark-bus\n")
      return true;
  return false;
}

const PMNOTIFYACTION kActions[] = {
    {"Open file", UM_OPEN, MPFROMLONG(11), nullptr},
    {"Reveal location", UM_REVEAL, MPFROMLONG(22), nullptr},
};

class SessionBusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!g_hwnd) {
      g_hab = qmtest::EnsureAppQueue();
      WinRegisterClass(g_hab, "QmBusTest", RecorderProc, 0, 0);
      g_hwnd =
          WinCreateWindow(HWND_OBJECT, "QmBusTest", "", 0, 0, 0, 0, 0, 0, 0, 1, nullptr, nullptr);
      atexit([] { WinDestroyWindow(g_hwnd); });
    }
    g_received.clear();
  }
  void TearDown() override { PmCloseSessionBus(); }

  // A bus with the parts asked for, named to the layer; false (the test then
  // skips) when one cannot start.
  bool StartBus(bool fService, bool fMonitor, const std::string& caps = "") {
    if (!bus_.Start() || (fService && !bus_.StartNotifications(caps)) ||
        (fMonitor && !bus_.StartMonitor()))
      return false;
    env_ = std::make_unique<qmtest::ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", bus_.Address().c_str());
    return true;
  }

  // Serves the main thread's events and queue until pred holds.
  template <class F>
  bool Pump(F pred, double seconds = 10) {
    return qmtest::WaitFor(
        [&] {
          QApplication::processEvents();
          QMSG q;
          while (WinPeekMsg(g_hab, &q, 0, 0, 0, PM_REMOVE)) WinDispatchMsg(g_hab, &q);
          return pred();
        },
        seconds);
  }

  bool SeenProgress(double progress) {
    for (const qmtest::EntryUpdate& u : bus_.Updates())
      if (u.progress == progress) return true;
    return false;
  }

  qmtest::SessionBus bus_;
  std::unique_ptr<qmtest::ScopedEnv> env_;
};

TEST_F(SessionBusTest, ProgressGoesOutOnlyWhenItChangesAndItsLatestValueFollows) {
  if (!StartBus(false, true)) GTEST_SKIP() << bus_.Error();
  PmSetTaskProgress(5);
  ASSERT_TRUE(qmtest::WaitFor([&] { return SeenProgress(0.05); }, 10));
  PmSetTaskProgress(5);
  PmSetTaskProgress(5);
  PmSetTaskProgress(7);
  ASSERT_TRUE(qmtest::WaitFor([&] { return SeenProgress(0.07); }, 10));
  size_t cBefore = bus_.Updates().size();
  for (int i = 8; i <= 100; i++) PmSetTaskProgress(i);
  ASSERT_TRUE(qmtest::WaitFor([&] { return SeenProgress(1.0); }, 10));
  PmSetTaskProgress(-1);
  ASSERT_TRUE(qmtest::WaitFor([&] { return bus_.Updates().back().visible == 0; }, 10));

  std::vector<qmtest::EntryUpdate> u = bus_.Updates();
  ASSERT_GE(u.size(), 4u);
  EXPECT_EQ(u[0].progress, 0.05);
  EXPECT_EQ(u[1].progress, 0.07) << "the same percentage twice goes out once";
  for (const qmtest::EntryUpdate& x : u) EXPECT_EQ(x.uri, "application://quillmark.desktop");
  for (size_t i = 0; i + 1 < u.size(); i++) EXPECT_EQ(u[i].visible, 1);
  EXPECT_EQ(u[u.size() - 2].progress, 1.0) << "the last value of a burst follows it";
  EXPECT_LT(u.size() - 1 - cBefore, 10u) << "93 changes at once go out a few times, not 93";
}

TEST_F(SessionBusTest, NotificationCarriesNameIconAndActionsAndOnlyTheServicesActionComesBack) {
  if (!StartBus(true, false)) GTEST_SKIP() << bus_.Error();
  ASSERT_TRUE(PmNotify("Download finished", "a&b <i>c</i>.bin", g_hwnd, kActions, 2));
  ASSERT_TRUE(qmtest::WaitFor([&] { return bus_.NotifyCalls().size() == 1; }, 10));
  qmtest::NotifyCall c = bus_.NotifyCalls()[0];
  EXPECT_EQ(c.appName, "Quillmark");
  EXPECT_EQ(c.appIcon, "quillmark");
  EXPECT_EQ(c.desktopEntry, "quillmark");
  EXPECT_EQ(c.summary, "Download finished");
  EXPECT_EQ(c.body, "a&amp;b &lt;i&gt;c&lt;/i&gt;.bin") << "the service reads markup";
  EXPECT_EQ(c.actions, (std::vector<std::string>{"0", "Open file", "1", "Reveal location"}));
  EXPECT_EQ(c.replacesId, 0u);

  // The mock numbers its notifications from 1. Another client's signal and
  // one for another notification are not the service's answer to this one.
  ASSERT_TRUE(bus_.EmitAction(1, "0", true));
  ASSERT_TRUE(bus_.EmitAction(7, "0"));
  ASSERT_TRUE(bus_.EmitAction(1, "1"));
  ASSERT_TRUE(Pump([] { return !g_received.empty(); }));
  EXPECT_EQ(g_received, (std::vector<std::pair<ULONG, ULONG>>{{UM_REVEAL, 22}}));

  // The next one takes the place of the first.
  ASSERT_TRUE(PmNotify("Download failed", "x.bin", g_hwnd, nullptr, 0));
  ASSERT_TRUE(qmtest::WaitFor([&] { return bus_.NotifyCalls().size() == 2; }, 10));
  EXPECT_EQ(bus_.NotifyCalls()[1].replacesId, 1u);
  EXPECT_TRUE(bus_.NotifyCalls()[1].actions.empty());
}

TEST_F(SessionBusTest, BodyIsPlainForAServiceThatDoesNotReadMarkup) {
  if (!StartBus(true, false, "body actions")) GTEST_SKIP() << bus_.Error();
  ASSERT_TRUE(PmNotify("Download failed", "a&b <i>c</i>.bin\nError->'x' Download failed!", g_hwnd,
                       nullptr, 0));
  ASSERT_TRUE(qmtest::WaitFor([&] { return bus_.NotifyCalls().size() == 1; }, 10));
  EXPECT_EQ(bus_.NotifyCalls()[0].body, "a&b <i>c</i>.bin\nError->'x' Download failed!");
}

// What was asked just before the close still arrives (a window that closes
// itself right after the end); a notification with actions is withdrawn, one
// without stays.
TEST_F(SessionBusTest, CloseDeliversWhatWasLeftHidesTheEntryAndWithdrawsActions) {
  struct Case {
    const PMNOTIFYACTION* pActions;
    ULONG cActions;
    size_t cWithdrawn;
  } cases[] = {{kActions, 2, 1}, {nullptr, 0, 0}};
  for (const Case& k : cases) {
    qmtest::SessionBus bus;
    if (!bus.Start() || !bus.StartNotifications() || !bus.StartMonitor())
      GTEST_SKIP() << bus.Error();
    qmtest::ScopedEnv env("DBUS_SESSION_BUS_ADDRESS", bus.Address().c_str());
    PmSetTaskProgress(30);
    PmSetTaskUrgent(TRUE);
    ASSERT_TRUE(qmtest::WaitFor(
        [&] { return !bus.Updates().empty() && bus.Updates().back().urgent == 1; }, 10));
    ASSERT_TRUE(PmNotify("Download finished", "f.bin", g_hwnd, k.pActions, k.cActions));
    PmCloseSessionBus();
    ASSERT_EQ(bus.NotifyCalls().size(), 1u);
    EXPECT_EQ(bus.NotifyCalls()[0].actions.size(), 2 * k.cActions);
    EXPECT_EQ(bus.CloseCalls(), k.cWithdrawn);
    ASSERT_TRUE(qmtest::WaitFor([&] { return bus.Updates().back().visible == 0; }, 10));
    EXPECT_EQ(bus.Updates().back().urgent, 0);
  }
}

TEST_F(SessionBusTest, UrgencyEndsWhenAWindowOfTheProgramBecomesActive) {
  if (!StartBus(false, true)) GTEST_SKIP() << bus_.Error();
  PmSetTaskUrgent(TRUE);
  ASSERT_TRUE(qmtest::WaitFor(
      [&] { return !bus_.Updates().empty() && bus_.Updates().back().urgent == 1; }, 10));
  QWidget w;
  w.show();
  w.activateWindow();
  ASSERT_TRUE(Pump([&] { return bus_.Updates().back().urgent == 0; }));
}

// The notification service keeps a call waiting: the progress still goes
// out, and the close does not wait for the service.
TEST_F(SessionBusTest, AServiceThatNeverAnswersHoldsNothingBack) {
  if (!bus_.Start() || !bus_.StartSilentNotifications() || !bus_.StartMonitor())
    GTEST_SKIP() << bus_.Error();
  qmtest::ScopedEnv env("DBUS_SESSION_BUS_ADDRESS", bus_.Address().c_str());
  ASSERT_TRUE(PmNotify("Download finished", "f.bin", g_hwnd, kActions, 2));
  PmSetTaskProgress(40);
  EXPECT_TRUE(qmtest::WaitFor([&] { return SeenProgress(0.4); }, 10));
  {
    qmtest::HangGuard guard("closing with a service that never answers", 10);
    PmCloseSessionBus();
  }
  // The thread left to the service ends once the service is gone.
  bus_.StopDaemon();
  EXPECT_TRUE(qmtest::WaitFor([] { return !BusThreadRunning(); }, 10));
}

TEST_F(SessionBusTest, WithoutABusNothingStartsAndNothingWaits) {
  {
    qmtest::ScopedEnv env("DBUS_SESSION_BUS_ADDRESS", nullptr);
    EXPECT_FALSE(PmNotify("Download finished", "f.bin", g_hwnd, kActions, 2));
    PmSetTaskProgress(50);
    PmSetTaskUrgent(TRUE);
    EXPECT_FALSE(BusThreadRunning()) << "no thread for a bus that is not there";
    PmCloseSessionBus();
  }
  // A bus named that is not there: the calls return, the thread ends by
  // itself, and the close returns.
  qmtest::TempDir dir;
  std::string dead = "unix:path=" + dir / "nobus";
  qmtest::ScopedEnv env("DBUS_SESSION_BUS_ADDRESS", dead.c_str());
  qmtest::HangGuard guard("a dead bus", 10);
  PmNotify("Download finished", "f.bin", g_hwnd, kActions, 2);
  PmSetTaskProgress(60);
  EXPECT_TRUE(qmtest::WaitFor([] { return !BusThreadRunning(); }, 10));
  PmCloseSessionBus();
}

// The bus goes away while the program runs: what is asked later is lost, the
// program goes on.
TEST_F(SessionBusTest, ABusThatGoesAwayEndsNothing) {
  if (!StartBus(true, true)) GTEST_SKIP() << bus_.Error();
  PmSetTaskProgress(10);
  ASSERT_TRUE(qmtest::WaitFor([&] { return SeenProgress(0.1); }, 10));
  bus_.StopDaemon();
  qmtest::HangGuard guard("calls after the bus went away", 10);
  PmSetTaskProgress(20);
  PmNotify("Download finished", "f.bin", g_hwnd, kActions, 2);
  PmSetTaskProgress(30);
  PmCloseSessionBus();
}

}  // namespace
