#include "report/events.h"

#include "core/ids.h"
#include "core/runstate.h"

namespace {

struct EventRow {
  int code;
  ULONG qmsg;
  const char* name;
};

const EventRow kEvents[] = {
    {INFO_URL, QM_INFO_URL, "URL"},
    {INFO_FILE, QM_INFO_FILE, "FILE"},
    {INFO_LENGTH, QM_INFO_LENGTH, "LENGTH"},
    {INFO_ERROR, QM_INFO_ERROR, "ERROR"},
    {INFO_TRANSFERRED, QM_INFO_TRANSFERRED, "TRANSFERRED"},
    {INFO_AVERAGE, QM_INFO_AVERAGE, "AVERAGE"},
    {INFO_CONNECTED, QM_INFO_CONNECTED, "CONNECTED"},
    {INFO_REQUEST, QM_INFO_REQUEST, "REQUEST"},
    {INFO_ELAPSED, QM_INFO_ELAPSED, "ELAPSED"},
    {INFO_FINISHED, QM_INFO_FINISHED, "FINISHED"},
    {INFO_QUITTING, QM_INFO_QUITTING, "QUITTING"},
    {INFO_CURRENT, QM_INFO_CURRENT, "CURRENT"},
    {INFO_REMAINING, QM_INFO_REMAINING, "REMAINING"},
};

}  // namespace

void PostStatusEvent(ULONG qmsg, const char* pszText) {
  HMQ hmq = RUNSTATE.hmqStatusPipe.load();
  if (hmq) WinPostQueueText(hmq, qmsg, pszText ? pszText : "");
}

int EventCodeFromQueueMsg(ULONG qmsg) {
  for (const EventRow& e : kEvents)
    if (e.qmsg == qmsg) return e.code;
  return 0;
}

const char* EventName(int code) {
  for (const EventRow& e : kEvents)
    if (e.code == code) return e.name;
  return nullptr;
}
