#include "engine/clock.h"

#include "core/runstate.h"

void ClockThread(ULONG) {
  HAB hab = WinInitialize(0);
  HMQ hmq = hab ? WinCreateMsgQueue(hab, 0) : 0;
  if (!hmq) return;
  HWND hwndFrame = RUNSTATE.hwndFrame.load();
  if (hwndFrame) WinSetWindowULong(hwndFrame, QWL_USER, hmq);
  QMSG qmsg;
  while (WinGetMsg(hab, &qmsg, 0, 0, 0)) {
  }
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
}
