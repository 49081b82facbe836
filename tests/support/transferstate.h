// transferstate.h: puts the transfer's part of RUNSTATE back to how a new
// download finds it. For the parser's tests and its fuzz target, which run
// the parser again and again in one process. Header only: the fuzz targets
// link no test library.
#pragma once

#include "core/runstate.h"

namespace qmtest {

inline void ResetTransferState() {
  RUNSTATE.cbDone = 0;
  RUNSTATE.cbDoneLastTick = 0;
  RUNSTATE.cbOnDiskAtStart = 0;
  RUNSTATE.cbTotal = 0;
  RUNSTATE.fInProgress = 0;
  RUNSTATE.fComplete = 0;
  RUNSTATE.fSessionOver = 0;
  RUNSTATE.fFailed = 0;
  RUNSTATE.fFinished = 0;
  RUNSTATE.fRestartFromZero = 1;
  RUNSTATE.szUrl.Set("");
  RUNSTATE.szFile.Set("");
  RUNSTATE.szAverageRate.Set("");
  RUNSTATE.szCurrentRate.Set("");
}

}  // namespace qmtest
