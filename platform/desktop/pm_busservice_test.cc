// The service of the program's own on the session bus, against a bus of the
// test's own and a client in another process (tests/tools/busclient.py): its
// properties are read whole, a change goes out and its last value always
// follows, its signals arrive in order with a text that is not UTF-8 carried
// byte by byte as Latin-1, a method call reaches its window and returns once
// answered, and calls that find no window, ask to write or name nothing the
// service has are refused.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/pm.h"
#include "tests/support/sessionbus.h"
#include "tests/support/testutil.h"

namespace {

const char kPython[] = "/usr/bin/python3";
const std::string kClient = QUILLMARK_SOURCE_DIR "/tests/tools/busclient.py";
// The names the client knows.
const char kName[] = "org.quillmark.Download.itest";
const ULONG UM_CALL = WM_USER + 50;

const PMBUSPROPERTY kProps[] = {
    {"Count", 'i'}, {"Total", 'x'}, {"Ratio", 'd'}, {"Busy", 'b'}, {"Error", 's'},
};
std::atomic<int32_t> g_count{0};

void ReadProps(PMBUSVALUE* a) {
  a[0].l = g_count.load();
  a[1].l = 5000000000LL;
  a[2].d = 0.25;
  a[3].l = 1;
  snprintf(a[4].sz, CCHBUSTEXT, "caf\xe9 au lait");  // Latin-1, not UTF-8
}

const PMBUSMETHOD kMethods[] = {{"Pause", 269}, {"Resume", 279}};

HAB g_hab = 0;
HWND g_hwnd = 0;
std::vector<ULONG> g_commands;  // the commands posted to the window

MRESULT CallProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg != UM_CALL) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  ULONG cmd = LONGFROMMP(mp1);
  g_commands.push_back(cmd);
  PmBusReply(LONGFROMMP(mp2), cmd == 279 ? "org.example.Error.NotNow" : nullptr,
             cmd == 279 ? "Not now." : nullptr);
  return nullptr;
}

class BusServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!g_hwnd) {
      g_hab = qmtest::EnsureAppQueue();
      WinRegisterClass(g_hab, "QmServiceTest", CallProc, 0, 0);
      g_hwnd = WinCreateWindow(HWND_OBJECT, "QmServiceTest", "", 0, 0, 0, 0, 0, 0, 0, 1, nullptr,
                               nullptr);
      atexit([] { WinDestroyWindow(g_hwnd); });
    }
    g_commands.clear();
    g_count = 0;
  }
  void TearDown() override { PmBusStopService(); }

  bool Start() {
    if (!bus_.Start()) return false;
    env_ = std::make_unique<qmtest::ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", bus_.Address().c_str());
    PMBUSSERVICE svc = {};
    svc.pszInterface = "org.quillmark.Download1";
    svc.pszPath = "/org/quillmark/Download";
    svc.apszNames[0] = kName;
    svc.aProps = kProps;
    svc.cProps = sizeof kProps / sizeof kProps[0];
    svc.pfnRead = ReadProps;
    svc.pszSignal = "Event";
    svc.aMethods = kMethods;
    svc.cMethods = 2;
    svc.msgMethod = UM_CALL;
    svc.pszRefusalName = "org.example.Error.Closed";
    svc.pszRefusalText = "Nobody takes calls.";
    EXPECT_TRUE(PmBusStartService(&svc));
    return true;
  }

  // Runs the client while this thread serves its queue (the method window is
  // this thread's); what it printed.
  std::string Client(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {kPython, kClient};
    argv.insert(argv.end(), args.begin(), args.end());
    qmtest::Child c;
    EXPECT_TRUE(c.Start(argv, "/", {{"DBUS_SESSION_BUS_ADDRESS", bus_.Address()}}));
    qmtest::DispatchUntil([&] { return c.Wait(0) != -1; }, 20);
    return c.Output();
  }

  bool WaitForName() {
    return qmtest::WaitFor(
        [&] {
          return Client({"getall", kName}).find("Count=") != std::string::npos;
        },
        20);
  }

  qmtest::SessionBus bus_;
  std::unique_ptr<qmtest::ScopedEnv> env_;
};

TEST_F(BusServiceTest, PropertiesAreReadWholeAndTextsThatAreNotUtf8GoOutAsLatin1) {
  if (!Start()) GTEST_SKIP() << bus_.Error();
  ASSERT_TRUE(WaitForName());
  g_count = 7;
  EXPECT_EQ(Client({"getall", kName}),
            "Busy=true\nCount=7\nError=caf\xc3\xa9 au lait\nRatio=0.25\nTotal=5000000000\n");
}

TEST_F(BusServiceTest, SignalsArriveInOrderAndTheLastValueOfAChangeFollows) {
  if (!Start()) GTEST_SKIP() << bus_.Error();
  ASSERT_TRUE(WaitForName());
  qmtest::TempDir dir;
  qmtest::Child events, changes;
  std::map<std::string, std::string> env = {{"DBUS_SESSION_BUS_ADDRESS", bus_.Address()}};
  ASSERT_TRUE(events.Start({kPython, kClient, "events", dir / "go"}, dir.path(), env));
  ASSERT_TRUE(changes.Start({kPython, kClient, "changes", dir / "go"}, dir.path(), env));
  ASSERT_TRUE(qmtest::WaitFor(
      [&] { return events.Output() == "ready\n" && changes.Output() == "ready\n"; }, 20));
  PmBusSignal(11, "first");
  PmBusSignal(14, "caf\xe9");
  PmBusSignal(21, "");
  for (int i = 1; i <= 2000; i++) g_count = i;
  // The stop reads the properties a last time and gives up the name: both
  // clients then print what they got.
  PmBusStopService();
  qmtest::WriteFile(dir / "go", "");
  ASSERT_EQ(events.Wait(20), 0) << events.Output();
  ASSERT_EQ(changes.Wait(20), 0) << changes.Output();
  EXPECT_EQ(events.Output(), "ready\nURL first\nERROR caf\xc3\xa9\nQUITTING \n");
  std::string seen = changes.Output();
  ASSERT_GE(seen.size(), 11u) << seen;
  EXPECT_EQ(seen.substr(seen.size() - 11), "Count=2000\n") << seen;
}

TEST_F(BusServiceTest, AMethodReturnsOnceItsWindowHasAnsweredAndOthersAreRefused) {
  if (!Start()) GTEST_SKIP() << bus_.Error();
  ASSERT_TRUE(WaitForName());
  // No window yet: refused with the service's error.
  EXPECT_EQ(Client({"call", kName, "Pause"}),
            "error org.example.Error.Closed: Nobody takes calls.\n");
  PmBusSetMethodWindow(g_hwnd);
  EXPECT_EQ(Client({"call", kName, "Pause"}), "ok\n");
  EXPECT_EQ(Client({"call", kName, "Resume"}), "error org.example.Error.NotNow: Not now.\n");
  EXPECT_EQ(g_commands, (std::vector<ULONG>{269, 279}));
  EXPECT_EQ(
      Client({"call", kName, "Explode"}).rfind("error org.freedesktop.DBus.Error.UnknownMethod", 0),
      0u);
  EXPECT_EQ(g_commands.size(), 2u);
  PmBusSetMethodWindow(0);
}

TEST_F(BusServiceTest, WithoutABusNothingStarts) {
  qmtest::ScopedEnv noBus("DBUS_SESSION_BUS_ADDRESS", nullptr);
  PMBUSSERVICE svc = {};
  svc.pszInterface = "org.quillmark.Download1";
  svc.pszPath = "/org/quillmark/Download";
  EXPECT_FALSE(PmBusStartService(&svc));
  PmBusSignal(11, "nowhere");
  PmBusReply(1, nullptr, nullptr);
}

}  // namespace
