// Frames: the system menu and its pull-down go with their frame.

#include <gtest/gtest.h>

#include "platform/pm.h"
#include "tests/support/testutil.h"

namespace {

MRESULT ClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

class Frame : public ::testing::Test {
 protected:
  void SetUp() override {
    qmtest::EnsureApp();
    hab = WinInitialize(0);
    static HMQ hmq = WinCreateMsgQueue(hab, 0);
    (void)hmq;
    WinRegisterClass(hab, "QmFrameTest", ClientProc, 0, 0);
  }
  HAB hab = 0;
};

HWND SysMenuPullDown(HWND hwndFrame) {
  HWND hwndSys = WinWindowFromID(hwndFrame, FID_SYSMENU);
  MENUITEM mi = {};
  if (!LONGFROMMR(WinSendMsg(hwndSys, MM_QUERYITEM, MPFROM2SHORT(SC_SYSMENU, FALSE), MPFROMP(&mi))))
    return 0;
  return mi.hwndSubMenu;
}

TEST_F(Frame, ItsSystemMenuAndThePullDownGoWithIt) {
  ULONG fl = FCF_TITLEBAR | FCF_SYSMENU;
  HWND hwndClient = 0;
  HWND hwndFrame =
      WinCreateStdWindow(HWND_DESKTOP, 0, &fl, "QmFrameTest", "t", 0, 0, 0, &hwndClient);
  ASSERT_NE(hwndFrame, 0u);
  HWND hwndSys = WinWindowFromID(hwndFrame, FID_SYSMENU);
  HWND hwndSub = SysMenuPullDown(hwndFrame);
  ASSERT_NE(hwndSys, 0u);
  ASSERT_NE(hwndSub, 0u);
  EXPECT_TRUE(WinIsWindow(hab, hwndSub));
  ASSERT_TRUE(WinDestroyWindow(hwndFrame));
  EXPECT_FALSE(WinIsWindow(hab, hwndSys));
  EXPECT_FALSE(WinIsWindow(hab, hwndSub));
}

}  // namespace
