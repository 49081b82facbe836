// fakepage.h: a fake Status page for the module tests of the display
// operations, the clock and the parser: plain windows of the test's thread in
// place of the real dialogs (the main frame, the Status page with the
// controls the operations write, the Console page), which RUNSTATE points at
// while the page lives. What the windows are sent is recorded in order, the
// check boxes keep their state, and the frame counts the download's end.
// Sends from a worker are served while the test's thread waits for messages.
// Header only, like transferstate.h: it knows the ids and the run state of
// core/, which the engine's tests link.
#pragma once

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "core/ids.h"
#include "core/runstate.h"
#include "platform/pm.h"
#include "tests/support/testutil.h"

namespace qmtest {

class FakeStatusPage {
 public:
  // What a window of the page was sent: its id, the message and what came
  // with it.
  struct Sent {
    ULONG id;
    ULONG msg;
    std::string text;  // WM_SETWINDOWPARAMS
    ULONG mp1, mp2;
  };
  static const ULONG kFrameId = 4711;

  // Makes the windows on the calling thread (it gets a queue) and points
  // RUNSTATE.hwndFrame, hwndStatus and hwndConsole at them. The records
  // start empty.
  FakeStatusPage() {
    HAB hab = EnsureAppQueue();
    WinRegisterClass(hab, "QmFakeStatusPage", Proc, 0, 0);
    hwndFrame = NewWindow(HWND_OBJECT, kFrameId);
    hwndPage = NewWindow(HWND_OBJECT, DLG_STATUS);
    for (ULONG id : {ID_ST_STATUSLINE, ID_ST_FILE, ID_ST_URL, ID_ST_RATES, ID_ST_PERCENT,
                     ID_ST_SLIDER, ID_ST_AUTOCLOSE, ID_ST_FINISHTIME})
      NewWindow(hwndPage, id);
    hwndConsole = NewWindow(HWND_OBJECT, DLG_CONSOLE);
    sent.clear();
    check.clear();
    cEnded = 0;
    RUNSTATE.hwndFrame = hwndFrame;
    RUNSTATE.hwndStatus = hwndPage;
    RUNSTATE.hwndConsole = hwndConsole;
  }
  ~FakeStatusPage() {
    RUNSTATE.hwndFrame = 0;
    RUNSTATE.hwndStatus = 0;
    RUNSTATE.hwndConsole = 0;
    WinDestroyWindow(hwndPage);
    WinDestroyWindow(hwndFrame);
    WinDestroyWindow(hwndConsole);
  }
  FakeStatusPage(const FakeStatusPage&) = delete;
  FakeStatusPage& operator=(const FakeStatusPage&) = delete;

  // The text of a control of the page.
  std::string Text(ULONG id) const {
    char sz[1024];
    WinQueryWindowText(WinWindowFromID(hwndPage, id), sizeof sz, sz);
    return sz;
  }

  HWND hwndFrame = 0, hwndPage = 0, hwndConsole = 0;
  // Written on the test's thread, which owns the windows and so runs their
  // procedure for every send: the texts set, the check boxes asked and set,
  // the slider moved and UM_DOWNLOADENDED, in order.
  static inline std::vector<Sent> sent;
  static inline std::map<ULONG, ULONG> check;  // check state of the check boxes, by id
  static inline std::atomic<int> cEnded{0};    // UM_DOWNLOADENDED sent to any of them

 private:
  static HWND NewWindow(HWND hwndParent, ULONG id) {
    return WinCreateWindow(hwndParent, "QmFakeStatusPage", "", 0, 0, 0, 0, 0,
                           hwndParent == HWND_OBJECT ? 0 : hwndParent, 0, id, nullptr, nullptr);
  }
  static MRESULT Proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    ULONG id = WinQueryWindowId(hwnd);
    switch (msg) {
      case WM_SETWINDOWPARAMS:
        sent.push_back({id, msg, static_cast<const char*>(mp1), 0, 0});
        break;  // the default keeps the text
      case BM_QUERYCHECK:
        sent.push_back({id, msg, "", 0, 0});
        return MRFROMLONG(check[id]);
      case BM_SETCHECK:
        sent.push_back({id, msg, "", LONGFROMMP(mp1), 0});
        check[id] = SHORT1FROMMP(mp1);
        return MRFROMLONG(0);
      case UM_DOWNLOADENDED:
        ++cEnded;
        [[fallthrough]];
      case SLM_SETSLIDERINFO:
      case SLM_SETTOLDVALUE:
        sent.push_back({id, msg, "", LONGFROMMP(mp1), LONGFROMMP(mp2)});
        return MRFROMLONG(0);
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
};

}  // namespace qmtest
