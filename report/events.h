// events.h: status events. Any thread reports a status change by posting an
// event (its queue message number, QM_INFO_*, and its text) to the status-pipe
// thread's queue RUNSTATE.hmqStatusPipe; while that is 0 nothing is posted
// there. Every event also goes to the session bus (report/downloadbus.h).
// The event carries its own copy of the text, taken when it is posted. The
// events' codes and names are in report/eventtable.h.
#pragma once

#include "platform/pm.h"

// Posts the event when a status pipe runs, and sends it on the session bus
// when the download is served there. qmsg is one of QM_INFO_* (ids.h).
void PostStatusEvent(ULONG qmsg, const char* pszText);
// The code that reaches the pipe (INFO_URL .. INFO_REMAINING) for a queue
// message number, or 0 when it is none of the thirteen events.
int EventCodeFromQueueMsg(ULONG qmsg);
