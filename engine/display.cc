#include "engine/display.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/ids.h"
#include "core/runstate.h"
#include "core/unfinished.h"
#include "engine/formats.h"
#include "report/downloadbus.h"
#include "report/events.h"
#include "report/tasktitle.h"

namespace {

HWND StatusControl(ULONG id) { return WinWindowFromID(RUNSTATE.hwndStatus.load(), id); }

void SetControlText(ULONG id, const char* pszText) { WinSetWindowText(StatusControl(id), pszText); }

// A percentage as a whole number, truncated toward zero; values no int can
// hold (a done count far above the total) are held at the ends.
int WholePercent(double percent) {
  if (std::isnan(percent)) return 0;
  if (percent >= 2147483647.0) return 2147483647;
  if (percent <= -2147483648.0) return -2147483647 - 1;
  return (int)percent;
}

}  // namespace

void SetStatusLine(const char* pszText) { SetControlText(ID_ST_STATUSLINE, pszText); }

void ReportError(const char* pszMessage) {
  SetControlText(ID_ST_STATUSLINE, pszMessage);
  HWND hwndFrame = RUNSTATE.hwndFrame.load();
  HMQ hmqClock = hwndFrame ? WinQueryWindowULong(hwndFrame, QWL_USER) : 0;
  if (hmqClock) WinPostQueueMsg(hmqClock, WM_QUIT, MPVOID, MPVOID);
  HWND hwndAutoClose = StatusControl(ID_ST_AUTOCLOSE);
  if (LONGFROMMR(WinSendMsg(hwndAutoClose, BM_QUERYCHECK, MPVOID, MPVOID)))
    WinSendMsg(hwndAutoClose, BM_SETCHECK, MPFROMSHORT(0), MPVOID);
  NoteDownloadError(pszMessage);
  PostStatusEvent(QM_INFO_ERROR, pszMessage);
  WinSendMsg(hwndFrame, UM_DOWNLOADENDED, MPVOID, MPVOID);
}

void ShowUrl(const char* pszUrl) {
  RUNSTATE.szUrl.Set(pszUrl);
  SetControlText(ID_ST_URL, pszUrl);
}

void ShowFile(const char* pszName) {
  RUNSTATE.szFile.Set(pszName);
  NoteUnfinishedFile(pszName);
  char szDir[decltype(RUNSTATE.szDownloadDir)::kCapacity];
  size_t cchDir = RUNSTATE.szDownloadDir.Get(szDir, sizeof szDir);
  const char* pszSep = cchDir > 0 && szDir[cchDir - 1] == '/' ? "" : "/";
  // An absolute name ("-O /some/dir/f.bin") is shown as it is.
  if (pszName[0] == '/') {
    szDir[0] = '\0';
    pszSep = "";
  }
  // Room for the whole directory, the separator and the whole name.
  char szShown[sizeof szDir + 1 + decltype(RUNSTATE.szFile)::kCapacity];
  snprintf(szShown, sizeof szShown, "%s%s%.*s", szDir, pszSep,
           (int)decltype(RUNSTATE.szFile)::kCapacity - 1, pszName);
  SetControlText(ID_ST_FILE, szShown);
}

void ShowLength(const char* pszLength) {
  char szDigits[256];
  RemoveChar(szDigits, sizeof szDigits, ',', pszLength);
  // strtoll holds an overflowing value at the largest 64-bit count.
  RUNSTATE.cbTotal.store(strtoll(szDigits, nullptr, 10));
  PostStatusEvent(QM_INFO_LENGTH, pszLength);
}

void ShowTransferred(int64_t cbDoneNow, int fFinished) {
  int64_t cbTotal = RUNSTATE.cbTotal.load();
  char szLeft[CB_SIZE], szDone[CB_SIZE], szTotal[CB_SIZE];
  FormatSize((double)cbTotal - (double)cbDoneNow, szLeft, sizeof szLeft);
  FormatSize((double)cbDoneNow, szDone, sizeof szDone);
  FormatSize((double)cbTotal, szTotal, sizeof szTotal);
  char szText[3 * CB_SIZE + 64];
  if (fFinished) {
    snprintf(szText, sizeof szText, "%s transferred, finished.", szDone);
    ShowPercent(1, 1);
  } else if (cbTotal != 0) {
    snprintf(szText, sizeof szText, "%s of %s transferred, %s left.", szDone, szTotal, szLeft);
  } else {
    snprintf(szText, sizeof szText, "%s transferred.", szDone);
  }
  SetControlText(ID_ST_STATUSLINE, szText);
  NoteDownloadDone(cbDoneNow);
  PostStatusEvent(QM_INFO_TRANSFERRED, szDone);
}

void ShowRates(double current, double average) {
  char szAverage[CB_SIZE * 2], szCurrent[CB_SIZE * 2];
  FormatSize(average, szAverage, sizeof szAverage);
  FormatSize(current, szCurrent, sizeof szCurrent);
  // The kept texts hold 31 characters; a longer rate is cut there.
  RUNSTATE.szAverageRate.Set(szAverage);
  RUNSTATE.szCurrentRate.Set(szCurrent);
  NoteDownloadRates(current, average);
  char szText[sizeof szAverage + sizeof szCurrent + 32];
  if (current == -1.0)
    snprintf(szText, sizeof szText, "Average: %s", szAverage);
  else
    snprintf(szText, sizeof szText, "Average: %s, Now %s", szAverage, szCurrent);
  SetControlText(ID_ST_RATES, szText);
  char szKept[decltype(RUNSTATE.szAverageRate)::kCapacity];
  RUNSTATE.szAverageRate.Get(szKept, sizeof szKept);
  PostStatusEvent(QM_INFO_AVERAGE, szKept);
  if (current != -1.0) {
    RUNSTATE.szCurrentRate.Get(szKept, sizeof szKept);
    PostStatusEvent(QM_INFO_CURRENT, szKept);
  }
}

void ShowPercent(int64_t total, int64_t done) {
  if (total == 0) return;  // no percentage of an unknown length
  double ratio = (double)done / (double)total;
  double percent = ratio * 100.0;
  int whole = WholePercent(percent);
  char szFile[decltype(RUNSTATE.szFile)::kCapacity];
  RUNSTATE.szFile.Get(szFile, sizeof szFile);
  int position;
  if (percent == 100.0) {
    position = 99;
    SetTaskTitle(TaskTitle::Set, szFile, 100);
  } else {
    position = whole;
    SetTaskTitle(TaskTitle::Set, szFile, whole);
  }
  // The task-bar entry shows the same, but nothing for a transfer without a
  // known total (whose end comes as 1 of 1); the layer sends only a change, a
  // few times a second.
  const int shown = whole < 0 ? 0 : whole > 100 ? 100 : whole;
  if (RUNSTATE.cbTotal.load() != 0) PmSetTaskProgress(shown);
  NoteDownloadPercent(shown);
  // Nothing comes back from the slider: the caller does not wait for the
  // main thread.
  HWND hwndSlider = StatusControl(ID_ST_SLIDER);
  WinSendMsgNoWait(hwndSlider, SLM_SETSLIDERINFO,
                   MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_INCREMENTVALUE), MPFROMSHORT(position));
  // A screen reader reads the percentage shown, not the arm's position,
  // which stops at 99: 100 only at the end.
  WinSendMsgNoWait(hwndSlider, SLM_SETTOLDVALUE, MPFROMLONG(shown), MPVOID);
  char szLabel[32];
  snprintf(szLabel, sizeof szLabel, "(%i%%)", whole);
  SetControlText(ID_ST_PERCENT, szLabel);
}
