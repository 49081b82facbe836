// pm_window.cc: the window table and everything every window has: classes,
// window words, texts, positions on the lower-left plane, visibility, focus,
// frames with their menu bar, system menu and accelerators, dialogs from
// templates and their modal loops, painting, and the task-list entries.
//
// Widgets are only ever touched on the thread that owns their window; a call
// from another thread is carried there by OnOwner (a synchronous send).

#include <ctype.h>
#include <math.h>
#include <string.h>
#include <unistd.h>

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <map>
#include <string>

#include "platform/pm_internal.h"
#include "platform/pm_qt.h"

namespace pm {

namespace {

const int kTitleBarHeight = 20;  // the desktop draws it; a frame counts it in its height
// Margins that LayoutFrame leaves around the client. In a frame widget 300 wide and 200 high with
// no menu bar, the client gets 298 by 192.
const int kBorderX = 1;
const int kBorderY = 4;

struct ClassRec {
  PFNWP proc = nullptr;
  ULONG style = 0;
};

struct MenuRes {
  std::vector<MENUITEMTEMPLATE> items;
};

// WinDestroyWindow takes the entry out and deletes the record, so a WindowRec pointer is good only
// as long as its window lives.
std::unordered_map<HWND, WindowRec*> g_windows;  // g_mx
std::map<std::string, ClassRec> g_classes;       // g_mx
// Counts upwards; the number of a destroyed window is not put back, so an old handle does not come
// to mean a newer window.
HWND g_nextHwnd = 0x1000;                        // g_mx

// Resources: registered once at start-up by the main thread, read after.
std::map<ULONG, const DLGTEMPLATE*> g_dialogs;
std::map<ULONG, MenuRes> g_menus;
std::map<ULONG, std::vector<ACCEL>> g_accels;
std::map<ULONG, const char* const*> g_icons;
// Made on first use by PixmapOfPointer, because a QPixmap needs the application object to exist.
// Held by pointer and not deleted, so no pixmap is torn down after that object has gone.
std::map<ULONG, QPixmap>* g_pixmaps = nullptr;

// What a K_FRAME record carries in extra. A handle of 0 means the frame has no such part.
// WinDestroyWindow deletes it with the record.
struct FrameExtra {
  ULONG flCreate = 0;
  HWND hwndClient = 0;
  HWND hwndMenu = 0;
  HWND hwndSysMenu = 0;
  HWND hwndTitle = 0;
  // LayoutFrame reserves height for the menu bar only while this is set. WinSetParent switches it
  // when the bar is taken off the frame or put back.
  bool menuAttached = false;
  std::vector<ACCEL> accels;
};

// Serves two windows. The system menu has hwndSub set and no items; its pull-down has items and
// hwndSub 0. SysMenuMsg tells them apart by hwndSub.
struct SysMenuExtra {
  HWND hwndFrame = 0;
  HWND hwndSub = 0;               // on the system menu: its pull-down
  std::vector<USHORT> items;      // on the pull-down
};

struct DialogExtra {
  // The flag the modal loop of WinProcessDlg runs on; WinDismissDlg hands the same flag to
  // EndModalLoop, so the extra must outlive the loop.
  bool done = false;
  ULONG result = 0;
  ULONG flFrame = 0;
  std::vector<USHORT> sysItems;
};

class FrameWidget : public QWidget {
 public:
  explicit FrameWidget(HWND h) : hwnd(h) {}
  HWND hwnd;

 protected:
  void closeEvent(QCloseEvent* e) override {
    // An accepted close event would make Qt hide the widget at once. Ignoring it leaves the
    // decision to whoever handles the posted WM_CLOSE.
    e->ignore();
    WinPostMsg(hwnd, WM_CLOSE, nullptr, nullptr);
  }
};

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
  // Sees the keys that the focused control left unhandled, since Qt passes an ignored key event up
  // to the parent widget. Enter and Escape become commands only on a dialog and without modifiers;
  // the rest goes to QWidget.
  void keyPressEvent(QKeyEvent* e) override {
    if (isDialog && e->modifiers() == Qt::NoModifier) {
      if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        USHORT id = DID_OK;
        // The search covers nested widgets too. With no control marked pmDefault the command stays
        // DID_OK; with several, the last one found wins.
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
};

// Painting: the painter of the paint event under way on this thread.
thread_local QPainter* tls_painter = nullptr;
// Lets WinBeginPaint refuse a window other than the one whose paint event is running.
thread_local HWND tls_paintHwnd = 0;

// Publishes the painter for the time of WM_PAINT, so that WinBeginPaint and WinFillRect can reach
// it. The former values are put back afterwards, because a paint event can run inside another on
// this thread, and because the painter lives on this stack frame and its address must not outlast
// it.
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

// The cast checks nothing: look at w->kind first. K_FRAME goes with FrameExtra, K_DIALOG with
// DialogExtra, K_SYSMENU with SysMenuExtra.
template <class T>
T* Extra(WindowRec* w) {
  return static_cast<T*>(w->extra);
}

// Returns the record after letting go of g_mx. Use it on the window's own thread, the one
// WinDestroyWindow accepts, and look the window up again after running anything that may destroy
// it. Do not call it with g_mx held: the mutex is not recursive.
WindowRec* Find(HWND hwnd) {
  std::lock_guard<std::mutex> lock(g_mx);
  return FindWindowLocked(hwnd);
}

// Turns a template's text into Qt's form: "~Save & exit" becomes "&Save && exit". A null text
// gives an empty string.
std::string MenuText(PCSZ psz) {
  // "~" marks the mnemonic; an ampersand of the text is an ordinary character.
  std::string out;
  for (const char* p = psz ? psz : ""; *p; p++) {
    if (*p == '~')
      out += '&';
    else if (*p == '&')
      out += "&&";
    else
      out += *p;
  }
  return out;
}

// Rebuilds the title bar's buttons from the creation flags and the entries left in the system
// menu. Maximize needs both its flag and SC_MAXIMIZE. Close is offered when there is no system
// menu at all, or when the menu still holds SC_CLOSE.
void UpdateFrameFlags(HWND hwndFrame, const std::vector<USHORT>& sysItems, ULONG flCreate) {
  QWidget* w = WidgetOf(hwndFrame);
  if (!w) return;
  auto has = [&](USHORT id) { return std::find(sysItems.begin(), sysItems.end(), id) != sysItems.end(); };
  Qt::WindowFlags f = Qt::Window | Qt::CustomizeWindowHint;
  if (flCreate & FCF_TITLEBAR) f |= Qt::WindowTitleHint;
  if (flCreate & FCF_SYSMENU) f |= Qt::WindowSystemMenuHint;
  if (flCreate & FCF_MINBUTTON) f |= Qt::WindowMinimizeButtonHint;
  if ((flCreate & FCF_MAXBUTTON) && has(SC_MAXIMIZE)) f |= Qt::WindowMaximizeButtonHint;
  if (!(flCreate & FCF_SYSMENU) || has(SC_CLOSE)) f |= Qt::WindowCloseButtonHint;
  // setWindowFlags hides a widget that is on the screen, so its state is noted first and the
  // widget shown again afterwards.
  bool visible = w->isVisible();
  w->setWindowFlags(f);
  if (visible) w->show();
}

// The system menu of a frame or a dialog: an item SC_SYSMENU whose pull-down
// holds the standard entries.
HWND CreateSysMenuLocked(WindowRec* frame) {
  // The caller holds g_mx. The system menu becomes a child of the frame under FID_SYSMENU, which
  // is how WinWindowFromID finds it.
  WindowRec* sys = NewWindowLocked(frame->hwnd, frame->hwnd, FID_SYSMENU, nullptr);
  sys->kind = K_SYSMENU;
  sys->ctlProc = ControlProc;
  // The pull-down hangs under the object window, so it is reached through hwndSub and not as a
  // child of the system menu.
  WindowRec* sub = NewWindowLocked(HWND_OBJECT, sys->hwnd, 0, nullptr);
  sub->kind = K_SYSMENU;
  sub->ctlProc = ControlProc;
  auto* sx = new SysMenuExtra;
  sx->hwndFrame = frame->hwnd;
  sx->hwndSub = sub->hwnd;
  sys->extra = sx;
  auto* subx = new SysMenuExtra;
  subx->hwndFrame = frame->hwnd;
  subx->items = {SC_RESTORE, SC_MOVE, SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE, SC_HIDE, SC_CLOSE,
                 SC_TASKMANAGER};
  sub->extra = subx;
  return sys->hwnd;
}

// Reads two levels: the entries of the bar and the items of their menus. A chosen item posts
// WM_COMMAND to the frame, and FrameProc hands that on to the client.
QMenuBar* BuildMenuBar(HWND hwndFrame, const MenuRes& res, QWidget* parent) {
  QMenuBar* mb = new QMenuBar(parent);
  // Keeps the bar an ordinary widget inside the frame, which LayoutFrame can measure and place; a
  // native bar would live outside it.
  mb->setNativeMenuBar(false);
  for (const MENUITEMTEMPLATE& top : res.items) {
    if (top.afStyle & MIS_BUTTONSEPARATOR) mb->addSeparator();
    if (!(top.afStyle & MIS_SUBMENU)) {
      QAction* a = mb->addAction(QString::fromUtf8(MenuText(top.pszText).c_str()));
      USHORT id = (USHORT)top.id;
      // Captures the handle and the id by value, because the action outlives this call and its
      // loop variables.
      QObject::connect(a, &QAction::triggered, [hwndFrame, id] {
        WinPostMsg(hwndFrame, WM_COMMAND, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_MENU, FALSE));
      });
      continue;
    }
    QMenu* m = mb->addMenu(QString::fromUtf8(MenuText(top.pszText).c_str()));
    m->setObjectName(QString("menu:%1").arg(top.id));
    for (ULONG i = 0; i < top.cSub; i++) {
      const MENUITEMTEMPLATE& it = top.pSub[i];
      if (it.afStyle & MIS_SEPARATOR) {
        m->addSeparator();
        continue;
      }
      QAction* a = m->addAction(QString::fromUtf8(MenuText(it.pszText).c_str()));
      a->setObjectName(QString("item:%1").arg(it.id));
      USHORT id = (USHORT)it.id;
      QObject::connect(a, &QAction::triggered, [hwndFrame, id] {
        WinPostMsg(hwndFrame, WM_COMMAND, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_MENU, FALSE));
      });
    }
  }
  return mb;
}

// Places the menu bar, title bar and client within the frame's widget, whose height leaves out the
// title bar. With a widget of 300 by 200 and a bar 24 high, the bar's record gets y 176, the title
// bar's y 200, and the client 298 by 168 at (1, 4). ApplyGeometry turns the latter into a top edge
// at 28, four pixels below the bar.
void LayoutFrame(WindowRec* f) {
  auto* fx = Extra<FrameExtra>(f);
  QWidget* fw = f->widget;
  if (!fw) return;
  int w = fw->width(), h = fw->height();
  int menuH = 0;
  if (fx->hwndMenu && fx->menuAttached) {
    QWidget* mb = WidgetOf(fx->hwndMenu);
    if (mb) {
      menuH = mb->sizeHint().height();
      mb->setGeometry(0, 0, w, menuH);
      mb->show();
    }
    if (WindowRec* m = Find(fx->hwndMenu)) {
      m->x = 0;
      m->y = h - menuH;
      m->cx = w;
      m->cy = menuH;
    }
  }
  if (WindowRec* t = Find(fx->hwndTitle)) {
    t->x = 0;
    t->y = h;
    t->cx = w;
    t->cy = kTitleBarHeight;
  }
  if (WindowRec* c = Find(fx->hwndClient)) {
    c->x = kBorderX;
    c->y = kBorderY;
    c->cx = std::max(0, w - 2 * kBorderX);
    c->cy = std::max(0, h - menuH - 2 * kBorderY);
    ApplyGeometry(c->hwnd);
  }
}

// The part of a window's cy that its widget does not cover. It is 0 for dialogs, so their cy is
// the widget's full height.
int TitleHeight(WindowRec* f) {
  if (f->kind == K_FRAME) return (Extra<FrameExtra>(f)->flCreate & FCF_TITLEBAR) ? kTitleBarHeight : 0;
  return 0;
}

// The built-in procedure of frames, also reached through WinDefWindowProc when the program has put
// its own over it. Anything not handled here or passed to the client ends in GenericDefProc.
MRESULT FrameProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  WindowRec* f = Find(hwnd);
  if (!f) return nullptr;
  auto* fx = Extra<FrameExtra>(f);
  switch (msg) {
    case WM_SETWINDOWPARAMS:
      if (f->widget) f->widget->setWindowTitle(QString::fromUtf8(static_cast<const char*>(mp1)));
      // Besides the widget's title, the record's text must change too, since WinQueryWindowText
      // reads the record.
      return GenericDefProc(hwnd, msg, mp1, mp2);
    case WM_SETICON:
      if (f->widget) f->widget->setWindowIcon(QIcon(PixmapOfPointer(LONGFROMMP(mp1))));
      return MRFROMLONG(TRUE);
    case WM_UPDATEFRAME:
      LayoutFrame(f);
      return MRFROMLONG(TRUE);
    case WM_SYSCOMMAND:
      // Closing is posted, so it takes the same way as the close button. Other system commands are
      // swallowed.
      if (SHORT1FROMMP(mp1) == SC_CLOSE) WinPostMsg(hwnd, WM_CLOSE, nullptr, nullptr);
      return nullptr;
    case WM_CREATE:
    case WM_DESTROY:
    case WM_PAINT:
      return nullptr;
    default:
      // The client takes commands, closing and the program's own messages.
      if (fx->hwndClient && (msg == WM_COMMAND || msg == WM_CLOSE || msg == WM_CONTROL || msg >= WM_USER))
        return WinSendMsg(fx->hwndClient, msg, mp1, mp2);
      return GenericDefProc(hwnd, msg, mp1, mp2);
  }
}

// The built-in procedure of dialogs, which the program's own procedure reaches through
// WinDefDlgProc. DID_OK and DID_CANCEL dismiss the dialog with that id as the result; other
// command ids have no effect here.
MRESULT DialogProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  WindowRec* d = Find(hwnd);
  if (!d) return nullptr;
  switch (msg) {
    case WM_SETWINDOWPARAMS:
      // A dialog embedded in another window has no title bar, so only its stored text changes.
      if (d->widget && d->topLevel)
        d->widget->setWindowTitle(QString::fromUtf8(static_cast<const char*>(mp1)));
      return GenericDefProc(hwnd, msg, mp1, mp2);
    case WM_SETICON:
      if (d->widget) d->widget->setWindowIcon(QIcon(PixmapOfPointer(LONGFROMMP(mp1))));
      return MRFROMLONG(TRUE);
    case WM_COMMAND: {
      USHORT id = SHORT1FROMMP(mp1);
      if (id == DID_OK || id == DID_CANCEL) WinDismissDlg(hwnd, id);
      return nullptr;
    }
    // Closing the dialog's window counts as cancelling it.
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

// Routes key presses with Ctrl to the accelerator table of the frame that
// holds the focus, before any control sees them, menu bar shown or not.
class KeyFilter : public QObject {
 public:
  // Returning true stops the event before the focused widget gets it, so that happens only when a
  // command was found and posted.
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() != QEvent::KeyPress) return false;
    auto* ke = static_cast<QKeyEvent*>(e);
    if (!(ke->modifiers() & Qt::ControlModifier)) return false;
    // An application-wide filter also sees the key on its way to objects that are not widgets,
    // such as the native window. Those are let through, and the key is matched when it reaches a
    // widget.
    QWidget* w = qobject_cast<QWidget*>(o);
    if (!w) return false;
    HWND hwndTop = HwndOfWidget(w->window());
    if (!hwndTop) return false;
    // Answers 0 for a top-level window that is not a frame, so a dialog's Ctrl keys go to its
    // controls as usual.
    USHORT cmd = AcceleratorCommand(hwndTop, ke->key(), true);
    if (!cmd) return false;
    WinPostMsg(hwndTop, WM_COMMAND, MPFROMSHORT(cmd), MPFROM2SHORT(CMDSRC_ACCELERATOR, FALSE));
    return true;
  }
};

struct SwitchEntry {
  HSWITCH hsw;
  SWCNTRL ctl;
};
std::mutex g_switchMx;
std::vector<SwitchEntry> g_switches;  // g_switchMx
// Starts at 1, which leaves 0 free to mean "no entry".
HSWITCH g_nextSwitch = 1;             // g_switchMx

}  // namespace

// The caller holds g_mx. A record already marked destroyed counts as absent, even if it is still
// in the table.
WindowRec* FindWindowLocked(HWND hwnd) {
  auto it = g_windows.find(hwnd);
  return it == g_windows.end() || it->second->destroyed ? nullptr : it->second;
}

// The caller holds g_mx. The calling thread becomes the window's owner: OnOwner carries calls to
// it, and WinDestroyWindow accepts no other. Children are appended in order of creation, which the
// searches of WinWindowFromID and QW_TOP follow. A parent that is not in the table is still noted
// in the record.
WindowRec* NewWindowLocked(HWND parent, HWND owner, ULONG id, PFNWP proc) {
  WindowRec* w = new WindowRec;
  w->hwnd = g_nextHwnd++;
  w->id = id;
  w->parent = parent;
  w->owner = owner;
  w->proc = proc;
  w->thread = Self();
  g_windows[w->hwnd] = w;
  if (WindowRec* p = FindWindowLocked(parent)) p->children.push_back(w->hwnd);
  return w;
}

MRESULT CallWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  // A call carried over by OnOwner: mp1 is the address of the sender's function object, which
  // stays alive because the sender waits. It bypasses the window's procedures.
  if (msg == WM_PMCALL) return (*static_cast<const std::function<MRESULT()>*>(mp1))();
  PFNWP proc;
  {
    std::lock_guard<std::mutex> lock(g_mx);
    WindowRec* w = FindWindowLocked(hwnd);
    if (!w) return nullptr;
    // The program's procedure goes before the built-in one, which it can still reach through
    // WinDefWindowProc. Only the pointer is fetched under the lock; the procedure runs without it,
    // since it will call functions that take g_mx themselves.
    proc = w->proc ? w->proc : w->ctlProc;
  }
  if (!proc) return GenericDefProc(hwnd, msg, mp1, mp2);
  return proc(hwnd, msg, mp1, mp2);
}

// Runs fn on the thread that owns hwnd and returns its result. On that thread fn is called
// directly; from another, its address travels in WM_PMCALL, so fn may capture the caller's locals
// by reference. An unknown window gives a null result, which the callers pass on as FALSE or 0.
MRESULT OnOwner(HWND hwnd, const std::function<MRESULT()>& fn) {
  ThreadRec* owner;
  {
    std::lock_guard<std::mutex> lock(g_mx);
    WindowRec* w = FindWindowLocked(hwnd);
    if (!w) return nullptr;
    owner = w->thread;
  }
  if (owner == Self()) return fn();
  return WinSendMsg(hwnd, WM_PMCALL, MPFROMP(&fn), nullptr);
}

QWidget* WidgetOf(HWND hwnd) {
  std::lock_guard<std::mutex> lock(g_mx);
  WindowRec* w = FindWindowLocked(hwnd);
  return w ? w->widget : nullptr;
}

// The way back from a widget to its window. WinDestroyWindow clears the property, so a widget
// still waiting for its deletion already answers 0.
HWND HwndOfWidget(const QWidget* widget) {
  if (!widget) return 0;
  QVariant v = widget->property("pmHwnd");
  return v.isValid() ? (HWND)v.toUInt() : 0;
}

int ScreenHeight() {
  QScreen* s = QGuiApplication::primaryScreen();
  // 768 stands in when Qt reports no screen, so positions can still be computed.
  return s ? s->geometry().height() : 768;
}

// The height against which a window's y is turned over: the screen's for a top-level window,
// otherwise that of the parent's widget, or 0 if the parent has none.
int ParentHeight(HWND hwnd) {
  WindowRec* w = Find(hwnd);
  if (!w) return 0;
  if (w->topLevel) return ScreenHeight();
  QWidget* pw = WidgetOf(w->parent);
  return pw ? pw->height() : 0;
}

// Carries the record's lower-left rectangle over to the widget, whose y runs downwards from the
// top. Call it after changing x, y, cx or cy. A child with y 10 and cy 20 in a parent 200 high
// gets its top at 170.
void ApplyGeometry(HWND hwnd) {
  WindowRec* w = Find(hwnd);
  if (!w || !w->widget) return;
  QWidget* wid = w->widget;
  if (w->topLevel) {
    // On a screen 768 high, a frame with a title bar, y 100 and cy 220 gets a widget 200 high, and
    // its outer top goes to 448. Sizes are held at 1 or more.
    int cyWidget = std::max(1, (int)w->cy - TitleHeight(w));
    wid->setFixedSize(std::max(1, (int)w->cx), cyWidget);
    wid->move(w->x, ScreenHeight() - (w->y + w->cy));
  } else {
    int ph = ParentHeight(hwnd);
    QRect r(w->x, ph - (w->y + w->cy), w->cx, w->cy);
    if (w->kind == K_ENTRY) {
      // An entry field holds at least one line of its font.
      int need = QFontMetrics(wid->font()).height() + 2;
      // Grows the field around its middle: one 14 high that needs 19 gets 2 pixels above and 3
      // below.
      if (r.height() < need) r.adjust(0, -(need - r.height()) / 2, 0, (need - r.height() + 1) / 2);
    }
    wid->setGeometry(r);
  }
  // The children's tops were worked out from this widget's height, so they must be placed again
  // after it.
  ApplyChildGeometry(hwnd);
}

void ApplyChildGeometry(HWND hwnd) {
  WindowRec* w = Find(hwnd);
  if (!w) return;
  if (w->kind == K_FRAME) {
    // A frame's parts follow from its own size and not from their stored positions, so LayoutFrame
    // places them all.
    LayoutFrame(w);
    return;
  }
  if (w->kind == K_NOTEBOOK) {
    ControlProc(hwnd, WM_UPDATEFRAME, nullptr, nullptr);
    return;
  }
  std::vector<HWND> children;
  {
    std::lock_guard<std::mutex> lock(g_mx);
    // Works on a copy, because ApplyGeometry takes g_mx itself and must be called without it.
    children = w->children;
  }
  for (HWND c : children) ApplyGeometry(c);
}

namespace {
QFont BaseFont() { return FontFromName("9.WarpSans"); }
// A dialog unit is a quarter of the font's average character width (taken
// over the alphabet, so that texts sized for the template fit) and an eighth
// of its height.
double g_cxChar = 0, g_cyChar = 0;
// Measures once, at the first conversion, so the application object must exist by then. Both sizes
// are at least 1, which lets g_cxChar > 0 serve as the mark that this is done.
void EnsureCharMetrics() {
  if (g_cxChar > 0) return;
  QFontMetricsF fm(BaseFont());
  g_cxChar = std::max(1.0, fm.horizontalAdvance("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ") / 52.0);
  g_cyChar = std::max(1.0, fm.height());
}
}  // namespace

// With an average character width of 7 pixels, 10 units are 17.5 and come out as 18. The scale is
// that of BaseFont, whatever font the dialog itself uses.
int DuToPxX(int du) {
  EnsureCharMetrics();
  return (int)lround(du * g_cxChar / 4.0);
}

// With a font 16 pixels high, 10 units are 20 pixels.
int DuToPxY(int du) {
  EnsureCharMetrics();
  return (int)lround(du * g_cyChar / 8.0);
}

// Takes a point size, a dot and a face name: "10.Tms Rmn Bold" gives DejaVu Serif, 10 points,
// bold. Without a dot the whole string is the name and the size is 9, as it is when the number is
// missing or not positive. Unknown faces get DejaVu Sans.
QFont FontFromName(PCSZ pszFont) {
  std::string s = pszFont ? pszFont : "9.WarpSans";
  int size = 9;
  size_t dot = s.find('.');
  if (dot != std::string::npos) {
    size = atoi(s.substr(0, dot).c_str());
    s = s.substr(dot + 1);
  }
  bool bold = s.find("Bold") != std::string::npos;
  QString family = "DejaVu Sans";
  if (s.find("Tms Rmn") != std::string::npos || s.find("Times") != std::string::npos)
    family = "DejaVu Serif";
  else if (s.find("Courier") != std::string::npos)
    family = "DejaVu Sans Mono";
  QFont f(family);
  f.setPointSize(size > 0 ? size : 9);
  f.setBold(bold);
  return f;
}

QColor ColorFromRgb(ULONG rgb) { return QColor((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff); }

// A pointer handle is the icon's resource id, as WinLoadPointer returns it. The picture is built
// from its XPM data once and then kept. An unregistered id gives a null pixmap, which is not
// stored, so a later registration still takes effect.
QPixmap PixmapOfPointer(HPOINTER hptr) {
  if (!g_pixmaps) g_pixmaps = new std::map<ULONG, QPixmap>;
  auto it = g_pixmaps->find(hptr);
  if (it != g_pixmaps->end()) return it->second;
  auto xpm = g_icons.find(hptr);
  if (xpm == g_icons.end()) return QPixmap();
  QPixmap pm(xpm->second);
  (*g_pixmaps)[hptr] = pm;
  return pm;
}

// The first entry that fits wins, and 0 means none. Only AF_CHAR entries count, and their Ctrl
// flag must equal fCtrl.
USHORT AcceleratorCommand(HWND hwndFrame, int qtKey, bool fCtrl) {
  WindowRec* f = Find(hwndFrame);
  if (!f || f->kind != K_FRAME) return 0;
  for (const ACCEL& a : Extra<FrameExtra>(f)->accels) {
    if (!(a.fs & AF_CHAR)) continue;
    if (((a.fs & AF_CONTROL) != 0) != fCtrl) continue;
    // Qt's key codes for letters are the capital ASCII codes, so an entry for 's' or 'S' matches
    // Qt::Key_S.
    if (toupper(a.key) == qtKey) return a.cmd;
  }
  return 0;
}

// One filter serves the whole application, however many frames are made. Without an application
// object it does nothing and can be called again later.
void InstallKeyFilter() {
  static KeyFilter* filter = nullptr;
  if (filter || !qApp) return;
  filter = new KeyFilter;
  qApp->installEventFilter(filter);
}

// The last stop for messages: it stores a window's text and lets an unhandled WM_CLOSE end the
// loop; the rest gets a null result. For WM_SETWINDOWPARAMS mp1 must not be null, which
// WinSetWindowText sees to.
MRESULT GenericDefProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM) {
  if (msg == WM_SETWINDOWPARAMS) {
    std::lock_guard<std::mutex> lock(g_mx);
    WindowRec* w = FindWindowLocked(hwnd);
    if (!w) return MRFROMLONG(FALSE);
    w->text = static_cast<const char*>(PVOIDFROMMP(mp1));
    return MRFROMLONG(TRUE);
  }
  if (msg == WM_CLOSE) {
    // A window nobody handles closing for ends its thread's message loop.
    std::lock_guard<std::mutex> lock(g_mx);
    WindowRec* w = FindWindowLocked(hwnd);
    // PostLocked runs under the g_mx taken above. The WM_QUIT is addressed to window 0, in the
    // queue of the thread that owns hwnd.
    if (w && w->thread) PostLocked(w->thread->queue, 0, WM_QUIT, nullptr, nullptr, nullptr);
  }
  return nullptr;
}

}  // namespace pm

using namespace pm;

// ---- Colours and resources ----------------------------------------------------------

ULONG PmRgbFromIndex(LONG clrIndex) {
  switch (clrIndex) {
    case CLR_BACKGROUND:
      return PMRGB(255, 255, 255);
    case CLR_NEUTRAL:
      return PMRGB(0, 0, 0);
    case CLR_DARKGRAY:
      return PMRGB(128, 128, 128);
    case CLR_PALEGRAY:
      return PMRGB(204, 204, 204);
    // An index not listed is drawn black.
    default:
      return PMRGB(0, 0, 0);
  }
}

// Keeps the pointer and not a copy: the template must stay in place as long as dialogs are loaded
// from it. A second registration under the same id replaces the first.
void PmRegisterDialog(const DLGTEMPLATE* pdlgt) { g_dialogs[pdlgt->idTemplate] = pdlgt; }

void PmRegisterMenu(ULONG id, const MENUITEMTEMPLATE* pItems, ULONG cItems) {
  // Copies the entries of the bar themselves, but not the texts they point to, which BuildMenuBar
  // reads each time a frame is made.
  g_menus[id].items.assign(pItems, pItems + cItems);
}

void PmRegisterAccelTable(ULONG id, const ACCEL* pAccels, ULONG cAccels) {
  g_accels[id].assign(pAccels, pAccels + cAccels);
}

// The XPM data is not copied and must stay in place, since PixmapOfPointer reads it at the first
// use of the icon.
void PmRegisterIcon(ULONG id, const char* const* apszXpm) { g_icons[id] = apszXpm; }

// The handle is the id itself, or 0 when no icon is registered under it.
HPOINTER WinLoadPointer(HWND, ULONG, ULONG idPointer) {
  return g_icons.count(idPointer) ? idPointer : 0;
}

// ---- Classes and windows ------------------------------------------------------------

BOOL WinRegisterClass(HAB, PCSZ pszClassName, PFNWP pfnWndProc, ULONG flStyle, ULONG) {
  if (!pszClassName || !*pszClassName) return FALSE;
  std::lock_guard<std::mutex> lock(g_mx);
  // Registering a name again replaces its procedure for later windows; existing ones keep the
  // procedure copied into their record.
  ClassRec& c = g_classes[pszClassName];
  c.proc = pfnWndProc;
  c.style = flStyle;
  return TRUE;
}

HWND WinCreateWindow(HWND hwndParent, PCSZ pszClass, PCSZ pszName, ULONG flStyle, LONG x, LONG y,
                     LONG cx, LONG cy, HWND hwndOwner, HWND, ULONG id, void* pCtlData, void*) {
  // Names beginning with '#' are the built-in controls and do not go through g_classes.
  if (pszClass && pszClass[0] == '#')
    return CreateBuiltinWindow(pszClass, hwndParent, hwndOwner, flStyle, x, y, cx, cy, id);
  HWND hwnd;
  // Asked for before the lock below, because WidgetOf takes g_mx itself.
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
    // Without a parent widget, or off the main thread, the window gets no widget: it has a handle
    // and a procedure and can take messages, but shows nothing.
    if (parentWidget && OnMainThread()) {
      w->kind = K_CLIENT;
      auto* wid = new WindowWidget(hwnd, false, parentWidget);
      wid->setProperty("pmHwnd", (uint)hwnd);
      wid->setObjectName(QString::number(id));
      wid->setVisible(false);
      w->widget = wid;
    }
  }
  // Comes before WM_CREATE, so the window's procedure already finds the widget in its place.
  ApplyGeometry(hwnd);
  // A nonzero answer to WM_CREATE refuses the window. It is then taken down in the ordinary way,
  // WM_DESTROY included, and the caller gets 0.
  if (LONGFROMMR(CallWindowProc(hwnd, WM_CREATE, pCtlData, nullptr)) != 0) {
    WinDestroyWindow(hwnd);
    return 0;
  }
  if (flStyle & WS_VISIBLE) WinShowWindow(hwnd, TRUE);
  return hwnd;
}

HWND WinCreateStdWindow(HWND hwndParent, ULONG flStyle, ULONG* pflCreateFlags, PCSZ pszClass,
                        PCSZ pszTitle, ULONG flClientStyle, ULONG, ULONG idResources,
                        HWND* phwndClient) {
  // Cleared first, so the caller does not read an old handle after a failure.
  if (phwndClient) *phwndClient = 0;
  if (!OnMainThread()) return 0;
  ULONG fl = pflCreateFlags ? *pflCreateFlags : 0;
  HWND hwndFrame;
  FrameWidget* fw;
  {
    std::lock_guard<std::mutex> lock(g_mx);
    // Checked before anything is made, so an unknown client class leaves nothing to clean up.
    if (pszClass && !g_classes.count(pszClass)) return 0;
    WindowRec* f = NewWindowLocked(hwndParent ? hwndParent : HWND_DESKTOP, 0, 0, nullptr);
    hwndFrame = f->hwnd;
    f->kind = K_FRAME;
    f->ctlProc = FrameProc;
    f->topLevel = true;
    f->text = pszTitle ? pszTitle : "";
    auto* fx = new FrameExtra;
    fx->flCreate = fl;
    f->extra = fx;
    fw = new FrameWidget(hwndFrame);
    fw->setProperty("pmHwnd", (uint)hwndFrame);
    fw->setObjectName("frame");
    fw->setWindowTitle(QString::fromUtf8(f->text.c_str()));
    f->widget = fw;
    if (fl & FCF_TITLEBAR) {
      WindowRec* t = NewWindowLocked(hwndFrame, hwndFrame, FID_TITLEBAR, nullptr);
      t->kind = K_TITLEBAR;
      fx->hwndTitle = t->hwnd;
    }
    if (fl & FCF_SYSMENU) fx->hwndSysMenu = CreateSysMenuLocked(f);
    if (fl & FCF_ACCELTABLE) {
      auto it = g_accels.find(idResources);
      // The frame gets its own copy of the table, which AcceleratorCommand searches when KeyFilter
      // reports a key.
      if (it != g_accels.end()) fx->accels = it->second;
    }
  }
  auto* fx = Extra<FrameExtra>(Find(hwndFrame));
  if (fl & FCF_MENU) {
    auto it = g_menus.find(idResources);
    if (it != g_menus.end()) {
      // The bar is built before the lock is taken; only its record needs g_mx.
      QMenuBar* mb = BuildMenuBar(hwndFrame, it->second, fw);
      std::lock_guard<std::mutex> lock(g_mx);
      WindowRec* m = NewWindowLocked(hwndFrame, hwndFrame, FID_MENU, nullptr);
      m->kind = K_MENU;
      m->widget = mb;
      mb->setProperty("pmHwnd", (uint)m->hwnd);
      fx->hwndMenu = m->hwnd;
      fx->menuAttached = true;
    }
  }
  UpdateFrameFlags(hwndFrame, {SC_RESTORE, SC_MOVE, SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE, SC_HIDE,
                               SC_CLOSE, SC_TASKMANAGER},
                   fl);
  InstallKeyFilter();
  if (pszClass) {
    // The client: its WM_CREATE runs now, with the frame in place.
    HWND hwndClient = WinCreateWindow(hwndFrame, pszClass, nullptr, flClientStyle, 0, 0, 0, 0,
                                      hwndFrame, 0, FID_CLIENT, nullptr, nullptr);
    // The client refused its WM_CREATE, so the frame made for it goes too.
    if (!hwndClient) {
      WinDestroyWindow(hwndFrame);
      return 0;
    }
    // Set once the client's WM_CREATE is over. Until then FrameProc has no client to pass messages
    // to and treats them itself.
    fx->hwndClient = hwndClient;
    if (phwndClient) *phwndClient = hwndClient;
    WinShowWindow(hwndClient, TRUE);
  }
  // The client was made with no size; here it gets its first real rectangle, before the frame is
  // shown.
  LayoutFrame(Find(hwndFrame));
  if (flStyle & WS_VISIBLE) WinShowWindow(hwndFrame, TRUE);
  return hwndFrame;
}

HWND WinLoadDlg(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, ULONG, ULONG idDlg,
                void* pCreateParams) {
  // Makes the dialog in a fixed order: record and widget, position, controls, then WM_INITDLG. It
  // comes back hidden and not yet running; WinProcessDlg shows it, and the caller must destroy it.
  if (!OnMainThread()) return 0;
  auto it = g_dialogs.find(idDlg);
  if (it == g_dialogs.end()) return 0;
  const DLGTEMPLATE* t = it->second;
  bool topLevel = hwndParent == HWND_DESKTOP || hwndParent == 0;
  QWidget* parentWidget = topLevel ? nullptr : WidgetOf(hwndParent);
  HWND hwnd;
  WindowWidget* wid;
  {
    std::lock_guard<std::mutex> lock(g_mx);
    WindowRec* d = NewWindowLocked(topLevel ? HWND_DESKTOP : hwndParent, hwndOwner, t->idWindow,
                                   pfnDlgProc);
    hwnd = d->hwnd;
    d->kind = K_DIALOG;
    d->ctlProc = DialogProc;
    d->topLevel = topLevel;
    d->text = t->pszTitle ? t->pszTitle : "";
    d->flStyle = t->flStyle;
    auto* dx = new DialogExtra;
    dx->flFrame = t->flFrame;
    d->extra = dx;
    wid = new WindowWidget(hwnd, true, parentWidget);
    wid->setProperty("pmHwnd", (uint)hwnd);
    wid->setObjectName(QString("dlg:%1").arg(t->idTemplate));
    wid->setVisible(false);
    wid->setFont(FontFromName(t->pszFont));
    // A colour of 0 means the template asks for none and the usual background stays.
    if (t->rgbBack) {
      QPalette pal = wid->palette();
      pal.setColor(QPalette::Window, ColorFromRgb(t->rgbBack));
      wid->setPalette(pal);
      wid->setAutoFillBackground(true);
    }
    d->widget = wid;
    d->cx = DuToPxX(t->cx);
    d->cy = DuToPxY(t->cy);
  }
  WindowRec* d = Find(hwnd);
  if (topLevel) {
    wid->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                        Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                        ((t->flFrame & FCF_MINBUTTON) ? Qt::WindowMinimizeButtonHint : Qt::Widget));
    wid->setWindowTitle(QString::fromUtf8(d->text.c_str()));
    // Placed from the owner's lower-left corner (the desktop's when there is none).
    int ox = 0, oy = 0;
    SWP swp;
    if (hwndOwner && hwndOwner != HWND_DESKTOP && WinQueryWindowPos(hwndOwner, &swp)) {
      HWND hwndTop = hwndOwner;
      // A child's position is relative to its parent, so the walk goes up to the top-level window,
      // whose position is on the screen.
      while (WindowRec* o = Find(hwndTop)) {
        if (o->topLevel || !o->parent || o->parent == HWND_DESKTOP) break;
        hwndTop = o->parent;
      }
      SWP top;
      if (WinQueryWindowPos(hwndTop, &top)) {
        ox = top.x;
        oy = top.y;
      }
    }
    // An owner at x 100 and a template x of 10 units, with characters 8 pixels wide, give 120.
    // Negative results are held at 0, so the dialog does not start beyond the screen's left or
    // lower edge.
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
  // The dialog must have its final height before the controls are made, because their tops are
  // counted from it.
  ApplyGeometry(hwnd);
  for (ULONG i = 0; i < t->cItems; i++)
    CreateControl(hwnd, hwnd, t->pItems[i], t->pszFont, t->rgbBack);
  // Sent last, so the procedure can reach every control of the template by its id. The answer is
  // not used.
  CallWindowProc(hwnd, WM_INITDLG, MPFROMLONG(0), MPFROMP(pCreateParams));
  return hwnd;
}

// Shows the dialog and waits until WinDismissDlg ends the wait, then returns the result set there.
// The dialog is hidden afterwards but still exists, so its fields can still be read.
ULONG WinProcessDlg(HWND hwndDlg) {
  WindowRec* d = Find(hwndDlg);
  if (!d || d->kind != K_DIALOG || !OnMainThread()) return DID_ERROR;
  auto* dx = Extra<DialogExtra>(d);
  // Reset on each run, so a dialog that was dismissed once can be shown again.
  dx->done = false;
  dx->result = DID_CANCEL;
  if (d->widget) {
    d->widget->setWindowModality(Qt::ApplicationModal);
    d->widget->show();
    d->widget->raise();
    d->widget->activateWindow();
  }
  char buf[261] = {};
  // One byte less than the buffer is copied, so the zero it was filled with still ends a long
  // title.
  strncpy(buf, d->text.c_str(), sizeof buf - 1);
  // An answer other than -1 stands in for the user's: the dialog is dismissed with it and no loop
  // is run.
  LONG answer = CallModalHook(PMMODAL_DIALOG, hwndDlg, buf);
  if (answer != -1) {
    WinDismissDlg(hwndDlg, (ULONG)answer);
  } else if (!RunModalLoop(&dx->done)) {
    if (!dx->done) dx->result = DID_CANCEL;
  }
  // Looked up again, because the dialog may have been destroyed while the loop ran, and its record
  // and extra with it.
  d = Find(hwndDlg);
  if (!d) return DID_CANCEL;
  if (d->widget) d->widget->hide();
  return Extra<DialogExtra>(d)->result;
}

// Ends the dialog's wait but does not destroy it; that is left to WinDlgBox or to the caller of
// WinLoadDlg. The result is stored before the loop is told to end, since WinProcessDlg reads it
// next.
BOOL WinDismissDlg(HWND hwndDlg, ULONG usResult) {
  WindowRec* d = Find(hwndDlg);
  if (!d || d->kind != K_DIALOG) return FALSE;
  auto* dx = Extra<DialogExtra>(d);
  dx->result = usResult;
  if (d->widget) d->widget->hide();
  EndModalLoop(&dx->done);
  return TRUE;
}

ULONG WinDlgBox(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, ULONG hmod, ULONG idDlg,
                void* pCreateParams) {
  HWND hwnd = WinLoadDlg(hwndParent, hwndOwner, pfnDlgProc, hmod, idDlg, pCreateParams);
  if (!hwnd) return DID_ERROR;
  ULONG result = WinProcessDlg(hwnd);
  // The result was fetched first, because it lives in the record that goes here.
  WinDestroyWindow(hwnd);
  return result;
}

// Takes down the children first, then sends WM_DESTROY while the record and its window words can
// still be queried, and only then removes and deletes the record. Pointers to it are dead
// afterwards. A call from a thread other than the owner's is refused.
BOOL WinDestroyWindow(HWND hwnd) {
  std::vector<HWND> children;
  {
    std::lock_guard<std::mutex> lock(g_mx);
    WindowRec* w = FindWindowLocked(hwnd);
    if (!w || w->thread != Self()) return FALSE;
    // A copy, since each child takes itself out of its parent's list as it goes.
    children = w->children;
  }
  for (HWND c : children) WinDestroyWindow(c);
  CallWindowProc(hwnd, WM_DESTROY, nullptr, nullptr);
  std::lock_guard<std::mutex> lock(g_mx);
  // WM_DESTROY ran without the lock, and its handler may have destroyed the window already.
  WindowRec* w = FindWindowLocked(hwnd);
  if (!w) return FALSE;
  w->destroyed = true;
  if (WindowRec* p = FindWindowLocked(w->parent)) {
    auto& v = p->children;
    v.erase(std::remove(v.begin(), v.end(), hwnd), v.end());
  }
  if (w->kind == K_FRAME) {
    auto* fx = Extra<FrameExtra>(w);
    // An attached bar was a child and went in the loop above, so it is no longer found. A detached
    // one hangs under the object window and must be removed here.
    if (WindowRec* m = FindWindowLocked(fx->hwndMenu)) {
      // A detached menu bar goes with its frame.
      if (m->parent != hwnd) {
        if (m->widget) m->widget->deleteLater();
        m->widget = nullptr;
        m->destroyed = true;
        g_windows.erase(m->hwnd);
        delete m;
      }
    }
  }
  if (w->widget) {
    w->widget->hide();
    w->widget->setProperty("pmHwnd", QVariant());
    // Deleted later and not at once, because this call may come from one of the widget's own event
    // handlers. With the property cleared, HwndOfWidget no longer leads to the dead handle.
    w->widget->deleteLater();
  }
  g_windows.erase(hwnd);
  // The per-kind records are small and owned by the window; they go with it.
  switch (w->kind) {
    case K_FRAME:
      delete Extra<FrameExtra>(w);
      break;
    case K_DIALOG:
      delete Extra<DialogExtra>(w);
      break;
    case K_SYSMENU:
      delete Extra<SysMenuExtra>(w);
      break;
    default:
      break;  // controls free their own in WM_DESTROY
  }
  delete w;
  return TRUE;
}

// Returns the procedure that answered until now, so the new one can pass messages on to it.
// Setting null takes the program's procedure off, and the built-in one answers again.
PFNWP WinSubclassWindow(HWND hwnd, PFNWP pfnwp) {
  std::lock_guard<std::mutex> lock(g_mx);
  WindowRec* w = FindWindowLocked(hwnd);
  if (!w) return nullptr;
  PFNWP old = w->proc ? w->proc : w->ctlProc;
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
  // The index is a byte offset into four words: 0, 4, 8 and 12 are accepted, and 8 means words[2].
  // An offset such as 6 or 16 is refused.
  if (!w || index < 0 || index / 4 >= 4 || index % 4) return FALSE;
  w->words[index / 4] = ul;
  return TRUE;
}

ULONG WinQueryWindowULong(HWND hwnd, LONG index) {
  std::lock_guard<std::mutex> lock(g_mx);
  WindowRec* w = FindWindowLocked(hwnd);
  // A bad window or offset also answers 0, which cannot be told from a stored 0.
  if (!w || index < 0 || index / 4 >= 4 || index % 4) return 0;
  return w->words[index / 4];
}

HWND WinWindowFromID(HWND hwndParent, ULONG id) {
  std::lock_guard<std::mutex> lock(g_mx);
  WindowRec* p = FindWindowLocked(hwndParent);
  if (!p) return 0;
  // Looks at direct children only; if two share an id, the one earlier in the list is returned.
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
  // The first in the list of children, which is kept in the order they were added and not by what
  // covers what on the screen.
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

// Goes by message and not straight to the record, so the window's procedure can bring its widget
// up to date, on the thread that owns it. A null text is set as an empty one.
BOOL WinSetWindowText(HWND hwnd, PCSZ pszText) {
  return LONGFROMMR(WinSendMsg(hwnd, WM_SETWINDOWPARAMS, MPFROMP(pszText ? pszText : ""), nullptr))
             ? TRUE
             : FALSE;
}

LONG WinQueryWindowText(HWND hwnd, LONG cchBuf, char* pszBuf) {
  if (cchBuf <= 0 || !pszBuf) return 0;
  std::lock_guard<std::mutex> lock(g_mx);
  WindowRec* w = FindWindowLocked(hwnd);
  // Counted in bytes, with one kept for the final zero: "Settings" into a buffer of 5 gives "Sett"
  // and returns 4. An unknown window gives an empty string.
  size_t cch = w ? std::min(w->text.size(), (size_t)cchBuf - 1) : 0;
  if (w) memcpy(pszBuf, w->text.data(), cch);
  pszBuf[cch] = '\0';
  return (LONG)cch;
}

BOOL WinSetDlgItemText(HWND hwndDlg, ULONG idItem, PCSZ pszText) {
  return WinSetWindowText(WinWindowFromID(hwndDlg, idItem), pszText);
}

ULONG WinQueryDlgItemText(HWND hwndDlg, ULONG idItem, LONG cchBuf, char* pszBuf) {
  return (ULONG)WinQueryWindowText(WinWindowFromID(hwndDlg, idItem), cchBuf, pszBuf);
}

BOOL WinEnableWindow(HWND hwnd, BOOL fEnable) {
  return LONGFROMMR(OnOwner(hwnd, [&]() -> MRESULT {
    WindowRec* w = Find(hwnd);
    if (!w) return MRFROMLONG(FALSE);
    {
      // The flag is written under g_mx because WinIsWindowEnabled reads it from whichever thread
      // asks, without going through OnOwner.
      std::lock_guard<std::mutex> lock(g_mx);
      w->enabled = fEnable != 0;
    }
    if (w->widget) w->widget->setEnabled(fEnable != 0);
    return MRFROMLONG(TRUE);
  }));
}

BOOL WinIsWindowEnabled(HWND hwnd) {
  std::lock_guard<std::mutex> lock(g_mx);
  WindowRec* w = FindWindowLocked(hwnd);
  return w && w->enabled ? TRUE : FALSE;
}

// Keeps WS_VISIBLE in the record in step with what was asked, also for a window without a widget.
BOOL WinShowWindow(HWND hwnd, BOOL fShow) {
  return LONGFROMMR(OnOwner(hwnd, [&]() -> MRESULT {
    WindowRec* w = Find(hwnd);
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
    // Asks the widget and not the WS_VISIBLE flag, so a window that is switched on inside a hidden
    // parent answers FALSE.
    return MRFROMLONG(wid && wid->isVisible() ? TRUE : FALSE);
  }));
}

BOOL WinSetFocus(HWND, HWND hwndFocus) {
  return LONGFROMMR(OnOwner(hwndFocus, [&]() -> MRESULT {
    QWidget* wid = WidgetOf(hwndFocus);
    if (!wid) return MRFROMLONG(FALSE);
    // A widget that names another to take the focus for it is passed over in favour of that one.
    QWidget* proxy = wid->focusProxy() ? wid->focusProxy() : wid;
    proxy->setFocus(Qt::OtherFocusReason);
    return MRFROMLONG(TRUE);
  }));
}

// Returns the old parent, so a caller can put the window back later. Menu bars take a path of
// their own, because their widget stays with the frame.
HWND WinSetParent(HWND hwnd, HWND hwndNewParent, BOOL fRedraw) {
  return (HWND)LONGFROMMR(OnOwner(hwnd, [&]() -> MRESULT {
    WindowRec* w = Find(hwnd);
    if (!w) return nullptr;
    HWND old = w->parent;
    if (w->kind == K_MENU) {
      // A menu bar is detached to the object window (hidden, off the frame) or
      // attached to a frame again.
      HWND frame = hwndNewParent == HWND_OBJECT ? old : hwndNewParent;
      // While detaching, the frame is the bar's present parent; while attaching, it is the new
      // one. A bar that is already detached, or a new parent that is no frame, gives 0 and changes
      // nothing.
      WindowRec* f = Find(frame);
      if (!f || f->kind != K_FRAME) return nullptr;
      {
        std::lock_guard<std::mutex> lock(g_mx);
        if (WindowRec* p = FindWindowLocked(old)) {
          auto& v = p->children;
          v.erase(std::remove(v.begin(), v.end(), hwnd), v.end());
        }
        w->parent = hwndNewParent;
        if (hwndNewParent != HWND_OBJECT) f->children.push_back(hwnd);
      }
      // The client's rectangle does not change here; it takes up or gives back the bar's room at
      // the next LayoutFrame, for instance on WM_UPDATEFRAME.
      Extra<FrameExtra>(f)->menuAttached = hwndNewParent != HWND_OBJECT;
      if (w->widget) w->widget->setVisible(hwndNewParent != HWND_OBJECT && fRedraw);
      return MRFROMLONG(old);
    }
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
      // setParent hides the widget, so its state is noted first. Without a new parent widget it
      // stays hidden, as it would otherwise appear as a window of its own.
      bool vis = w->widget->isVisible();
      w->widget->setParent(np);
      if (vis && np) w->widget->show();
    }
    ApplyGeometry(hwnd);
    return MRFROMLONG(old);
  }));
}

// The SWP_ bits of fl choose which arguments count; the others are ignored. The geometry is
// applied before showing, so the window appears at its new place.
BOOL WinSetWindowPos(HWND hwnd, HWND, LONG x, LONG y, LONG cx, LONG cy, ULONG fl) {
  return LONGFROMMR(OnOwner(hwnd, [&]() -> MRESULT {
    WindowRec* w = Find(hwnd);
    if (!w) return MRFROMLONG(FALSE);
    if (w->topLevel && w->widget) {
      // The desktop may have moved it: start from where it is.
      w->x = w->widget->x();
      w->y = ScreenHeight() - w->widget->y() - w->cy;
    }
    if (fl & SWP_MOVE) {
      w->x = x;
      w->y = y;
    }
    if (fl & SWP_SIZE) {
      // The lower-left corner stays where it is.
      w->cx = std::max<LONG>(0, cx);
      w->cy = std::max<LONG>(0, cy);
    }
    if (fl & (SWP_MOVE | SWP_SIZE)) ApplyGeometry(hwnd);
    if (fl & SWP_SHOW) WinShowWindow(hwnd, TRUE);
    if (fl & SWP_HIDE) WinShowWindow(hwnd, FALSE);
    if ((fl & SWP_ACTIVATE) && w->widget) w->widget->activateWindow();
    return MRFROMLONG(TRUE);
  }));
}

// For a top-level window the position comes from the widget, which the user may have dragged, and
// is turned back to the lower-left plane. The record itself is left as it was.
BOOL WinQueryWindowPos(HWND hwnd, SWP* pswp) {
  return LONGFROMMR(OnOwner(hwnd, [&]() -> MRESULT {
    WindowRec* w = Find(hwnd);
    if (!w) return MRFROMLONG(FALSE);
    memset(pswp, 0, sizeof *pswp);
    pswp->hwnd = hwnd;
    pswp->cx = w->cx;
    pswp->cy = w->cy;
    pswp->x = w->x;
    pswp->y = w->y;
    if (w->topLevel && w->widget) {
      pswp->x = w->widget->x();
      pswp->y = ScreenHeight() - w->widget->y() - w->cy;
    }
    return MRFROMLONG(TRUE);
  }));
}

BOOL WinQueryTaskSizePos(HAB, ULONG, SWP* pswp) {
  memset(pswp, 0, sizeof *pswp);
  int h = ScreenHeight();
  pswp->x = 40;
  // On a screen 768 high this gives y 288, so the top of the proposed window lies 180 pixels below
  // the screen's top. Below 480 it stays at 0.
  pswp->y = std::max(0, h - 480);
  pswp->cx = 400;
  pswp->cy = 300;
  return TRUE;
}

// ---- Painting -------------------------------------------------------------------------

HPS WinBeginPaint(HWND hwnd, HPS, RECTL* prclPaint) {
  // Gives a handle only while this window's own paintEvent is running on this thread; at other
  // times it is 0, which WinFillRect and WinEndPaint answer with FALSE.
  if (!tls_painter || tls_paintHwnd != hwnd) return 0;
  if (prclPaint) {
    QWidget* wid = WidgetOf(hwnd);
    prclPaint->xLeft = 0;
    prclPaint->yBottom = 0;
    // The whole window is reported, not just the part that needs painting.
    prclPaint->xRight = wid ? wid->width() : 0;
    prclPaint->yTop = wid ? wid->height() : 0;
  }
  // A mere token: the painter itself is found through tls_painter.
  return 1;
}

BOOL WinFillRect(HPS hps, const RECTL* prcl, LONG lColor) {
  if (!hps || !tls_painter) return FALSE;
  QWidget* wid = WidgetOf(tls_paintHwnd);
  int h = wid ? wid->height() : 0;
  // Turns the rectangle over: in a widget 100 high, yBottom 10 and yTop 30 become a top of 70 and
  // a height of 20.
  QRect r(prcl->xLeft, h - prcl->yTop, prcl->xRight - prcl->xLeft, prcl->yTop - prcl->yBottom);
  tls_painter->fillRect(r, ColorFromRgb(PmRgbFromIndex(lColor)));
  return TRUE;
}

// Nothing to release here; the painter ends when paintEvent returns.
BOOL WinEndPaint(HPS hps) { return hps ? TRUE : FALSE; }

// ---- Task-list entries ----------------------------------------------------------------

HSWITCH WinAddSwitchEntry(const SWCNTRL* pswctl) {
  HSWITCH hsw;
  {
    std::lock_guard<std::mutex> lock(g_switchMx);
    hsw = g_nextSwitch++;
    SwitchEntry e{hsw, *pswctl};
    // The stored title is ended by force, so later readers can rely on the final zero even if the
    // caller filled the whole array.
    e.ctl.szSwtitle[sizeof e.ctl.szSwtitle - 1] = '\0';
    g_switches.push_back(e);
  }
  // Sent with g_switchMx released, since the window's procedure may itself ask about task-list
  // entries.
  WinSetWindowText(pswctl->hwnd, pswctl->szSwtitle);
  return hsw;
}

ULONG WinRemoveSwitchEntry(HSWITCH hswitch) {
  std::lock_guard<std::mutex> lock(g_switchMx);
  for (size_t i = 0; i < g_switches.size(); i++) {
    if (g_switches[i].hsw == hswitch) {
      g_switches.erase(g_switches.begin() + (long)i);
      return NO_ERROR;
    }
  }
  return ERROR_INVALID_HANDLE;
}

HSWITCH WinQuerySwitchHandle(HWND hwnd, PID pid) {
  std::lock_guard<std::mutex> lock(g_switchMx);
  for (auto it = g_switches.rbegin(); it != g_switches.rend(); ++it) {
    // With a window given, pid is ignored. The newest entry is tried first.
    if (hwnd ? it->ctl.hwnd == hwnd : it->ctl.idProcess == pid) return it->hsw;
  }
  return 0;
}

ULONG WinQuerySwitchEntry(HSWITCH hswitch, SWCNTRL* pswctl) {
  std::lock_guard<std::mutex> lock(g_switchMx);
  for (auto& e : g_switches) {
    if (e.hsw == hswitch) {
      *pswctl = e.ctl;
      return NO_ERROR;
    }
  }
  return ERROR_INVALID_HANDLE;
}

ULONG WinChangeSwitchEntry(HSWITCH hswitch, const SWCNTRL* pswctl) {
  HWND hwnd = 0;
  char title[64];
  {
    std::lock_guard<std::mutex> lock(g_switchMx);
    for (auto& e : g_switches) {
      if (e.hsw == hswitch) {
        e.ctl = *pswctl;
        e.ctl.szSwtitle[sizeof e.ctl.szSwtitle - 1] = '\0';
        hwnd = e.ctl.hwnd;
        // Reads sizeof title bytes, so title must not be larger than szSwtitle.
        memcpy(title, e.ctl.szSwtitle, sizeof title);
      }
    }
  }
  if (!hwnd) return ERROR_INVALID_HANDLE;
  // The entry is the window's title in the task bar.
  WinSetWindowText(hwnd, title);
  return NO_ERROR;
}

BOOL WinQueryWindowProcess(HWND hwnd, PID* ppid, TID* ptid) {
  std::lock_guard<std::mutex> lock(g_mx);
  WindowRec* w = FindWindowLocked(hwnd);
  if (!w) return FALSE;
  // The windows in the table were all made in this process, so its own id is the answer. Either
  // result pointer may be null.
  if (ppid) *ppid = (PID)getpid();
  if (ptid) *ptid = w->thread ? w->thread->tid : 0;
  return TRUE;
}

// ---- Default procedures -----------------------------------------------------------------

// A window with a procedure of the program over a built-in kind (a frame, a
// dialog, a control) gets the built-in handling as its default.
MRESULT WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  // Takes ctlProc and leaves proc aside: the caller is usually the program's own procedure, and
  // going back to proc would recurse without end.
  PFNWP ctl = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_mx);
    WindowRec* w = FindWindowLocked(hwnd);
    if (w) ctl = w->ctlProc;
  }
  return ctl ? ctl(hwnd, msg, mp1, mp2) : GenericDefProc(hwnd, msg, mp1, mp2);
}

MRESULT WinDefDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  // Dialogs need no default of their own, because their ctlProc is already DialogProc.
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// The system menu's messages (used by ControlProc for K_SYSMENU).
MRESULT pm::SysMenuMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  WindowRec* w = Find(hwnd);
  if (!w || !w->extra) return nullptr;
  // Both windows of a system menu come here; a set hwndSub marks the menu itself, which has the
  // single item SC_SYSMENU.
  auto* sx = Extra<SysMenuExtra>(w);
  switch (msg) {
    case MM_QUERYITEM: {
      auto* mi = static_cast<MENUITEM*>(PVOIDFROMMP(mp2));
      if (SHORT1FROMMP(mp1) == SC_SYSMENU && sx->hwndSub && mi) {
        memset(mi, 0, sizeof *mi);
        mi->id = SC_SYSMENU;
        mi->afStyle = MIS_SUBMENU;
        mi->hwndSubMenu = sx->hwndSub;
        return MRFROMLONG(TRUE);
      }
      return MRFROMLONG(FALSE);
    }
    case MM_QUERYITEMCOUNT:
      return MRFROMLONG(sx->hwndSub ? 1 : sx->items.size());
    // Positions count from 0, and 0xffff means there is no item there. On a full pull-down
    // position 6 is SC_CLOSE; after a deletion the later items move up.
    case MM_ITEMIDFROMPOSITION: {
      size_t pos = LONGFROMMP(mp1);
      if (sx->hwndSub) return MRFROMLONG(pos == 0 ? SC_SYSMENU : 0xffff);
      return MRFROMLONG(pos < sx->items.size() ? sx->items[pos] : 0xffff);
    }
    case MM_DELETEITEM: {
      USHORT id = SHORT1FROMMP(mp1);
      auto it = std::find(sx->items.begin(), sx->items.end(), id);
      // An id that is not there changes nothing, and the answer is the unchanged count.
      if (it == sx->items.end()) return MRFROMLONG(sx->items.size());
      sx->items.erase(it);
      // The frame offers what its system menu still holds.
      WindowRec* f = Find(sx->hwndFrame);
      if (f && f->kind == K_FRAME) {
        // Removing SC_CLOSE from a full pull-down leaves 7 items, and a frame made with
        // FCF_SYSMENU loses its close button.
        UpdateFrameFlags(f->hwnd, sx->items, Extra<FrameExtra>(f)->flCreate);
      } else if (f && f->kind == K_DIALOG) {
        ULONG fl = Extra<DialogExtra>(f)->flFrame;
        UpdateFrameFlags(f->hwnd, sx->items, fl);
      }
      return MRFROMLONG(sx->items.size());
    }
    default:
      return nullptr;
  }
}
