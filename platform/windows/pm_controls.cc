// pm_controls.cc: the controls of dialog templates as Qt widgets: static
// text, entry field, group box, push and icon buttons, check box, read-only
// slider, simple combo box, list box, spin button, static icon, frame line.
// Each kind has its own procedure, run on the thread that owns the control.
// The multi-line field is in pm_mle.cc, the notebook in pm_notebook.cc; how
// the controls look in pm_controlstyle.cc, how their texts fit in the text
// room (text/pm_fit.cc).

#include <stdlib.h>
#include <string.h>

#include <QAccessible>
#include <QCheckBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QToolButton>
#include <QWidget>
#include <algorithm>
#include <string>
#include <vector>

#include "platform/text/pm_fit.h"
#include "platform/windows/pm_controlstyle.h"
#include "platform/windows/pm_windows_internal.h"

namespace pm {

namespace {

struct ListExtra {
  QLineEdit* entry = nullptr;  // simple combo box: its entry field
  QListWidget* list = nullptr;
};

struct SpinExtra {
  LONG lower = 0;
  LONG upper = 100;
  HWND hwndEntry = 0;
};

struct SliderExtra {
  LONG position = 0;
};

// The box of a spin button: its entry field and arrows inside. Up and Down in
// the entry field (the key comes up from there) step its value as the arrows do.
class SpinBox : public QWidget {
 public:
  explicit SpinBox(QWidget* parent) : QWidget(parent) {}
  HWND hwnd = 0;
  void Step(int d) {
    auto* sx = ExtraOf<SpinExtra>(hwnd);
    if (!sx) return;
    LONG v = 0;
    WinSendMsg(hwnd, SPBM_QUERYVALUE, MPFROMP(&v), nullptr);
    v = std::clamp<LONG>(v + d, sx->lower, sx->upper);
    WinSendMsg(hwnd, SPBM_SETCURRENTVALUE, MPFROMLONG(v), nullptr);
  }

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    if (!(e->modifiers() & ~Qt::KeypadModifier) &&
        (e->key() == Qt::Key_Up || e->key() == Qt::Key_Down)) {
      Step(e->key() == Qt::Key_Up ? 1 : -1);
      return;
    }
    QWidget::keyPressEvent(e);
  }
};

void SetRecText(HWND hwnd, const QString& text) {
  std::lock_guard<std::mutex> lock(g_mx);
  if (WindowRec* w = FindWindowLocked(hwnd)) w->text = text.toUtf8().toStdString();
}

QWidget* MakeWidget(ULONG kind, const DLGITEM& item, QWidget* parent, HWND hwnd) {
  switch (kind) {
    case K_STATIC: {
      auto* l = new QLabel(VisibleText(item.pszText), parent);
      l->setTextFormat(Qt::PlainText);
      Qt::Alignment a = (item.flStyle & DT_CENTER) ? Qt::AlignHCenter : Qt::AlignLeft;
      l->setAlignment(a | ((item.flStyle & DT_WORDBREAK) ? Qt::AlignTop : Qt::AlignVCenter));
      l->setWordWrap((item.flStyle & DT_WORDBREAK) != 0);
      return l;
    }
    case K_ENTRY: {
      QLineEdit* e =
          (item.flStyle & ES_READONLY) ? new FittingEntry(parent) : new QLineEdit(parent);
      e->setMaxLength(32767);
      e->setFrame((item.flStyle & ES_MARGIN) != 0);
      e->setReadOnly((item.flStyle & ES_READONLY) != 0);
      e->setTextMargins(0, 0, 0, 0);
      if (item.flStyle & ES_CENTER) e->setAlignment(Qt::AlignHCenter);
      // A field that only shows shows its text visibly; what the user edits
      // is the text itself.
      e->setText(e->isReadOnly() ? VisibleText(item.pszText) : TextOf(item.pszText));
      QObject::connect(e, &QLineEdit::textChanged, [hwnd, e](const QString& t) {
        if (!FitByteLimit(e) && !e->isReadOnly()) SetRecText(hwnd, t);
      });
      return e;
    }
    case K_MLE:
      return NewMleWidget(item, parent);
    case K_GROUPBOX: {
      auto* g = new GroupBox(VisibleText(item.pszText), parent);
      g->setAttribute(Qt::WA_TransparentForMouseEvents);
      return g;
    }
    case K_BUTTON: {
      auto* b = new QPushButton(MnemonicText(item.pszText), parent);
      if (item.flStyle & BS_ICON) {
        QPixmap pm = PixmapOfPointer(item.idIcon);
        b->setText(QString());
        b->setIcon(QIcon(pm));
        b->setIconSize(QSize(std::max(8, DuToPxX(item.cx) - 8), std::max(8, DuToPxY(item.cy) - 6)));
      }
      b->setAutoDefault(false);
      if (item.flStyle & BS_DEFAULT) b->setProperty("pmDefault", true);
      if (item.flStyle & BS_NOPOINTERFOCUS) b->setFocusPolicy(Qt::TabFocus);
      USHORT id = (USHORT)item.id;
      QObject::connect(b, &QPushButton::clicked, [hwnd, id] {
        HWND owner = WinQueryWindow(hwnd, QW_OWNER);
        WinPostMsg(owner, WM_COMMAND, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
      });
      return b;
    }
    case K_CHECKBOX: {
      auto* c = new QCheckBox(MnemonicText(item.pszText), parent);
      USHORT id = (USHORT)item.id;
      QObject::connect(c, &QCheckBox::clicked, [hwnd, id] {
        HWND owner = WinQueryWindow(hwnd, QW_OWNER);
        WinSendMsg(owner, WM_CONTROL, MPFROM2SHORT(id, BN_CLICKED), MPFROMLONG(hwnd));
      });
      return c;
    }
    case K_SLIDER: {
      auto* s = new QSlider(Qt::Horizontal, parent);
      s->setRange(0, 99);
      s->setFocusPolicy(Qt::NoFocus);
      s->setAttribute(Qt::WA_TransparentForMouseEvents);
      return s;
    }
    case K_LISTBOX: {
      auto* l = new QListWidget(parent);
      l->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      l->setTextElideMode(Qt::ElideRight);
      return l;
    }
    case K_COMBO: {
      auto* box = new QWidget(parent);
      auto* e = new QLineEdit(box);
      e->setMaxLength(32767);
      auto* l = new QListWidget(box);
      l->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      l->setTextElideMode(Qt::ElideRight);
      box->setFocusProxy(e);
      QObject::connect(e, &QLineEdit::textChanged, [hwnd, e](const QString& t) {
        if (!FitByteLimit(e)) SetRecText(hwnd, t);
      });
      QObject::connect(l, &QListWidget::currentTextChanged, [e](const QString& t) {
        if (!t.isNull()) e->setText(t);
      });
      return box;
    }
    case K_SPIN: {
      auto* box = new SpinBox(parent);
      box->hwnd = hwnd;
      // Its limits, which assistive technology reads (SpinExtra's first ones).
      box->setProperty(kSpinLower, 0);
      box->setProperty(kSpinUpper, 100);
      return box;
    }
    case K_ICON: {
      auto* l = new QLabel(parent);
      l->setPixmap(PixmapOfPointer(item.idIcon));
      l->setAlignment(Qt::AlignCenter);
      return l;
    }
    case K_FRAMELINE: {
      auto* f = new QFrame(parent);
      f->setFrameShape(QFrame::NoFrame);
      return f;
    }
    default:
      return new QWidget(parent);
  }
}

ULONG KindOfItem(ULONG ctl) {
  switch (ctl) {
    case CTL_STATIC:
      return K_STATIC;
    case CTL_ENTRY:
      return K_ENTRY;
    case CTL_MLE:
      return K_MLE;
    case CTL_GROUPBOX:
      return K_GROUPBOX;
    case CTL_PUSHBUTTON:
      return K_BUTTON;
    case CTL_CHECKBOX:
      return K_CHECKBOX;
    case CTL_SLIDER:
      return K_SLIDER;
    case CTL_COMBO:
      return K_COMBO;
    case CTL_LISTBOX:
      return K_LISTBOX;
    case CTL_SPIN:
      return K_SPIN;
    case CTL_ICON:
      return K_ICON;
    case CTL_FRAMELINE:
      return K_FRAMELINE;
    default:
      return K_STATIC;
  }
}

// Lays out the parts of the composite controls inside their box.
void LayoutComposite(HWND hwnd) {
  WindowRec* w = FindWindow(hwnd);
  if (!w || !w->widget) return;
  int cw = w->widget->width(), ch = w->widget->height();
  if (w->kind == K_COMBO) {
    auto* lx = static_cast<ListExtra*>(w->extra);
    int eh = QFontMetrics(lx->entry->font()).height() + 6;
    lx->entry->setGeometry(0, 0, cw, eh);
    lx->list->setGeometry(0, eh + 1, cw, std::max(0, ch - eh - 1));
  }
}

// ---- The procedures of the control kinds ----

// Whether a window's record holds this text already (then its widget shows
// it, and setting it again would only measure it again).
bool HasText(HWND hwnd, const char* pszText) {
  std::lock_guard<std::mutex> lock(g_mx);
  WindowRec* w = FindWindowLocked(hwnd);
  return w && pszText && w->text == pszText;
}

MRESULT StaticProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  QWidget* wid = WidgetOf(hwnd);
  if (wid && msg == WM_SETWINDOWPARAMS) {
    if (HasText(hwnd, static_cast<const char*>(mp1))) return MRFROMLONG(TRUE);
    FitStaticText(static_cast<QLabel*>(wid), VisibleText(static_cast<const char*>(mp1)));
  }
  return GenericDefProc(hwnd, msg, mp1, mp2);
}

MRESULT GroupBoxProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  QWidget* wid = WidgetOf(hwnd);
  if (wid && msg == WM_SETWINDOWPARAMS)
    static_cast<QGroupBox*>(wid)->setTitle(VisibleText(static_cast<const char*>(mp1)));
  return GenericDefProc(hwnd, msg, mp1, mp2);
}

MRESULT ButtonProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  QWidget* wid = WidgetOf(hwnd);
  if (wid && msg == WM_SETWINDOWPARAMS)
    static_cast<QPushButton*>(wid)->setText(MnemonicText(static_cast<const char*>(mp1)));
  return GenericDefProc(hwnd, msg, mp1, mp2);
}

MRESULT CheckBoxProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  auto* c = static_cast<QCheckBox*>(WidgetOf(hwnd));
  if (c) {
    if (msg == WM_SETWINDOWPARAMS) c->setText(MnemonicText(static_cast<const char*>(mp1)));
    if (msg == BM_QUERYCHECK) return MRFROMLONG(c->isChecked() ? 1 : 0);
    if (msg == BM_SETCHECK) {
      c->setChecked(LONGFROMMP(mp1) != 0);
      return MRFROMLONG(TRUE);
    }
  }
  return GenericDefProc(hwnd, msg, mp1, mp2);
}

MRESULT EntryProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  auto* e = static_cast<QLineEdit*>(WidgetOf(hwnd));
  if (e) {
    if (msg == WM_SETWINDOWPARAMS) {
      if (HasText(hwnd, static_cast<const char*>(mp1))) return MRFROMLONG(TRUE);
      ProgramText told(e);
      PCSZ psz = static_cast<const char*>(mp1);
      e->setText(e->isReadOnly() ? VisibleText(psz) : TextOf(psz));
      e->setCursorPosition(0);  // a long text shows from its beginning
      if (auto* fe = dynamic_cast<FittingEntry*>(e)) fe->Fit();
      SetRecText(hwnd, e->isReadOnly() ? TextOf(psz) : e->text());
      return MRFROMLONG(TRUE);
    }
    if (msg == EM_SETTEXTLIMIT) {
      SetByteLimit(e, std::max<int>(1, (int)SHORT1FROMMP(mp1)));
      SetRecText(hwnd, e->text());
      return MRFROMLONG(TRUE);
    }
  }
  return GenericDefProc(hwnd, msg, mp1, mp2);
}

MRESULT SliderProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  WindowRec* w = FindWindowWithWidget(hwnd);
  if (!w) return GenericDefProc(hwnd, msg, mp1, mp2);
  auto* s = static_cast<QSlider*>(w->widget);
  auto* sx = static_cast<SliderExtra*>(w->extra);
  if (msg == SLM_SETSLIDERINFO && SHORT1FROMMP(mp1) == SMA_SLIDERARMPOSITION) {
    sx->position = (LONG)(SHORT)SHORT1FROMMP(mp2);
    s->setValue(std::clamp<int>(sx->position, 0, 99));
    return MRFROMLONG(TRUE);
  }
  if (msg == SLM_QUERYSLIDERINFO) return MRFROMLONG(sx->position);
  if (msg == SLM_SETTOLDVALUE) {
    int v = std::clamp<int>((LONG)LONGFROMMP(mp1), 0, 100);
    if (s->property(kToldValue).toInt() != v) {
      s->setProperty(kToldValue, v);
      QAccessibleValueChangeEvent changed(s, v);
      QAccessible::updateAccessibility(&changed);
    }
    return MRFROMLONG(TRUE);
  }
  return GenericDefProc(hwnd, msg, mp1, mp2);
}

// The list box and the simple combo box (a list under an entry field).
MRESULT ListProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  WindowRec* w = FindWindowWithWidget(hwnd);
  if (!w) return GenericDefProc(hwnd, msg, mp1, mp2);
  auto* lx = static_cast<ListExtra*>(w->extra);
  switch (msg) {
    case EM_SETTEXTLIMIT:  // a combo box's entry field
      if (!lx->entry) break;
      SetByteLimit(lx->entry, std::max<int>(1, (int)SHORT1FROMMP(mp1)));
      SetRecText(hwnd, lx->entry->text());
      return MRFROMLONG(TRUE);
    case LM_INSERTITEM: {
      LONG at = (LONG)LONGFROMMP(mp1);
      QString t = TextOf(static_cast<const char*>(mp2));
      if (at < 0 || at > lx->list->count()) at = lx->list->count();
      lx->list->blockSignals(true);
      lx->list->insertItem(at, t);
      lx->list->blockSignals(false);
      FitListLine(lx->list, lx->list->item(at));
      return MRFROMLONG(at);
    }
    case LM_SELECTITEM: {
      LONG i = (LONG)(SHORT)SHORT1FROMMP(mp1);
      if (i < 0 || i >= lx->list->count()) return MRFROMLONG(FALSE);
      lx->list->setCurrentRow(i);
      if (lx->entry) lx->entry->setText(lx->list->item(i)->text());
      return MRFROMLONG(TRUE);
    }
    case LM_QUERYITEMCOUNT:
      return MRFROMLONG(lx->list->count());
    case LM_QUERYITEMTEXT: {
      int i = (SHORT)SHORT1FROMMP(mp1), cch = SHORT2FROMMP(mp1);
      char* buf = static_cast<char*>(mp2);
      if (!buf || cch <= 0) return nullptr;
      buf[0] = '\0';
      if (i < 0 || i >= lx->list->count()) return nullptr;
      return MRFROMLONG(
          PmCopyText(buf, (size_t)cch, lx->list->item(i)->text().toUtf8().constData()));
    }
    case WM_SETWINDOWPARAMS:
      if (lx->entry) {
        lx->entry->setText(TextOf(static_cast<const char*>(mp1)));
        SetRecText(hwnd, lx->entry->text());
        return MRFROMLONG(TRUE);
      }
      break;
  }
  return GenericDefProc(hwnd, msg, mp1, mp2);
}

MRESULT SpinProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  WindowRec* w = FindWindowWithWidget(hwnd);
  if (!w) return GenericDefProc(hwnd, msg, mp1, mp2);
  auto* sx = static_cast<SpinExtra*>(w->extra);
  if (msg == SPBM_SETLIMITS) {
    sx->upper = (LONG)LONGFROMMP(mp1);
    sx->lower = (LONG)LONGFROMMP(mp2);
    w->widget->setProperty(kSpinUpper, (int)sx->upper);
    w->widget->setProperty(kSpinLower, (int)sx->lower);
    return MRFROMLONG(TRUE);
  }
  if (msg == SPBM_SETCURRENTVALUE) {
    LONG v = (LONG)LONGFROMMP(mp1);
    WinSetWindowText(sx->hwndEntry, std::to_string(v).c_str());
    // Assistive technology reads the spin button's new value.
    if (QWidget* entry = WidgetOf(sx->hwndEntry)) {
      QAccessibleValueChangeEvent changed(entry, (int)v);
      QAccessible::updateAccessibility(&changed);
    }
    return MRFROMLONG(TRUE);
  }
  if (msg == SPBM_QUERYVALUE) {
    char buf[32];
    WinQueryWindowText(sx->hwndEntry, sizeof buf, buf);
    if (LONG* out = static_cast<LONG*>(mp1)) *out = (LONG)strtol(buf, nullptr, 10);
    return MRFROMLONG(TRUE);
  }
  return GenericDefProc(hwnd, msg, mp1, mp2);
}

// Static icons and frame lines take only what every window takes.
MRESULT PlainControlProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  return GenericDefProc(hwnd, msg, mp1, mp2);
}

PFNWP ProcOfKind(ULONG kind) {
  switch (kind) {
    case K_STATIC:
      return StaticProc;
    case K_ENTRY:
      return EntryProc;
    case K_MLE:
      return MleProc;
    case K_GROUPBOX:
      return GroupBoxProc;
    case K_BUTTON:
      return ButtonProc;
    case K_CHECKBOX:
      return CheckBoxProc;
    case K_SLIDER:
      return SliderProc;
    case K_COMBO:
    case K_LISTBOX:
      return ListProc;
    case K_SPIN:
      return SpinProc;
    default:
      return PlainControlProc;
  }
}

// The template's texts were sized for the narrow font the dialogs were drawn
// with; the desktop's font is wider. A static text or check box whose
// template text does not fit its rectangle is drawn at the largest size at
// which it fits (FitFont), so that it shows whole where the template puts
// it. The font so found is the control's template font: texts set later are
// fitted starting from it.
void FitTemplateText(QWidget* wid, ULONG kind, const DLGITEM& item, int cx, int cy) {
  if ((kind != K_STATIC && kind != K_CHECKBOX) || !item.pszText || !item.pszText[0]) return;
  QString text = TextOf(item.pszText);
  if (kind == K_CHECKBOX) text.remove('~');
  const bool fWrap = kind == K_STATIC && (item.flStyle & DT_WORDBREAK);
  int cxText = cx;
  if (kind == K_CHECKBOX) {
    QStyle* st = wid->style();
    cxText -= st->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, wid) +
              st->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, wid) + 2;
  }
  if (cxText <= 0) return;
  QFont f;
  FitFont(wid->font(), text, cxText, cy, fWrap, &f);
  wid->setFont(f);
}

}  // namespace

void RestyleControls(HWND hwnd) {
  WindowRec* w = FindWindow(hwnd);
  if (!w) return;
  if (w->kind == K_BUTTON && w->widget) {
    auto* bx = static_cast<ButtonExtra*>(w->extra);
    ApplyButtonColors(static_cast<QPushButton*>(w->widget), hwnd, bx->fg, bx->bg);
  }
  std::vector<HWND> children;
  {
    std::lock_guard<std::mutex> lock(g_mx);
    children = w->children;
  }
  for (HWND c : children) RestyleControls(c);
}

HWND CreateControl(HWND hwndParent, HWND hwndOwner, const DLGITEM& item, PCSZ pszDialogFont,
                   ULONG rgbDialogBack) {
  QWidget* parent = WidgetOf(hwndParent);
  ULONG kind = KindOfItem(item.kind);
  HWND hwnd;
  {
    std::lock_guard<std::mutex> lock(g_mx);
    WindowRec* w = NewWindowLocked(hwndParent, hwndOwner, item.id, nullptr);
    hwnd = w->hwnd;
    w->kind = kind;
    w->kindProc = ProcOfKind(kind);
    w->text = item.pszText ? item.pszText : "";
    w->flStyle = item.flStyle;
    w->x = DuToPxX(item.x);
    w->y = DuToPxY(item.y);
    w->cx = DuToPxX(item.cx);
    w->cy = DuToPxY(item.cy);
    w->enabled = !(item.flStyle & WS_DISABLED);
  }
  QWidget* wid = MakeWidget(kind, item, parent, hwnd);
  wid->setProperty("pmHwnd", (uint)hwnd);
  wid->setObjectName(QString::number(item.id));
  wid->setFont(FontFromName(item.pszFont ? item.pszFont : pszDialogFont));
  FitTemplateText(wid, kind, item, DuToPxX(item.cx), DuToPxY(item.cy));
  wid->setProperty(kTemplateFont, wid->font());
  // Presentation colours are inherited from the dialog unless the item has its own.
  ULONG bg = item.rgbBack ? item.rgbBack : (kind == K_BUTTON ? 0 : rgbDialogBack);
  if (kind == K_BUTTON)
    ApplyButtonColors(static_cast<QPushButton*>(wid), hwnd, item.rgbFore, item.rgbBack);
  else if (kind == K_FRAMELINE)
    ApplyColors(wid, kind, 0, item.rgbFore ? item.rgbFore : item.rgbBack);
  else
    ApplyColors(wid, kind, item.rgbFore, bg);
  if (kind == K_STATIC && !item.rgbBack) wid->setAutoFillBackground(false);
  {
    std::lock_guard<std::mutex> lock(g_mx);
    WindowRec* w = FindWindowLocked(hwnd);
    w->widget = wid;
    if (kind == K_MLE) SetMleExtraLocked(w);
    if (kind == K_SLIDER) SetExtraLocked(w, new SliderExtra);
    if (kind == K_BUTTON) SetExtraLocked(w, new ButtonExtra{item.rgbFore, item.rgbBack});
    if (kind == K_LISTBOX) {
      auto* lx = new ListExtra;
      lx->list = static_cast<QListWidget*>(wid);
      SetExtraLocked(w, lx);
    }
    if (kind == K_COMBO) {
      auto* lx = new ListExtra;
      lx->entry = wid->findChild<QLineEdit*>();
      lx->list = wid->findChild<QListWidget*>();
      SetExtraLocked(w, lx);
    }
  }
  // Not under g_mx: the entry field's text-changed handler takes it.
  if (kind == K_COMBO) wid->findChild<QLineEdit*>()->setText(TextOf(item.pszText));
  if (kind == K_SPIN) {
    // The spin button's entry field is a window of its own, its first child.
    DLGITEM e = {};
    e.kind = CTL_ENTRY;
    e.id = item.id;
    e.pszText = "";
    e.x = 0;
    e.y = 0;
    e.cx = (SHORT)std::max(1, item.cx - 6);
    e.cy = item.cy;
    e.flStyle = WS_VISIBLE | ES_MARGIN;
    e.pszFont = item.pszFont;
    HWND hwndEntry = CreateControl(hwnd, hwndOwner, e, pszDialogFont, rgbDialogBack);
    auto* sx = new SpinExtra;
    sx->hwndEntry = hwndEntry;
    {
      std::lock_guard<std::mutex> lock(g_mx);
      SetExtraLocked(FindWindowLocked(hwnd), sx);
    }
    if (QWidget* ew = WidgetOf(hwndEntry)) wid->setFocusProxy(ew);
    // The arrows take no focus: the spin button is one stop of Tab, its
    // entry field, where Up and Down do what they do.
    auto* box = static_cast<SpinBox*>(wid);
    auto* up = new QToolButton(wid);
    auto* down = new QToolButton(wid);
    up->setArrowType(Qt::UpArrow);
    down->setArrowType(Qt::DownArrow);
    up->setObjectName("up");
    down->setObjectName("down");
    up->setAccessibleName("Up");
    down->setAccessibleName("Down");
    up->setFocusPolicy(Qt::NoFocus);
    down->setFocusPolicy(Qt::NoFocus);
    int bx = DuToPxX(item.cx - 6), bw = DuToPxX(6), h = DuToPxY(item.cy);
    up->setGeometry(bx, 0, bw, h / 2);
    down->setGeometry(bx, h / 2, bw, h - h / 2);
    QObject::connect(up, &QToolButton::clicked, [box] { box->Step(1); });
    QObject::connect(down, &QToolButton::clicked, [box] { box->Step(-1); });
  }
  ApplyGeometry(hwnd);
  LayoutComposite(hwnd);
  // The template's order is the z-order from the top: an earlier control lies
  // over a later one (the percentage over the slider).
  wid->lower();
  wid->setEnabled(!(item.flStyle & WS_DISABLED));
  wid->setVisible((item.flStyle & WS_VISIBLE) != 0);
  return hwnd;
}

}  // namespace pm
