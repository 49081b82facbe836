// pm_dialog.cc: dialogs from templates: the dialog window and its default
// procedure, loading a template with its controls, the modal loop of
// WinProcessDlg and its end by WinDismissDlg.

#include <string.h>

#include <QWidget>

#include <algorithm>
#include <map>
#include <string>

#include "platform/windows/pm_windows_internal.h"

namespace pm {

namespace {

// Templates: registered once at start-up by the main thread, read after.
std::map<ULONG, const DLGTEMPLATE*> g_dialogs;

// State of one dialog's modal run. RunModalLoop is handed the address of done, and WinProcessDlg
// returns result once the loop is over; flFrame keeps the template's frame flags for
// DialogFrameFlags.
struct DialogExtra {
  bool done = false;
  ULONG result = 0;
  ULONG flFrame = 0;
};

MRESULT DialogProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  WindowRec* d = FindWindow(hwnd);
  if (!d) return nullptr;
  switch (msg) {
    case WM_SETWINDOWPARAMS:
      // Only the title on screen has its invisible characters written out; the message goes on to
      // GenericDefProc with its text unchanged.
      if (d->widget && d->topLevel)
        d->widget->setWindowTitle(VisibleText(static_cast<const char*>(mp1)));
      return GenericDefProc(hwnd, msg, mp1, mp2);
    case WM_SETICON:
      if (d->widget) d->widget->setWindowIcon(QIcon(PixmapOfPointer(LONGFROMMP(mp1))));
      return MRFROMLONG(TRUE);
    case WM_COMMAND: {
      USHORT id = SHORT1FROMMP(mp1);
      // Any other button id is ignored here, so a dialog with its own buttons must handle their
      // WM_COMMAND in its own procedure.
      if (id == DID_OK || id == DID_CANCEL) WinDismissDlg(hwnd, id);
      return nullptr;
    }
    case WM_CLOSE:
      WinDismissDlg(hwnd, DID_CANCEL);
      return nullptr;
    case WM_INITDLG:
    case WM_CONTROL:
      return nullptr;
    default:
      return GenericDefProc(hwnd, msg, mp1, mp2);
  }
}

}  // namespace

// The record must be a dialog's, because its extra data is read as a DialogExtra.
ULONG DialogFrameFlags(WindowRec* d) { return ExtraOf<DialogExtra>(d)->flFrame; }

}  // namespace pm

using namespace pm;

// Only the pointer is kept, so the template must stay alive and unchanged while dialogs can be
// loaded from it. Registering the same idTemplate again replaces the earlier entry.
void PmRegisterDialog(const DLGTEMPLATE* pdlgt) { g_dialogs[pdlgt->idTemplate] = pdlgt; }

// Builds the dialog hidden and returns its handle, or 0 off the main thread or for an unregistered
// id. Showing it is left to WinProcessDlg or the caller.
HWND WinLoadDlg(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, ULONG, ULONG idDlg,
                void* pCreateParams) {
  if (!OnMainThread()) return 0;
  auto it = g_dialogs.find(idDlg);
  if (it == g_dialogs.end()) return 0;
  const DLGTEMPLATE* t = it->second;
  bool topLevel = hwndParent == HWND_DESKTOP || hwndParent == 0;
  QWidget* parentWidget = topLevel ? nullptr : WidgetOf(hwndParent);
  HWND hwnd;
  QWidget* wid;
  {
    // The record is filled in under g_mx. A std::mutex cannot be locked twice by one thread, so
    // this block has to end before the system menu is created under the same lock.
    std::lock_guard<std::mutex> lock(g_mx);
    WindowRec* d =
        NewWindowLocked(topLevel ? HWND_DESKTOP : hwndParent, hwndOwner, t->idWindow, pfnDlgProc);
    hwnd = d->hwnd;
    d->kind = K_DIALOG;
    d->kindProc = DialogProc;
    d->topLevel = topLevel;
    d->text = t->pszTitle ? t->pszTitle : "";
    d->flStyle = t->flStyle;
    auto* dx = new DialogExtra;
    dx->flFrame = t->flFrame;
    SetExtraLocked(d, dx);
    wid = NewWindowWidget(hwnd, true, parentWidget);
    wid->setProperty("pmHwnd", (uint)hwnd);
    wid->setObjectName(QString("dlg:%1").arg(t->idTemplate));
    wid->setVisible(false);
    wid->setFont(FontFromName(t->pszFont));
    if (t->rgbBack && !HighContrastDesktop()) {
      // The dialog's texts take the neutral colour on its background.
      QPalette pal = wid->palette();
      SetTemplateColors(&pal, 0, t->rgbBack, true);
      wid->setPalette(pal);
      wid->setAutoFillBackground(true);
    }
    d->widget = wid;
    d->cx = DuToPxX(t->cx);
    d->cy = DuToPxY(t->cy);
  }
  WindowRec* d = FindWindow(hwnd);
  if (topLevel) {
    // CustomizeWindowHint turns off the default decorations, leaving just the ones listed.
    // Qt::Widget is 0, so without FCF_MINBUTTON it adds nothing.
    wid->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                        Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                        ((t->flFrame & FCF_MINBUTTON) ? Qt::WindowMinimizeButtonHint : Qt::Widget));
    wid->setWindowTitle(VisibleText(d->text.c_str()));
    // Placed from the owner's lower-left corner (the desktop's when there is none).
    int ox = 0, oy = 0;
    SWP swp;
    if (hwndOwner && hwndOwner != HWND_DESKTOP && WinQueryWindowPos(hwndOwner, &swp)) {
      HWND hwndTop = hwndOwner;
      // The owner may be a control deep inside another window; climbing to its top-level window
      // gives the corner to place from.
      while (WindowRec* o = FindWindow(hwndTop)) {
        if (o->topLevel || !o->parent || o->parent == HWND_DESKTOP) break;
        hwndTop = o->parent;
      }
      SWP top;
      if (WinQueryWindowPos(hwndTop, &top)) {
        ox = top.x;
        oy = top.y;
      }
    }
    // An owner at x = 200 and an offset of 30 pixels give 230; an owner at -50 would give -20,
    // which becomes 0. Only the left and bottom edges are held this way.
    d->x = std::max(0, ox + DuToPxX(t->x));
    d->y = std::max(0, oy + DuToPxY(t->y));
    if (t->flFrame & FCF_SYSMENU) {
      std::lock_guard<std::mutex> lock(g_mx);
      CreateSysMenuLocked(d);
    }
  } else {
    d->x = DuToPxX(t->x);
    d->y = DuToPxY(t->y);
  }
  ApplyGeometry(hwnd);
  for (ULONG i = 0; i < t->cItems; i++)
    CreateControl(hwnd, hwnd, t->pItems[i], t->pszFont, t->rgbBack);
  ApplyControlNames(hwnd, idDlg);
  // Sent last, so the dialog procedure can already find every control by its id. Its reply is not
  // used.
  CallWindowProc(hwnd, WM_INITDLG, MPFROMLONG(0), MPFROMP(pCreateParams));
  return hwnd;
}

ULONG WinProcessDlg(HWND hwndDlg) {
  WindowRec* d = FindWindow(hwndDlg);
  if (!d || d->kind != K_DIALOG || !OnMainThread()) return DID_ERROR;
  auto* dx = ExtraOf<DialogExtra>(d);
  // Clears what an earlier run left behind, so a dialog that was dismissed but not destroyed can
  // be run again.
  dx->done = false;
  dx->result = DID_CANCEL;
  if (d->widget) {
    // Set before show(), since Qt does not apply a changed modality to a window that is already
    // visible.
    d->widget->setWindowModality(Qt::ApplicationModal);
    d->widget->show();
    d->widget->raise();
    d->widget->activateWindow();
  }
  // The hook sees the dialog's title in a buffer as long as a file dialog's.
  char buf[CCHMAXPATH + 1] = {};
  strncpy(buf, d->text.c_str(), sizeof buf - 1);
  // An answer of -1 means the user decides and the loop runs; any other value becomes the dialog's
  // result at once.
  LONG answer = CallModalHook(PMMODAL_DIALOG, hwndDlg, buf);
  // A loop that ends without a dismissal (a close request, WM_QUIT) leaves
  // the DID_CANCEL set above.
  if (answer != -1)
    WinDismissDlg(hwndDlg, (ULONG)answer);
  else
    RunModalLoop(&dx->done);
  // Looked up afresh, because a handler run meanwhile may have destroyed the window and its
  // record.
  d = FindWindow(hwndDlg);
  if (!d) return DID_CANCEL;
  if (d->widget) d->widget->hide();
  return ExtraOf<DialogExtra>(d)->result;
}

// Hides the dialog without destroying it, so its controls can still be read afterwards. The result
// is stored before the loop is told to end, as WinProcessDlg reads it right after.
BOOL WinDismissDlg(HWND hwndDlg, ULONG usResult) {
  WindowRec* d = FindWindow(hwndDlg);
  if (!d || d->kind != K_DIALOG) return FALSE;
  auto* dx = ExtraOf<DialogExtra>(d);
  dx->result = usResult;
  if (d->widget) d->widget->hide();
  EndModalLoop(&dx->done);
  return TRUE;
}

// The window is gone when this returns, so the dialog procedure must save whatever the caller
// needs from the controls before then.
ULONG WinDlgBox(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, ULONG hmod, ULONG idDlg,
                void* pCreateParams) {
  HWND hwnd = WinLoadDlg(hwndParent, hwndOwner, pfnDlgProc, hmod, idDlg, pCreateParams);
  if (!hwnd) return DID_ERROR;
  ULONG result = WinProcessDlg(hwnd);
  WinDestroyWindow(hwnd);
  return result;
}
