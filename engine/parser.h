// parser.h: the output parser thread, which reads the downloader's output from
// RUNSTATE.hpipeRead. Started by StartWorkers; publishes its queue in window
// word 0 of RUNSTATE.hwndConsole.
#pragma once

#include "platform/pm.h"

void ParserThread(ULONG param);
