#include "report/tasktitle.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/runstate.h"

namespace {

// Serialises the callers (main, parser and clock threads) over the entry
// record, the saved title and the file name of RUNSTATE.
std::mutex g_titleMx;

// The file's name shows in the title with at most 51 bytes (and its NUL).
const size_t kcbTitleFile = 52;

}  // namespace

void SetTaskTitle(TaskTitle mode, const char* pszFile, int percent) {
  {
    // Built and applied under the lock: of two changes the later one made is
    // the title shown (the change never waits for the window's thread).
    std::lock_guard<std::mutex> lock(g_titleMx);
    switch (mode) {
      case TaskTitle::Save: {
        RUNSTATE.hswitch = WinQuerySwitchHandle(0, (PID)DosQueryProcessId());
        WinQuerySwitchEntry(RUNSTATE.hswitch, &RUNSTATE.swctl);
        if (RUNSTATE.swctl.uchVisibility) {
          free(RUNSTATE.pszSavedTitle);
          RUNSTATE.pszSavedTitle = strdup(RUNSTATE.swctl.szSwtitle);
        }
        return;
      }
      case TaskTitle::Restore:
        if (!RUNSTATE.swctl.uchVisibility) return;
        snprintf(RUNSTATE.swctl.szSwtitle, sizeof RUNSTATE.swctl.szSwtitle, "%s",
                 RUNSTATE.pszSavedTitle ? RUNSTATE.pszSavedTitle : "");
        break;
      case TaskTitle::Set:
        // A download that finished without naming its file (a quiet run)
        // is finished under the program's title.
        if ((!pszFile || !*pszFile) && percent == 100) pszFile = RUNSTATE.pszSavedTitle;
        if (!RUNSTATE.swctl.uchVisibility || !pszFile || !*pszFile) return;
      {
        PmCopyText(RUNSTATE.szTitleFile, kcbTitleFile, pszFile);
        char szTitle[128];
        if (percent == 100)
          snprintf(szTitle, sizeof szTitle, "%s >>Finished<<", RUNSTATE.szTitleFile);
        else
          snprintf(szTitle, sizeof szTitle, "[%i%c]-%s", percent, '%', RUNSTATE.szTitleFile);
        // The title field holds 63 bytes: a longer title is cut there.
        char szCut[sizeof RUNSTATE.swctl.szSwtitle];
        PmCopyText(szCut, sizeof szCut, szTitle);
        // The title last applied is the one shown: the same again is no
        // change (a list's files each end at 100 % twice).
        if (strcmp(szCut, RUNSTATE.swctl.szSwtitle) == 0) return;
        memcpy(RUNSTATE.swctl.szSwtitle, szCut, sizeof szCut);
        break;
      }
      default:
        return;
    }
    WinChangeSwitchEntry(RUNSTATE.hswitch, &RUNSTATE.swctl);
  }
}
