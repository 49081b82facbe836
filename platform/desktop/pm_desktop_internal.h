// pm_desktop_internal.h: what the files of the desktop room share: the end of
// a session-bus thread. Only the .cc files of platform/desktop include it.
#pragma once

#include "platform/windows/pm_windows_internal.h"

class QThread;

namespace pm {

// Waits at most msWait for a thread of the session bus (pm_sessionbus.cc,
// pm_busservice.cc) to end, and frees it; one that is still waiting for its
// bus is left to end by itself, and freed by a later call once it has. TRUE
// when it ended in time. Main thread.
BOOL FinishBusThread(QThread* thread, int msWait);

}  // namespace pm
