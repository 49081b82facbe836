// pm_controls.cc: the controls of dialog templates as Qt widgets: static
// text, entry field, group box, push and icon buttons, check box, read-only
// slider, simple combo box, list box, spin button, static icon, frame line.
// Each kind has its own procedure, run on the thread that owns the control.
// The multi-line field is in pm_mle.cc, the notebook in pm_notebook.cc.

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

#include "platform/pm_internal.h"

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

// An entry field's limit (EM_SETTEXTLIMIT) is in bytes of UTF-8, what the
// program's buffer for the text holds; Qt's own limit counts characters, so
// the field keeps the byte limit beside it.
const char kByteLimit[] = "pmByteLimit";

// Keeps the field's text within its byte limit, cut where a character ends.
// What stands before the cursor gives way (what was just typed or pasted, or
// the end of a text that was set), as Qt's own limit does. True when the
// text had to change.
bool FitByteLimit(QLineEdit* e) {
  bool fSet = false;
  int cbLimit = e->property(kByteLimit).toInt(&fSet);
  if (!fSet || cbLimit <= 0) return false;
  QString t = e->text();
  QByteArray all = t.toUtf8();
  if (all.size() <= cbLimit) return false;
  int pos = e->cursorPosition();
  QByteArray before = t.left(pos).toUtf8(), after = t.mid(pos).toUtf8();
  if (after.size() > cbLimit) {
    before = all;
    after.clear();
  }
  before.truncate((qsizetype)PmTextFit(before.constData(), (size_t)(cbLimit - after.size())));
  QString head = QString::fromUtf8(before);
  e->setText(head + QString::fromUtf8(after));
  e->setCursorPosition((int)head.size());
  return true;
}

void SetByteLimit(QLineEdit* e, int cbLimit) {
  e->setProperty(kByteLimit, cbLimit);
  e->setMaxLength(cbLimit);  // a character takes at least one byte
  FitByteLimit(e);
}

QString ColorCss(ULONG rgb) {
  return QString("rgb(%1,%2,%3)").arg((rgb >> 16) & 0xff).arg((rgb >> 8) & 0xff).arg(rgb & 0xff);
}

void ApplyColors(QWidget* wid, ULONG kind, ULONG fg, ULONG bg) {
  QPalette pal = wid->palette();
  const bool fFill = bg && (kind == K_STATIC || kind == K_FRAMELINE);
  SetTemplateColors(&pal, fg, bg, fFill);
  if (fFill && !HighContrastDesktop()) wid->setAutoFillBackground(true);
  wid->setPalette(pal);
}

// A push button with colours of its own; its border, focus, pressed and
// disabled colours are presentation parameters.
struct ButtonExtra {
  ULONG fg = 0;
  ULONG bg = 0;
};

void ApplyButtonColors(QPushButton* b, HWND hwnd, ULONG fg, ULONG bg) {
  if ((!fg && !bg) || HighContrastDesktop()) return;
  auto pp = [hwnd](ULONG idAttr) {
    ULONG rgb = 0;
    return QueryPresColor(hwnd, idAttr, &rgb) ? ColorCss(rgb) : QString();
  };
  QString css = "QPushButton {";
  if (bg) css += " background-color: " + ColorCss(bg) + ";";
  if (fg) css += " color: " + ColorCss(fg) + ";";
  QString border = pp(PP_BORDERCOLOR);
  if (!border.isEmpty()) css += " border: 1px solid " + border + ";";
  css += " border-radius: 3px; padding: 0px 3px; }";
  QString pressed = pp(PP_HILITEBACKGROUNDCOLOR);
  if (!pressed.isEmpty()) css += " QPushButton:pressed { background-color: " + pressed + "; }";
  QString focus = pp(PP_FOCUSBORDERCOLOR);
  if (!focus.isEmpty()) css += " QPushButton:focus { border: 1px solid " + focus + "; }";
  QString disabledFg = pp(PP_DISABLEDFOREGROUNDCOLOR), disabledBg = pp(PP_DISABLEDBACKGROUNDCOLOR);
  if (!disabledFg.isEmpty() || !disabledBg.isEmpty()) {
    css += " QPushButton:disabled {";
    if (!disabledFg.isEmpty()) css += " color: " + disabledFg + ";";
    if (!disabledBg.isEmpty()) css += " background-color: " + disabledBg + ";";
    css += " }";
  }
  b->setStyleSheet(css);
}

// A group box: a frame line round its rectangle with the title set into the
// top line, the line running through the middle of the text; without a title
// the line runs along the top edge. The title lies
// inside the rectangle, so the box stands where its template puts it.
class GroupBox : public QGroupBox {
 public:
  GroupBox(const QString& title, QWidget* parent) : QGroupBox(title, parent) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    QFontMetrics fm(font());
    const int cyTitle = fm.height();
    const QString t = title();
    // Without a title the top line is the rectangle's top edge: a check box
    // set on that edge (a box that is the group's title) stays uncrossed.
    const int yLine = t.isEmpty() ? 0 : cyTitle / 2;
    const int xTitle = fm.averageCharWidth();
    const int cxTitle = t.isEmpty() ? 0 : fm.horizontalAdvance(t) + 4;
    const int r = width() - 2, b = height() - 2;
    // An etched line: dark, with a light line beside it.
    const QColor dark = ColorFromRgb(PmRgbFromIndex(CLR_DARKGRAY));
    const QColor light = ColorFromRgb(PmRgbFromIndex(CLR_BACKGROUND));
    for (int d = 0; d < 2; d++) {
      p.setPen(d ? light : dark);
      int x0 = d, y0 = yLine + d, x1 = r + d, y1 = b + d;
      p.drawLine(x0, y0, x0, y1);
      p.drawLine(x0, y1, x1, y1);
      p.drawLine(x1, y1, x1, y0);
      if (cxTitle) {
        p.drawLine(x0, y0, xTitle - 2, y0);
        p.drawLine(xTitle + cxTitle + 1, y0, x1, y0);
      } else {
        p.drawLine(x0, y0, x1, y0);
      }
    }
    if (cxTitle) {
      p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                               QPalette::WindowText));
      p.drawText(QRect(xTitle, 0, cxTitle, cyTitle), Qt::AlignCenter | Qt::TextSingleLine, t);
    }
  }
};

// The font a text is drawn in to fit a width (and, word-wrapped, a height):
// the control's own font when the text fits it, else the largest size at
// which it fits, narrowed by at most 30 %, down to 6 points. False, with the
// smallest of these in *pFont, when it fits none of them.
bool FitFont(const QFont& base, const QString& text, int cx, int cy, bool fWrap, QFont* pFont) {
  auto fits = [&](const QFont& f) {
    QFontMetrics fm(f);
    if (!fWrap) return fm.horizontalAdvance(text) <= cx;
    QRect r = fm.boundingRect(QRect(0, 0, cx, 1 << 20), Qt::TextWordWrap, text);
    return r.width() <= cx && r.height() <= cy;
  };
  QFont f = base;
  *pFont = f;
  if (cx <= 0) return false;
  if (fits(f)) return true;
  // The largest size that fits, the least narrowed at that size.
  for (qreal pt = base.pointSizeF(); pt >= 6; pt -= 0.5) {
    f.setPointSizeF(pt);
    for (int stretch = 100; stretch >= 70; stretch -= 5) {
      f.setStretch(stretch);
      if (fits(f)) {
        *pFont = f;
        return true;
      }
    }
  }
  *pFont = f;
  return false;
}

// The property that keeps a control's font as its template gave it: every
// text set later is fitted starting from it.
const char kTemplateFont[] = "pmTemplateFont";

QFont TemplateFontOf(const QWidget* wid) {
  QVariant v = wid->property(kTemplateFont);
  return v.isValid() ? v.value<QFont>() : wid->font();
}

// The width a one-line entry field shows its text in.
int EntryTextWidth(QLineEdit* e) {
  QStyleOptionFrame opt;
  opt.initFrom(e);
  opt.lineWidth =
      e->hasFrame() ? e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, e) : 0;
  QRect r = e->style()->subElementRect(QStyle::SE_LineEditContents, &opt, e);
  return r.width() - 4;  // the field's own margin on either side
}

// A read-only entry field: a text it cannot hold even drawn smaller is shown
// cut with "…" while the field has no focus (with the focus it scrolls as
// ever, and selects and copies the whole text), and whole in its tooltip.
class FittingEntry : public QLineEdit {
 public:
  explicit FittingEntry(QWidget* parent) : QLineEdit(parent) {}
  // Draws the text as large as the field holds it, cut where it must be.
  void Fit() {
    QFont f;
    bool whole = FitFont(TemplateFontOf(this), text(), EntryTextWidth(this), height(), false, &f);
    if (f != font()) setFont(f);
    cut_ = whole ? QString()
                 : QFontMetrics(f).elidedText(text(), Qt::ElideRight, EntryTextWidth(this));
    setToolTip(whole ? QString() : text());
    update();
  }

 protected:
  void paintEvent(QPaintEvent* e) override {
    if (cut_.isEmpty() || hasFocus()) {
      QLineEdit::paintEvent(e);
      return;
    }
    QPainter p(this);
    QStyleOptionFrame opt;
    initStyleOption(&opt);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &opt, &p, this);
    QRect r =
        style()->subElementRect(QStyle::SE_LineEditContents, &opt, this).adjusted(2, 0, -2, 0);
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    p.drawText(r, Qt::AlignVCenter | (alignment() & Qt::AlignHorizontal_Mask), cut_);
  }
  void resizeEvent(QResizeEvent* e) override {
    QLineEdit::resizeEvent(e);
    if (isReadOnly()) Fit();
  }

 private:
  QString cut_;  // the text as shown without the focus; empty: shown whole
};

// A static text set at run time: whole, drawn smaller where it must be, else
// cut with "…" and whole in its tooltip.
void FitStaticText(QLabel* l, const QString& text) {
  const bool fWrap = l->wordWrap();
  QFont f;
  bool whole = FitFont(TemplateFontOf(l), text, l->contentsRect().width(),
                       l->contentsRect().height(), fWrap, &f);
  if (f != l->font()) l->setFont(f);
  l->setText(whole || fWrap
                 ? text
                 : QFontMetrics(f).elidedText(text, Qt::ElideRight, l->contentsRect().width()));
  l->setToolTip(whole ? QString() : text);
}

// A list box shows no horizontal scroll bar: its lines are drawn smaller,
// all alike, until the longest fits, and one that fits even so is cut with
// "…" and whole in its tooltip. Called for each line added; the font only
// ever shrinks, so the lines are looked at again only a few times.
void FitListLine(QListWidget* list, QListWidgetItem* added) {
  const int cx = list->width() - 2 * list->frameWidth() -
                 list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list) - 8;
  auto tip = [cx](QListWidgetItem* it, const QFontMetrics& fm) {
    it->setToolTip(fm.horizontalAdvance(it->text()) > cx ? it->text() : QString());
  };
  QFont f = list->font();
  if (QFontMetrics(f).horizontalAdvance(added->text()) > cx) {
    QFont fitted;
    FitFont(TemplateFontOf(list), added->text(), cx, 0, false, &fitted);
    if (fitted != f) {
      list->setFont(fitted);
      f = fitted;
      QFontMetrics fm(f);
      for (int i = 0; i < list->count(); i++) tip(list->item(i), fm);
      return;
    }
  }
  tip(added, QFontMetrics(f));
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
