// pm_frame.cc: frame windows and what hangs on them: the title, the menu bar
// built from a menu resource, the system menu with its pull-down, the
// accelerator table and the key filter that applies it, and the frame's
// layout of menu bar and client.

#include <ctype.h>
#include <string.h>

#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPainter>
#include <QProxyStyle>
#include <QSet>
#include <QStyleOption>
#include <QWidget>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/windows/pm_windows_internal.h"

namespace pm {

namespace {

const int kTitleBarHeight = 20;  // the desktop draws it; a frame counts it in its height
const int kBorderX = 1;
const int kBorderY = 4;

struct MenuRes {
  std::vector<MENUITEMTEMPLATE> items;
};

// Resources: registered once at start-up by the main thread, read after.
std::map<ULONG, MenuRes> g_menus;
std::map<ULONG, std::vector<ACCEL>> g_accels;

struct FrameExtra {
  ULONG flCreate = 0;
  HWND hwndClient = 0;
  HWND hwndMenu = 0;
  HWND hwndSysMenu = 0;
  HWND hwndTitle = 0;
  bool menuAttached = false;
  std::vector<ACCEL> accels;
};

struct SysMenuExtra {
  HWND hwndFrame = 0;
  HWND hwndSub = 0;           // on the system menu: its pull-down
  std::vector<USHORT> items;  // on the pull-down
};

class FrameWidget : public QWidget {
 public:
  explicit FrameWidget(HWND h) : hwnd(h) {}
  HWND hwnd;

 protected:
  void closeEvent(QCloseEvent* e) override {
    e->ignore();
    WinPostMsg(hwnd, WM_CLOSE, nullptr, nullptr);
  }
  bool focusNextPrevChild(bool next) override { return MoveFocusInSight(this, next); }
};

void UpdateFrameFlags(HWND hwndFrame, const std::vector<USHORT>& sysItems, ULONG flCreate) {
  QWidget* w = WidgetOf(hwndFrame);
  if (!w) return;
  auto has = [&](USHORT id) {
    return std::find(sysItems.begin(), sysItems.end(), id) != sysItems.end();
  };
  Qt::WindowFlags f = Qt::Window | Qt::CustomizeWindowHint;
  if (flCreate & FCF_TITLEBAR) f |= Qt::WindowTitleHint;
  if (flCreate & FCF_SYSMENU) f |= Qt::WindowSystemMenuHint;
  if (flCreate & FCF_MINBUTTON) f |= Qt::WindowMinimizeButtonHint;
  if ((flCreate & FCF_MAXBUTTON) && has(SC_MAXIMIZE)) f |= Qt::WindowMaximizeButtonHint;
  if (!(flCreate & FCF_SYSMENU) || has(SC_CLOSE)) f |= Qt::WindowCloseButtonHint;
  bool visible = w->isVisible();
  w->setWindowFlags(f);
  if (visible) w->show();
}

// Draws a separator line before the menu-bar items marked MIS_BUTTONSEPARATOR
// and sets them apart by a gap (Qt's own menu-bar separators are not drawn).
class MenuBarStyle : public QProxyStyle {
 public:
  static const int kGap = 10;
  QSet<QString> separated;  // texts of the items with a separator before them

  QSize sizeFromContents(ContentsType type, const QStyleOption* opt, const QSize& size,
                         const QWidget* widget) const override {
    QSize sz = QProxyStyle::sizeFromContents(type, opt, size, widget);
    if (type == CT_MenuBarItem && IsSeparated(opt)) sz.rwidth() += kGap;
    return sz;
  }
  void drawControl(ControlElement element, const QStyleOption* opt, QPainter* p,
                   const QWidget* widget) const override {
    auto* mi = qstyleoption_cast<const QStyleOptionMenuItem*>(opt);
    if (element != CE_MenuBarItem || !mi) {
      QProxyStyle::drawControl(element, opt, p, widget);
      return;
    }
    QStyleOptionMenuItem item = *mi;
    // The item that Alt (or F10) has taken is drawn as chosen, as it is while
    // its pull-down is open: the bar holds the focus then.
    if ((item.state & State_Selected) && widget && widget->hasFocus()) item.state |= State_Sunken;
    if (!IsSeparated(opt)) {
      QProxyStyle::drawControl(element, &item, p, widget);
      return;
    }
    QRect r = item.rect;
    // The bar's background under the gap, then the line in its middle.
    QStyleOptionMenuItem gap = item;
    gap.rect = QRect(r.left(), r.top(), kGap, r.height());
    gap.state &= ~(State_Selected | State_Sunken);
    gap.text.clear();
    QProxyStyle::drawControl(CE_MenuBarEmptyArea, &gap, p, widget);
    int x = r.left() + kGap / 2;
    p->save();
    p->setPen(ColorFromRgb(PmRgbFromIndex(CLR_DARKGRAY)));
    p->drawLine(x - 1, r.top() + 3, x - 1, r.bottom() - 3);
    p->setPen(ColorFromRgb(PmRgbFromIndex(CLR_BACKGROUND)));
    p->drawLine(x, r.top() + 3, x, r.bottom() - 3);
    p->restore();
    item.rect = r.adjusted(kGap, 0, 0, 0);
    QProxyStyle::drawControl(element, &item, p, widget);
  }

 private:
  bool IsSeparated(const QStyleOption* opt) const {
    auto* mi = qstyleoption_cast<const QStyleOptionMenuItem*>(opt);
    return mi && separated.contains(mi->text);
  }
};

QMenuBar* BuildMenuBar(HWND hwndFrame, const MenuRes& res, QWidget* parent) {
  QMenuBar* mb = new QMenuBar(parent);
  mb->setNativeMenuBar(false);
  // The menus take the templates' font, whatever the desktop's.
  mb->setFont(DialogFont());
  auto* style = new MenuBarStyle;
  style->setParent(mb);
  for (const MENUITEMTEMPLATE& top : res.items) {
    if (top.afStyle & MIS_BUTTONSEPARATOR) style->separated.insert(MnemonicText(top.pszText));
    if (!(top.afStyle & MIS_SUBMENU)) {
      QAction* a = mb->addAction(MnemonicText(top.pszText));
      USHORT id = (USHORT)top.id;
      QObject::connect(a, &QAction::triggered, [hwndFrame, id] {
        WinPostMsg(hwndFrame, WM_COMMAND, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_MENU, FALSE));
      });
      continue;
    }
    QMenu* m = mb->addMenu(MnemonicText(top.pszText));
    m->setFont(DialogFont());
    m->setObjectName(QString("menu:%1").arg(top.id));
    for (ULONG i = 0; i < top.cSub; i++) {
      const MENUITEMTEMPLATE& it = top.pSub[i];
      if (it.afStyle & MIS_SEPARATOR) {
        m->addSeparator();
        continue;
      }
      QAction* a = m->addAction(MnemonicText(it.pszText));
      a->setObjectName(QString("item:%1").arg(it.id));
      USHORT id = (USHORT)it.id;
      QObject::connect(a, &QAction::triggered, [hwndFrame, id] {
        WinPostMsg(hwndFrame, WM_COMMAND, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_MENU, FALSE));
      });
    }
  }
  mb->setStyle(style);
  return mb;
}

MRESULT FrameProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  WindowRec* f = FindWindow(hwnd);
  if (!f) return nullptr;
  auto* fx = ExtraOf<FrameExtra>(f);
  switch (msg) {
    case WM_SETWINDOWPARAMS:
      if (f->widget) f->widget->setWindowTitle(VisibleText(static_cast<const char*>(mp1)));
      return GenericDefProc(hwnd, msg, mp1, mp2);
    case WM_SETICON:
      if (f->widget) f->widget->setWindowIcon(QIcon(PixmapOfPointer(LONGFROMMP(mp1))));
      return MRFROMLONG(TRUE);
    case WM_UPDATEFRAME:
      LayoutFrame(f);
      return MRFROMLONG(TRUE);
    case WM_SYSCOMMAND:
      if (SHORT1FROMMP(mp1) == SC_CLOSE) WinPostMsg(hwnd, WM_CLOSE, nullptr, nullptr);
      return nullptr;
    case WM_CREATE:
    case WM_DESTROY:
    case WM_PAINT:
      return nullptr;
    default:
      // The client takes commands, closing and the program's own messages.
      if (fx->hwndClient &&
          (msg == WM_COMMAND || msg == WM_CLOSE || msg == WM_CONTROL || msg >= WM_USER))
        return WinSendMsg(fx->hwndClient, msg, mp1, mp2);
      return GenericDefProc(hwnd, msg, mp1, mp2);
  }
}

// F10 opens the frame's menu bar at its first pull-down, while the bar is
// attached; false when there is none.
bool OpenMenuBar(HWND hwndFrame) {
  WindowRec* f = FindWindow(hwndFrame);
  if (!f || f->kind != K_FRAME) return false;
  auto* fx = ExtraOf<FrameExtra>(f);
  auto* mb = fx->menuAttached ? static_cast<QMenuBar*>(WidgetOf(fx->hwndMenu)) : nullptr;
  if (!mb || !mb->isVisible() || mb->actions().isEmpty()) return false;
  mb->setActiveAction(mb->actions().first());
  return true;
}

// Routes key presses with Ctrl to the accelerator table of the frame that
// holds the focus, before any control sees them, menu bar shown or not. A
// control with a selection keeps its copy key. F10 opens the menu bar.
class KeyFilter : public QObject {
 public:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() != QEvent::KeyPress) return false;
    auto* ke = static_cast<QKeyEvent*>(e);
    QWidget* w = qobject_cast<QWidget*>(o);
    if (!w) return false;
    HWND hwndTop = HwndOfWidget(w->window());
    if (!hwndTop) return false;
    if (ke->key() == Qt::Key_F10 && !(ke->modifiers() & ~Qt::KeypadModifier))
      return OpenMenuBar(hwndTop);
    if (!(ke->modifiers() & Qt::ControlModifier)) return false;
    // The copy key copies a selection in the control (or the Console's, on
    // its tab); with none it is the window's.
    if (CopyFromFocus(w, ke)) return true;
    USHORT cmd = AcceleratorCommand(hwndTop, ke->key(), true);
    if (!cmd) return false;
    WinPostMsg(hwndTop, WM_COMMAND, MPFROMSHORT(cmd), MPFROM2SHORT(CMDSRC_ACCELERATOR, FALSE));
    return true;
  }
};

}  // namespace

// The system menu of a frame or a dialog: an item SC_SYSMENU whose pull-down
// holds the standard entries.
HWND CreateSysMenuLocked(WindowRec* frame) {
  WindowRec* sys = NewWindowLocked(frame->hwnd, frame->hwnd, FID_SYSMENU, nullptr);
  sys->kind = K_SYSMENU;
  sys->kindProc = SysMenuProc;
  WindowRec* sub = NewWindowLocked(HWND_OBJECT, sys->hwnd, 0, nullptr);
  sub->kind = K_SYSMENU;
  sub->kindProc = SysMenuProc;
  auto* sx = new SysMenuExtra;
  sx->hwndFrame = frame->hwnd;
  sx->hwndSub = sub->hwnd;
  SetExtraLocked(sys, sx);
  auto* subx = new SysMenuExtra;
  subx->hwndFrame = frame->hwnd;
  subx->items = {SC_RESTORE,  SC_MOVE, SC_SIZE,  SC_MINIMIZE,
                 SC_MAXIMIZE, SC_HIDE, SC_CLOSE, SC_TASKMANAGER};
  SetExtraLocked(sub, subx);
  return sys->hwnd;
}

void LayoutFrame(WindowRec* f) {
  auto* fx = ExtraOf<FrameExtra>(f);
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
    if (WindowRec* m = FindWindow(fx->hwndMenu)) {
      m->x = 0;
      m->y = h - menuH;
      m->cx = w;
      m->cy = menuH;
    }
  }
  if (WindowRec* t = FindWindow(fx->hwndTitle)) {
    t->x = 0;
    t->y = h;
    t->cx = w;
    t->cy = kTitleBarHeight;
  }
  if (WindowRec* c = FindWindow(fx->hwndClient)) {
    c->x = kBorderX;
    c->y = kBorderY;
    c->cx = std::max(0, w - 2 * kBorderX);
    c->cy = std::max(0, h - menuH - 2 * kBorderY);
    ApplyGeometry(c->hwnd);
  }
}

int TitleHeight(WindowRec* f) {
  if (f->kind == K_FRAME)
    return (ExtraOf<FrameExtra>(f)->flCreate & FCF_TITLEBAR) ? kTitleBarHeight : 0;
  return 0;
}

USHORT AcceleratorCommand(HWND hwndFrame, int qtKey, bool fCtrl) {
  WindowRec* f = FindWindow(hwndFrame);
  if (!f || f->kind != K_FRAME) return 0;
  for (const ACCEL& a : ExtraOf<FrameExtra>(f)->accels) {
    if (!(a.fs & AF_CHAR)) continue;
    if (((a.fs & AF_CONTROL) != 0) != fCtrl) continue;
    if (toupper(a.key) == qtKey) return a.cmd;
  }
  return 0;
}

void InstallKeyFilter() {
  static KeyFilter* filter = nullptr;
  if (filter || !qApp) return;
  filter = new KeyFilter;
  qApp->installEventFilter(filter);
}

// The procedure of a system menu and of its pull-down: their items.
MRESULT SysMenuProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  WindowRec* w = FindWindow(hwnd);
  if (!w || !w->extra) return nullptr;
  auto* sx = ExtraOf<SysMenuExtra>(w);
  switch (msg) {
    case WM_DESTROY:
      // The pull-down is an object window, no child of the frame: it goes
      // with its system menu.
      if (sx->hwndSub) WinDestroyWindow(sx->hwndSub);
      return nullptr;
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
    case MM_ITEMIDFROMPOSITION: {
      size_t pos = LONGFROMMP(mp1);
      if (sx->hwndSub) return MRFROMLONG(pos == 0 ? SC_SYSMENU : 0xffff);
      return MRFROMLONG(pos < sx->items.size() ? sx->items[pos] : 0xffff);
    }
    case MM_DELETEITEM: {
      USHORT id = SHORT1FROMMP(mp1);
      auto it = std::find(sx->items.begin(), sx->items.end(), id);
      if (it == sx->items.end()) return MRFROMLONG(sx->items.size());
      sx->items.erase(it);
      // The frame offers what its system menu still holds.
      WindowRec* f = FindWindow(sx->hwndFrame);
      if (f && f->kind == K_FRAME) {
        UpdateFrameFlags(f->hwnd, sx->items, ExtraOf<FrameExtra>(f)->flCreate);
      } else if (f && f->kind == K_DIALOG) {
        UpdateFrameFlags(f->hwnd, sx->items, DialogFrameFlags(f));
      }
      return MRFROMLONG(sx->items.size());
    }
    default:
      return nullptr;
  }
}

void DestroyDetachedMenuLocked(WindowRec* f) {
  auto* fx = static_cast<FrameExtra*>(f->extra);
  WindowRec* m = FindWindowLocked(fx->hwndMenu);
  // A detached menu bar goes with its frame.
  if (!m || m->parent == f->hwnd) return;
  if (m->widget) m->widget->deleteLater();
  m->widget = nullptr;
  EraseWindowLocked(m);
}

HWND SetMenuParent(WindowRec* w, HWND hwndNewParent, BOOL fRedraw) {
  // A menu bar is detached to the object window (hidden, off the frame) or
  // attached to a frame again.
  HWND hwnd = w->hwnd;
  HWND old = w->parent;
  HWND frame = hwndNewParent == HWND_OBJECT ? old : hwndNewParent;
  WindowRec* f = FindWindow(frame);
  if (!f || f->kind != K_FRAME) return 0;
  {
    std::lock_guard<std::mutex> lock(g_mx);
    if (WindowRec* p = FindWindowLocked(old)) {
      auto& v = p->children;
      v.erase(std::remove(v.begin(), v.end(), hwnd), v.end());
    }
    w->parent = hwndNewParent;
    if (hwndNewParent != HWND_OBJECT) f->children.push_back(hwnd);
  }
  ExtraOf<FrameExtra>(f)->menuAttached = hwndNewParent != HWND_OBJECT;
  if (w->widget) w->widget->setVisible(hwndNewParent != HWND_OBJECT && fRedraw);
  return old;
}

}  // namespace pm

using namespace pm;

void PmRegisterMenu(ULONG id, const MENUITEMTEMPLATE* pItems, ULONG cItems) {
  g_menus[id].items.assign(pItems, pItems + cItems);
}

void PmRegisterAccelTable(ULONG id, const ACCEL* pAccels, ULONG cAccels) {
  g_accels[id].assign(pAccels, pAccels + cAccels);
}

HWND WinCreateStdWindow(HWND hwndParent, ULONG flStyle, ULONG* pflCreateFlags, PCSZ pszClass,
                        PCSZ pszTitle, ULONG flClientStyle, ULONG, ULONG idResources,
                        HWND* phwndClient) {
  if (phwndClient) *phwndClient = 0;
  if (!OnMainThread()) return 0;
  ULONG fl = pflCreateFlags ? *pflCreateFlags : 0;
  HWND hwndFrame;
  FrameWidget* fw;
  {
    std::lock_guard<std::mutex> lock(g_mx);
    if (pszClass && !ClassExistsLocked(pszClass)) return 0;
    WindowRec* f = NewWindowLocked(hwndParent ? hwndParent : HWND_DESKTOP, 0, 0, nullptr);
    hwndFrame = f->hwnd;
    f->kind = K_FRAME;
    f->kindProc = FrameProc;
    f->topLevel = true;
    f->text = pszTitle ? pszTitle : "";
    auto* fx = new FrameExtra;
    fx->flCreate = fl;
    SetExtraLocked(f, fx);
    fw = new FrameWidget(hwndFrame);
    fw->setProperty("pmHwnd", (uint)hwndFrame);
    fw->setObjectName("frame");
    fw->setWindowTitle(VisibleText(f->text.c_str()));
    f->widget = fw;
    if (fl & FCF_TITLEBAR) {
      WindowRec* t = NewWindowLocked(hwndFrame, hwndFrame, FID_TITLEBAR, nullptr);
      t->kind = K_TITLEBAR;
      fx->hwndTitle = t->hwnd;
    }
    if (fl & FCF_SYSMENU) fx->hwndSysMenu = CreateSysMenuLocked(f);
    if (fl & FCF_ACCELTABLE) {
      auto it = g_accels.find(idResources);
      if (it != g_accels.end()) fx->accels = it->second;
    }
  }
  auto* fx = ExtraOf<FrameExtra>(FindWindow(hwndFrame));
  if (fl & FCF_MENU) {
    auto it = g_menus.find(idResources);
    if (it != g_menus.end()) {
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
  UpdateFrameFlags(
      hwndFrame,
      {SC_RESTORE, SC_MOVE, SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE, SC_HIDE, SC_CLOSE, SC_TASKMANAGER},
      fl);
  InstallKeyFilter();
  if (pszClass) {
    // The client: its WM_CREATE runs now, with the frame in place.
    HWND hwndClient = WinCreateWindow(hwndFrame, pszClass, nullptr, flClientStyle, 0, 0, 0, 0,
                                      hwndFrame, 0, FID_CLIENT, nullptr, nullptr);
    if (!hwndClient) {
      WinDestroyWindow(hwndFrame);
      return 0;
    }
    fx->hwndClient = hwndClient;
    if (phwndClient) *phwndClient = hwndClient;
    WinShowWindow(hwndClient, TRUE);
  }
  LayoutFrame(FindWindow(hwndFrame));
  if (flStyle & WS_VISIBLE) WinShowWindow(hwndFrame, TRUE);
  return hwndFrame;
}
