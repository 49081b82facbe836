#include "report/events.h"

#include "core/ids.h"
#include "core/runstate.h"
#include "report/downloadbus.h"
#include "report/eventtable.h"

void PostStatusEvent(ULONG qmsg, const char* pszText) {
  HMQ hmq = RUNSTATE.hmqStatusPipe.load();
  if (hmq) WinPostQueueText(hmq, qmsg, pszText ? pszText : "");
  // The session bus gets every event, whether a pipe runs or not.
  SendBusEvent(qmsg, pszText ? pszText : "");
}

int EventCodeFromQueueMsg(ULONG qmsg) {
  for (const EVENTROW& e : kEventTable)
    if (e.qmsg == qmsg) return e.code;
  return 0;
}
