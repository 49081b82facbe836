// pm_geometry.cc: where windows are and how they look: positions kept from
// the parent's lower-left corner and placed as widgets, top-level windows
// kept inside the screen's available area, dialog units from the dialog
// font's metrics, fonts by their desktop names, colours and icons.

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPalette>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/windows/pm_windows_internal.h"

namespace pm {

namespace {

// Icons: registered once at start-up by the main thread, read after.
std::map<ULONG, const char* const*> g_icons;
std::map<ULONG, QPixmap>* g_pixmaps = nullptr;

// The presentation parameters set on HWND_DESKTOP: the program's look.
std::vector<std::pair<ULONG, ULONG>> g_desktopPresParams;  // g_mx

bool FindPresParam(const std::vector<std::pair<ULONG, ULONG>>& v, ULONG idAttr, ULONG* prgb) {
  for (auto& [id, rgb] : v) {
    if (id == idAttr) {
      *prgb = rgb;
      return true;
    }
  }
  return false;
}

void StorePresParam(std::vector<std::pair<ULONG, ULONG>>& v, ULONG idAttr, ULONG rgb) {
  for (auto& [id, value] : v) {
    if (id == idAttr) {
      value = rgb;
      return;
    }
  }
  v.emplace_back(idAttr, rgb);
}

}  // namespace

bool QueryPresColor(HWND hwnd, ULONG idAttr, ULONG* prgb) {
  std::lock_guard<std::mutex> lock(g_mx);
  for (WindowRec* w = FindWindowLocked(hwnd); w; w = FindWindowLocked(w->parent)) {
    if (FindPresParam(w->presParams, idAttr, prgb)) return true;
  }
  return FindPresParam(g_desktopPresParams, idAttr, prgb);
}

int ScreenHeight() {
  QScreen* s = QGuiApplication::primaryScreen();
  return s ? s->geometry().height() : 768;
}

int ParentHeight(HWND hwnd) {
  WindowRec* w = FindWindow(hwnd);
  if (!w) return 0;
  if (w->topLevel) return ScreenHeight();
  QWidget* pw = WidgetOf(w->parent);
  return pw ? pw->height() : 0;
}

namespace {

// The property of a top-level widget whose frame the desktop has not drawn
// yet: it is fitted into the available area again once it has.
const char kFitWhenFramed[] = "pmFitWhenFramed";

// Where a frame must go to lie wholly inside the area, moved the least
// distance; one larger than the area keeps its upper-left corner inside it,
// so that its title bar can be reached.
QPoint FitInto(const QRect& frame, const QRect& area) {
  int x = frame.x(), y = frame.y();
  if (frame.right() > area.right()) x -= frame.right() - area.right();
  if (frame.bottom() > area.bottom()) y -= frame.bottom() - area.bottom();
  return QPoint(std::max(x, area.left()), std::max(y, area.top()));
}

QRect AvailableArea(const QWidget* wid) {
  QScreen* s = wid->screen() ? wid->screen() : QGuiApplication::primaryScreen();
  return s ? s->availableGeometry() : QRect();
}

// The desktop's frame round a top-level widget, null until it has drawn one.
QMargins FrameMargins(const QWidget* wid) {
  QWindow* win = wid->windowHandle();
  return win ? win->frameMargins() : QMargins();
}

// Fits a top-level widget again once the desktop has drawn its frame, whose
// size is known only then: the first move or show that finds the frame.
class FitWhenFramedFilter : public QObject {
 public:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() != QEvent::Move && e->type() != QEvent::Show) return false;
    auto* wid = qobject_cast<QWidget*>(o);
    if (!wid || !wid->isWindow() || !wid->property(kFitWhenFramed).toBool()) return false;
    if (FrameMargins(wid).isNull()) return false;
    wid->setProperty(kFitWhenFramed, QVariant());
    QRect frame = wid->frameGeometry(), area = AvailableArea(wid);
    QPoint at = FitInto(frame, area);
    if (!area.isEmpty() && at != frame.topLeft()) wid->move(at);
    return false;
  }
};

// The property of a control that its parents cut off: it is not drawn.
const char kCut[] = "pmCut";

bool IsControlKind(ULONG kind) { return kind >= K_STATIC && kind <= K_FRAMELINE; }

// Swallows the paint events of a control that is cut off, and of the parts
// inside it: what shows of it is its parent's background.
class CutControlFilter : public QObject {
 public:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() != QEvent::Paint || !o->isWidgetType()) return false;
    for (auto* w = static_cast<QWidget*>(o); w && !w->isWindow(); w = w->parentWidget())
      if (w->property(kCut).toBool()) return true;
    return false;
  }
};

// Marks every control of a top-level widget whose middle its parents cut
// off (each clips it to its own rectangle) and that still shows in part: a
// sliver of a field, a button or a title reads as nothing, so it is not
// drawn (the focus passes it by the same rule). A control that shows its
// middle is drawn, cut or not (the Console under the tab column); one out of
// sight altogether needs no mark.
void MarkCutControls(QWidget* top) {
  static CutControlFilter* filter = nullptr;
  if (!filter && qApp) {
    filter = new CutControlFilter;
    qApp->installEventFilter(filter);
  }
  for (QWidget* c : top->findChildren<QWidget*>()) {
    bool fHwnd = false;
    HWND hwnd = (HWND)c->property("pmHwnd").toUInt(&fHwnd);
    WindowRec* w = fHwnd ? FindWindow(hwnd) : nullptr;
    if (!w || !IsControlKind(w->kind)) continue;
    QRect r(c->mapTo(top, QPoint(0, 0)), c->size()), sight = r;
    for (QWidget* a = c->parentWidget(); a && a != top; a = a->parentWidget())
      sight &= QRect(a->mapTo(top, QPoint(0, 0)), a->size());
    sight &= top->rect();
    bool fCut = !sight.isEmpty() && !sight.contains(r.center());
    if (c->property(kCut).toBool() != fCut) {
      c->setProperty(kCut, fCut ? QVariant(true) : QVariant());
      c->update();
    }
  }
}

}  // namespace

void PlaceTopLevel(QWidget* wid, QPoint at) {
  static FitWhenFramedFilter* filter = nullptr;
  if (!filter && qApp) {
    filter = new FitWhenFramedFilter;
    qApp->installEventFilter(filter);
  }
  QMargins m = FrameMargins(wid);
  QRect area = AvailableArea(wid);
  if (!area.isEmpty()) at = FitInto(QRect(at, wid->size().grownBy(m)), area);
  wid->move(at);
  wid->setProperty(kFitWhenFramed, m.isNull() ? QVariant(true) : QVariant());
}

void ApplyGeometry(HWND hwnd) {
  WindowRec* w = FindWindow(hwnd);
  if (!w || !w->widget) return;
  QWidget* wid = w->widget;
  if (w->topLevel) {
    int cyWidget = std::max(1, (int)w->cy - TitleHeight(w));
    wid->setFixedSize(std::max(1, (int)w->cx), cyWidget);
    // Where the position puts it, or the least distance from there that
    // keeps it clear of panels and docks and on the screen.
    PlaceTopLevel(wid, QPoint(w->x, ScreenHeight() - (w->y + w->cy)));
    w->x = wid->x();
    w->y = ScreenHeight() - wid->y() - w->cy;
  } else {
    int ph = ParentHeight(hwnd);
    QRect r(w->x, ph - (w->y + w->cy), w->cx, w->cy);
    if (w->kind == K_ENTRY) {
      // An entry field holds at least one line of its font.
      int need = QFontMetrics(wid->font()).height() + 2;
      if (r.height() < need) r.adjust(0, -(need - r.height()) / 2, 0, (need - r.height() + 1) / 2);
    }
    wid->setGeometry(r);
  }
  ApplyChildGeometry(hwnd);
  MarkCutControls(wid->window());
}

void ApplyChildGeometry(HWND hwnd) {
  WindowRec* w = FindWindow(hwnd);
  if (!w) return;
  if (w->kind == K_FRAME) {
    LayoutFrame(w);
    return;
  }
  if (w->kind == K_NOTEBOOK) {
    LayoutNotebook(hwnd);
    return;
  }
  std::vector<HWND> children;
  {
    std::lock_guard<std::mutex> lock(g_mx);
    children = w->children;
  }
  for (HWND c : children) ApplyGeometry(c);
}

QFont DialogFont() { return FontFromName("9.WarpSans"); }

namespace {
QFont BaseFont() { return DialogFont(); }
// A dialog unit is a quarter of the font's average character width (taken
// over the alphabet, so that texts sized for the template fit) and an eighth
// of its height.
double g_cxChar = 0, g_cyChar = 0;
void EnsureCharMetrics() {
  if (g_cxChar > 0) return;
  QFontMetricsF fm(BaseFont());
  g_cxChar = std::max(
      1.0, fm.horizontalAdvance("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ") / 52.0);
  g_cyChar = std::max(1.0, fm.height());
}
}  // namespace

int DuToPxX(int du) {
  EnsureCharMetrics();
  return (int)lround(du * g_cxChar / 4.0);
}

int DuToPxY(int du) {
  EnsureCharMetrics();
  return (int)lround(du * g_cyChar / 8.0);
}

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

namespace {

double Luminance(const QColor& c) {
  auto lin = [](double v) { return v <= 0.04045 ? v / 12.92 : pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
}

// A grey for disabled text on a background: as near the middle grey as
// still gives 4.5:1, darker on a light background, lighter on a dark one.
QColor DisabledTextOn(const QColor& back) {
  const bool fLight = Luminance(back) > 0.18;
  for (int g = 128; g >= 0 && g <= 255; g += fLight ? -2 : 2) {
    QColor c(g, g, g);
    if (ContrastRatio(c, back) >= 4.5) return c;
  }
  return fLight ? QColor(Qt::black) : QColor(Qt::white);
}

}  // namespace

double ContrastRatio(const QColor& a, const QColor& b) {
  double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool HighContrastDesktop() {
  if (!qApp) return false;
  // Near black: no channel above 16; near white: none below 240 (a cream or
  // a light grey is an ordinary light palette).
  auto nearBlack = [](const QColor& c) { return std::max({c.red(), c.green(), c.blue()}) <= 16; };
  auto nearWhite = [](const QColor& c) { return std::min({c.red(), c.green(), c.blue()}) >= 240; };
  QPalette pal = QGuiApplication::palette();
  const QPalette::ColorRole kPairs[][2] = {{QPalette::Window, QPalette::WindowText},
                                           {QPalette::Base, QPalette::Text},
                                           {QPalette::Button, QPalette::ButtonText}};
  bool fDark = nearBlack(pal.color(QPalette::Window));
  for (const auto& pair : kPairs) {
    QColor back = pal.color(pair[0]), text = pal.color(pair[1]);
    bool fFits = fDark ? nearBlack(back) && nearWhite(text) : nearWhite(back) && nearBlack(text);
    if (!fFits || ContrastRatio(back, text) < 7.0) return false;
  }
  return true;
}

void SetTemplateColors(QPalette* pal, ULONG rgbFore, ULONG rgbBack, bool fWindowToo) {
  if (HighContrastDesktop() || (!rgbFore && !rgbBack)) return;
  if (rgbBack) {
    QColor back = ColorFromRgb(rgbBack);
    pal->setColor(QPalette::Base, back);
    if (fWindowToo) pal->setColor(QPalette::Window, back);
    if (!rgbFore) rgbFore = PmRgbFromIndex(CLR_NEUTRAL);
    QColor disabled = DisabledTextOn(back);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
      pal->setColor(QPalette::Disabled, role, disabled);
    // A selection keeps the palette's colour, its text black or white,
    // whichever reads better on it.
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
      QColor hilite = pal->color(group, QPalette::Highlight);
      pal->setColor(group, QPalette::HighlightedText,
                    ContrastRatio(hilite, Qt::black) > ContrastRatio(hilite, Qt::white)
                        ? QColor(Qt::black)
                        : QColor(Qt::white));
    }
  }
  QColor fore = ColorFromRgb(rgbFore);
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    pal->setColor(QPalette::Active, role, fore);
    pal->setColor(QPalette::Inactive, role, fore);
    if (!rgbBack) pal->setColor(QPalette::Disabled, role, fore);
  }
}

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

}  // namespace pm

using namespace pm;

BOOL WinSetPresParam(HWND hwnd, ULONG idAttrType, ULONG cbAttrValue, const void* pAttrValue) {
  if (cbAttrValue != sizeof(ULONG) || !pAttrValue) return FALSE;
  ULONG rgb;
  memcpy(&rgb, pAttrValue, sizeof rgb);
  {
    std::lock_guard<std::mutex> lock(g_mx);
    if (hwnd == HWND_DESKTOP) {
      // Taken by the controls made from now on.
      StorePresParam(g_desktopPresParams, idAttrType, rgb);
      return TRUE;
    }
    WindowRec* w = FindWindowLocked(hwnd);
    if (!w) return FALSE;
    StorePresParam(w->presParams, idAttrType, rgb);
  }
  OnOwner(hwnd, [hwnd]() -> MRESULT {
    RestyleControls(hwnd);
    return nullptr;
  });
  return TRUE;
}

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
    default:
      return PMRGB(0, 0, 0);
  }
}

void PmRegisterIcon(ULONG id, const char* const* apszXpm) { g_icons[id] = apszXpm; }

HPOINTER WinLoadPointer(HWND, ULONG, ULONG idPointer) {
  return g_icons.count(idPointer) ? idPointer : 0;
}

BOOL WinSetWindowPos(HWND hwnd, HWND, LONG x, LONG y, LONG cx, LONG cy, ULONG fl) {
  return LONGFROMMR(OnOwner(hwnd, [&]() -> MRESULT {
    WindowRec* w = FindWindow(hwnd);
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

BOOL WinQueryWindowPos(HWND hwnd, SWP* pswp) {
  return LONGFROMMR(OnOwner(hwnd, [&]() -> MRESULT {
    WindowRec* w = FindWindow(hwnd);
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
  pswp->y = std::max(0, h - 480);
  pswp->cx = 400;
  pswp->cy = 300;
  return TRUE;
}
