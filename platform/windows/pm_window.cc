// pm_window.cc: what every window has: classes, creation and destruction
// (the message room keeps the table), window words, texts, enabling,
// showing, focus, parents, painting and the default procedures.
//
// Widgets are only ever touched on the thread that owns their window; a call
// from another thread is carried there by OnOwner (a synchronous send).

#include <string.h>
#include <unistd.h>

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <map>
#include <string>

#include "platform/windows/pm_windows_internal.h"
#include "platform/pm_qt.h"

namespace pm {

namespace {

struct ClassRec {
  PFNWP proc = nullptr;
  ULONG style = 0;
};

std::map<std::string, ClassRec> g_classes;  // g_mx

// Client windows and dialogs.
class WindowWidget : public QWidget {
 public:
  WindowWidget(HWND h, bool dialog, QWidget* parent) : QWidget(parent), hwnd(h), isDialog(dialog) {}
  HWND hwnd;
  bool isDialog;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void closeEvent(QCloseEvent* e) override {
    e->ignore();
    WinPostMsg(hwnd, WM_CLOSE, nullptr, nullptr);
  }
  bool focusNextPrevChild(bool next) override {
    return isWindow() ? MoveFocusInSight(this, next) : QWidget::focusNextPrevChild(next);
  }
  void keyPressEvent(QKeyEvent* e) override {
    if (isDialog && !(e->modifiers() & ~Qt::KeypadModifier)) {
      if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        // Return presses the push button that has the focus; the default
        // button only while the focus is on some other control.
        auto* focus = qobject_cast<QPushButton*>(QApplication::focusWidget());
        if (focus && isAncestorOf(focus)) {
          if (focus->isEnabled()) focus->click();
          return;
        }
        USHORT id = DID_OK;
        for (QWidget* c : findChildren<QWidget*>()) {
          if (c->property("pmDefault").toBool()) id = (USHORT)WinQueryWindowId(HwndOfWidget(c));
        }
        WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
        return;
      }
      if (e->key() == Qt::Key_Escape) {
        WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
        return;
      }
    }
    QWidget::keyPressEvent(e);
  }
  // A dialog's procedure hears when it becomes the active window and when
  // it stops being it. The change can come while g_mx is held (a window
  // hidden as it is destroyed hands the activation on), so the procedure
  // runs once the event loop comes round, and not for a window gone by then.
  void changeEvent(QEvent* e) override {
    if (isDialog && isWindow() && e->type() == QEvent::ActivationChange) {
      HWND h = hwnd;
      BOOL fActive = isActiveWindow() ? TRUE : FALSE;
      QMetaObject::invokeMethod(
          this, [h, fActive] { CallWindowProc(h, WM_ACTIVATE, MPFROMSHORT(fActive), nullptr); },
          Qt::QueuedConnection);
    }
    QWidget::changeEvent(e);
  }
};

// Painting: the painter of the paint event under way on this thread.
thread_local QPainter* tls_painter = nullptr;
thread_local HWND tls_paintHwnd = 0;

void WindowWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QPainter* saved = tls_painter;
  HWND savedHwnd = tls_paintHwnd;
  tls_painter = &painter;
  tls_paintHwnd = hwnd;
  CallWindowProc(hwnd, WM_PAINT, nullptr, nullptr);
  tls_painter = saved;
  tls_paintHwnd = savedHwnd;
}

}  // namespace

bool ClassExistsLocked(PCSZ pszClass) { return g_classes.count(pszClass) != 0; }

QWidget* NewWindowWidget(HWND hwnd, bool fDialog, QWidget* parent) {
  return new WindowWidget(hwnd, fDialog, parent);
}

QString TextOf(PCSZ psz) { return QString::fromUtf8(psz ? psz : ""); }

namespace {

bool IsHiddenChar(char32_t c) {
  if (c < 0x20) return c != '\n' && c != '\t';
  return (c >= 0x7f && c <= 0x9f) || c == 0x061c || c == 0x180e || (c >= 0x200b && c <= 0x200f) ||
         (c >= 0x202a && c <= 0x202e) || (c >= 0x2060 && c <= 0x2064) ||
         (c >= 0x2066 && c <= 0x206f) || c == 0xfeff || (c >= 0xfff9 && c <= 0xfffb);
}

}  // namespace

QString VisibleText(PCSZ psz) {
  QString s = TextOf(psz);
  bool fHidden = false;
  for (char32_t c : s.toUcs4()) fHidden = fHidden || IsHiddenChar(c);
  if (!fHidden) return s;
  QString out;
  for (char32_t c : s.toUcs4()) {
    if (IsHiddenChar(c))
      out += QString::asprintf("<U+%04X>", (unsigned)c);
    else
      out += QString::fromUcs4(&c, 1);
  }
  return out;
}

// "~" marks a mnemonic; an ampersand of the text is an ordinary character.
QString MnemonicText(PCSZ psz) {
  QString s = TextOf(psz);
  s.replace("&", "&&");
  s.replace("~", "&");
  return s;
}

}  // namespace pm

using namespace pm;

// ---- Classes and windows ------------------------------------------------------------

BOOL WinRegisterClass(HAB, PCSZ pszClassName, PFNWP pfnWndProc, ULONG flStyle, ULONG) {
  if (!pszClassName || !*pszClassName) return FALSE;
  std::lock_guard<std::mutex> lock(g_mx);
  ClassRec& c = g_classes[pszClassName];
  c.proc = pfnWndProc;
  c.style = flStyle;
  return TRUE;
}

HWND WinCreateWindow(HWND hwndParent, PCSZ pszClass, PCSZ pszName, ULONG flStyle, LONG x, LONG y,
                     LONG cx, LONG cy, HWND hwndOwner, HWND, ULONG id, void* pCtlData, void*) {
  if (pszClass && pszClass[0] == '#') {
    // Of the built-in classes a program creates by name only the notebook exists.
    if (strcmp(pszClass, WC_NOTEBOOK) != 0) return 0;
    return CreateNotebook(hwndParent, hwndOwner, flStyle, x, y, cx, cy, id);
  }
  HWND hwnd;
  QWidget* parentWidget = WidgetOf(hwndParent);
  {
    std::lock_guard<std::mutex> lock(g_mx);
    auto it = g_classes.find(pszClass ? pszClass : "");
    if (it == g_classes.end()) return 0;
    WindowRec* w = NewWindowLocked(hwndParent, hwndOwner, id, it->second.proc);
    hwnd = w->hwnd;
    w->text = pszName ? pszName : "";
    w->x = x;
    w->y = y;
    w->cx = cx;
    w->cy = cy;
    w->flStyle = flStyle;
    if (parentWidget && OnMainThread()) {
      w->kind = K_CLIENT;
      QWidget* wid = NewWindowWidget(hwnd, false, parentWidget);
      wid->setProperty("pmHwnd", (uint)hwnd);
      wid->setObjectName(QString::number(id));
      wid->setVisible(false);
      w->widget = wid;
    }
  }
  ApplyGeometry(hwnd);
  if (LONGFROMMR(CallWindowProc(hwnd, WM_CREATE, pCtlData, nullptr)) != 0) {
    WinDestroyWindow(hwnd);
    return 0;
  }
  if (flStyle & WS_VISIBLE) WinShowWindow(hwnd, TRUE);
  return hwnd;
}

BOOL WinDestroyWindow(HWND hwnd) {
  std::vector<HWND> children;
  {
    std::lock_guard<std::mutex> lock(g_mx);
    WindowRec* w = FindWindowLocked(hwnd);
    if (!w || w->thread != Self()) return FALSE;
    children = w->children;
  }
  for (HWND c : children) WinDestroyWindow(c);
  CallWindowProc(hwnd, WM_DESTROY, nullptr, nullptr);
  std::lock_guard<std::mutex> lock(g_mx);
  WindowRec* w = FindWindowLocked(hwnd);
  if (!w) return FALSE;
  if (WindowRec* p = FindWindowLocked(w->parent)) {
    auto& v = p->children;
    v.erase(std::remove(v.begin(), v.end(), hwnd), v.end());
  }
  if (w->kind == K_FRAME) DestroyDetachedMenuLocked(w);
  if (w->widget) {
    w->widget->hide();
    w->widget->setProperty("pmHwnd", QVariant());
    w->widget->deleteLater();
  }
  // The per-kind records are small and owned by the window; they go with it.
  EraseWindowLocked(w);
  return TRUE;
}

PFNWP WinSubclassWindow(HWND hwnd, PFNWP pfnwp) {
  std::lock_guard<std::mutex> lock(g_mx);
  WindowRec* w = FindWindowLocked(hwnd);
  if (!w) return nullptr;
  PFNWP old = w->proc ? w->proc : w->kindProc;
  w->proc = pfnwp;
  return old;
}

QWidget* PmWidgetOfWindow(HWND hwnd) { return WidgetOf(hwnd); }
HWND PmWindowOfWidget(const QWidget* widget) { return HwndOfWidget(widget); }

BOOL WinIsWindow(HAB, HWND hwnd) {
  std::lock_guard<std::mutex> lock(g_mx);
  return FindWindowLocked(hwnd) ? TRUE : FALSE;
}

BOOL WinSetWindowULong(HWND hwnd, LONG index, ULONG ul) {
  std::lock_guard<std::mutex> lock(g_mx);
  WindowRec* w = FindWindowLocked(hwnd);
  if (!w || index < 0 || index / 4 >= 4 || index % 4) return FALSE;
  w->words[index / 4] = ul;
  return TRUE;
}

ULONG WinQueryWindowULong(HWND hwnd, LONG index) {
  std::lock_guard<std::mutex> lock(g_mx);
  WindowRec* w = FindWindowLocked(hwnd);
  if (!w || index < 0 || index / 4 >= 4 || index % 4) return 0;
  return w->words[index / 4];
}

HWND WinWindowFromID(HWND hwndParent, ULONG id) {
  std::lock_guard<std::mutex> lock(g_mx);
  WindowRec* p = FindWindowLocked(hwndParent);
  if (!p) return 0;
  for (HWND c : p->children) {
    WindowRec* w = FindWindowLocked(c);
    if (w && w->id == id) return c;
  }
  return 0;
}

HWND WinQueryWindow(HWND hwnd, LONG cmd) {
  std::lock_guard<std::mutex> lock(g_mx);
  WindowRec* w = FindWindowLocked(hwnd);
  if (!w) return 0;
  if (cmd == QW_PARENT) return w->parent;
  if (cmd == QW_OWNER) return w->owner;
  if (cmd == QW_TOP) return w->children.empty() ? 0 : w->children.front();
  return 0;
}

ULONG WinQueryWindowId(HWND hwnd) {
  std::lock_guard<std::mutex> lock(g_mx);
  WindowRec* w = FindWindowLocked(hwnd);
  return w ? w->id : 0;
}

MRESULT WinSendDlgItemMsg(HWND hwndDlg, ULONG idItem, ULONG msg, MPARAM mp1, MPARAM mp2) {
  return WinSendMsg(WinWindowFromID(hwndDlg, idItem), msg, mp1, mp2);
}

BOOL WinSetWindowText(HWND hwnd, PCSZ pszText) {
  // From another thread the caller need not wait for the text to be shown.
  if (SetTextWithoutWait(hwnd, pszText)) return TRUE;
  // The owner's own text is newer than one still waiting for it.
  DropPendingText(hwnd);
  return LONGFROMMR(WinSendMsg(hwnd, WM_SETWINDOWPARAMS, MPFROMP(pszText ? pszText : ""), nullptr))
             ? TRUE
             : FALSE;
}

LONG WinQueryWindowText(HWND hwnd, LONG cchBuf, char* pszBuf) {
  if (cchBuf <= 0 || !pszBuf) return 0;
  std::lock_guard<std::mutex> lock(g_mx);
  WindowRec* w = FindWindowLocked(hwnd);
  return (LONG)PmCopyText(pszBuf, (size_t)cchBuf, w ? LatestTextLocked(w).c_str() : "");
}

BOOL WinSetDlgItemText(HWND hwndDlg, ULONG idItem, PCSZ pszText) {
  return WinSetWindowText(WinWindowFromID(hwndDlg, idItem), pszText);
}

ULONG WinQueryDlgItemText(HWND hwndDlg, ULONG idItem, LONG cchBuf, char* pszBuf) {
  return (ULONG)WinQueryWindowText(WinWindowFromID(hwndDlg, idItem), cchBuf, pszBuf);
}

BOOL WinEnableWindow(HWND hwnd, BOOL fEnable) {
  return LONGFROMMR(OnOwner(hwnd, [&]() -> MRESULT {
    WindowRec* w = FindWindow(hwnd);
    if (!w) return MRFROMLONG(FALSE);
    {
      std::lock_guard<std::mutex> lock(g_mx);
      w->enabled = fEnable != 0;
    }
    if (w->widget) w->widget->setEnabled(fEnable != 0);
    return MRFROMLONG(TRUE);
  }));
}

BOOL WinEnableWindowUpdate(HWND hwnd, BOOL fEnable) {
  return LONGFROMMR(OnOwner(hwnd, [&]() -> MRESULT {
    WindowRec* w = FindWindow(hwnd);
    if (!w) return MRFROMLONG(FALSE);
    if (w->widget) w->widget->setUpdatesEnabled(fEnable != 0);
    return MRFROMLONG(TRUE);
  }));
}

BOOL WinIsWindowEnabled(HWND hwnd) {
  std::lock_guard<std::mutex> lock(g_mx);
  WindowRec* w = FindWindowLocked(hwnd);
  return w && w->enabled ? TRUE : FALSE;
}

BOOL WinShowWindow(HWND hwnd, BOOL fShow) {
  return LONGFROMMR(OnOwner(hwnd, [&]() -> MRESULT {
    WindowRec* w = FindWindow(hwnd);
    if (!w) return MRFROMLONG(FALSE);
    if (fShow)
      w->flStyle |= WS_VISIBLE;
    else
      w->flStyle &= ~WS_VISIBLE;
    if (w->widget) w->widget->setVisible(fShow != 0);
    return MRFROMLONG(TRUE);
  }));
}

BOOL WinIsWindowVisible(HWND hwnd) {
  return LONGFROMMR(OnOwner(hwnd, [&]() -> MRESULT {
    QWidget* wid = WidgetOf(hwnd);
    return MRFROMLONG(wid && wid->isVisible() ? TRUE : FALSE);
  }));
}

HWND WinQueryActiveWindow(HWND) {
  if (!OnMainThread()) return 0;
  return HwndOfWidget(QApplication::activeWindow());
}

BOOL WinSetFocus(HWND, HWND hwndFocus) {
  return LONGFROMMR(OnOwner(hwndFocus, [&]() -> MRESULT {
    QWidget* wid = WidgetOf(hwndFocus);
    if (!wid) return MRFROMLONG(FALSE);
    QWidget* proxy = wid->focusProxy() ? wid->focusProxy() : wid;
    // Where it can be judged (its window is shown), a control out of sight
    // hands the focus on to the control inside it that had it last (a
    // notebook whose tabs the small view hides: the control of its page),
    // else to the next one in sight.
    QWidget* top = proxy->window();
    if (top->isVisible() && !InSight(proxy)) {
      if (QWidget* kept = KeptFocusInSight(wid))
        proxy = kept;
      else if (QWidget* next = FocusInSight(top, proxy, true))
        proxy = next;
    }
    proxy->setFocus(Qt::OtherFocusReason);
    return MRFROMLONG(TRUE);
  }));
}

HWND WinQueryFocus(HWND) {
  if (!OnMainThread()) return 0;
  // The control of the focus widget: the widget itself, or the composite
  // control (a combo box) whose part it is.
  for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) {
    if (HWND hwnd = HwndOfWidget(w)) return hwnd;
    if (w->isWindow()) break;
  }
  return 0;
}

HWND WinSetParent(HWND hwnd, HWND hwndNewParent, BOOL fRedraw) {
  return (HWND)LONGFROMMR(OnOwner(hwnd, [&]() -> MRESULT {
    WindowRec* w = FindWindow(hwnd);
    if (!w) return nullptr;
    if (w->kind == K_MENU) return MRFROMLONG(SetMenuParent(w, hwndNewParent, fRedraw));
    HWND old = w->parent;
    QWidget* np = WidgetOf(hwndNewParent);
    {
      std::lock_guard<std::mutex> lock(g_mx);
      if (WindowRec* p = FindWindowLocked(old)) {
        auto& v = p->children;
        v.erase(std::remove(v.begin(), v.end(), hwnd), v.end());
      }
      w->parent = hwndNewParent;
      if (WindowRec* p = FindWindowLocked(hwndNewParent)) p->children.push_back(hwnd);
    }
    if (w->widget) {
      bool vis = w->widget->isVisible();
      w->widget->setParent(np);
      if (vis && np) w->widget->show();
    }
    ApplyGeometry(hwnd);
    return MRFROMLONG(old);
  }));
}

// ---- Painting -------------------------------------------------------------------------

HPS WinBeginPaint(HWND hwnd, HPS, RECTL* prclPaint) {
  if (!tls_painter || tls_paintHwnd != hwnd) return 0;
  if (prclPaint) {
    QWidget* wid = WidgetOf(hwnd);
    prclPaint->xLeft = 0;
    prclPaint->yBottom = 0;
    prclPaint->xRight = wid ? wid->width() : 0;
    prclPaint->yTop = wid ? wid->height() : 0;
  }
  return 1;
}

BOOL WinFillRect(HPS hps, const RECTL* prcl, LONG lColor) {
  if (!hps || !tls_painter) return FALSE;
  QWidget* wid = WidgetOf(tls_paintHwnd);
  int h = wid ? wid->height() : 0;
  QRect r(prcl->xLeft, h - prcl->yTop, prcl->xRight - prcl->xLeft, prcl->yTop - prcl->yBottom);
  // Under high contrast a window's background is the desktop's.
  tls_painter->fillRect(r, HighContrastDesktop() && wid ? wid->palette().color(QPalette::Window)
                                                        : ColorFromRgb(PmRgbFromIndex(lColor)));
  return TRUE;
}

BOOL WinEndPaint(HPS hps) { return hps ? TRUE : FALSE; }

BOOL WinQueryWindowProcess(HWND hwnd, PID* ppid, TID* ptid) {
  std::lock_guard<std::mutex> lock(g_mx);
  WindowRec* w = FindWindowLocked(hwnd);
  if (!w) return FALSE;
  if (ppid) *ppid = (PID)getpid();
  if (ptid) *ptid = w->thread ? w->thread->tid : 0;
  return TRUE;
}

// ---- Default procedures -----------------------------------------------------------------

// A window with a procedure of the program over a built-in kind (a frame, a
// dialog, a control) gets the built-in handling as its default.
MRESULT WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  PFNWP kindProc = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_mx);
    WindowRec* w = FindWindowLocked(hwnd);
    if (w) kindProc = w->kindProc;
  }
  return kindProc ? kindProc(hwnd, msg, mp1, mp2) : GenericDefProc(hwnd, msg, mp1, mp2);
}

MRESULT WinDefDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}
