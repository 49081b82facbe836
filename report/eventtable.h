// eventtable.h: the thirteen status events: code, queue message and name.
// Header only, so that quillmark-watch, which links nothing of the program,
// names the events as the program does.
#pragma once

#include "core/ids.h"

struct EVENTROW {
  int code;                 // what reaches the pipe
  unsigned int qmsg;        // the queue message that carries it
  const char* pszName;      // without the INFO_ prefix
};

inline constexpr EVENTROW kEventTable[] = {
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

// The event's name, or null for a code that is none of them.
inline const char* EventNameOfCode(int code) {
  for (const EVENTROW& e : kEventTable)
    if (e.code == code) return e.pszName;
  return nullptr;
}
