#include "engine/parser.h"

#include "core/runstate.h"

void ParserThread(ULONG) {
  HAB hab = WinInitialize(0);
  HMQ hmq = hab ? WinCreateMsgQueue(hab, 0) : 0;
  if (!hmq) return;
  HWND hwndConsole = RUNSTATE.hwndConsole.load();
  if (hwndConsole) WinSetWindowULong(hwndConsole, QWL_USER, hmq);
  QMSG qmsg;
  while (WinGetMsg(hab, &qmsg, 0, 0, 0)) {
  }
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
}
