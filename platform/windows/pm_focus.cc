// pm_focus.cc: what a keyboard user meets: which controls take the focus
// (only those in sight, in the templates' order), the ring that shows where
// the focus is, and Ctrl+C in a control with a selection. Main thread only,
// like the widgets.

#include <QApplication>
#include <QClipboard>
#include <QFocusFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProxyStyle>
#include <QTabBar>

#include "platform/windows/pm_consoleview.h"
#include "platform/windows/pm_windows_internal.h"

namespace pm {

namespace {

// ---- Focus in sight -------------------------------------------------------

// Whether w takes the focus by Tab in the window top.
bool TakesTabFocus(QWidget* top, QWidget* w) {
  return w->window() == top && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() &&
         w->isEnabled() && w->isVisibleTo(top) && InSight(w);
}

// ---- The focus ring ---------------------------------------------------------

// Two pixels of black outside two of the focus colour of the buttons
// (yellow): on the light green, next to the dark green buttons and on the
// black Console alike one of them stands out clearly.
const int kRingOuter = 2, kRingInner = 2, kRing = kRingOuter + kRingInner;

// The ring lies over the window, outside its control, and no mask cuts it.
class RingStyle : public QProxyStyle {
 public:
  int pixelMetric(PixelMetric m, const QStyleOption* opt, const QWidget* w) const override {
    if (m == PM_FocusFrameHMargin || m == PM_FocusFrameVMargin) return kRing;
    return QProxyStyle::pixelMetric(m, opt, w);
  }
  int styleHint(StyleHint h, const QStyleOption* opt, const QWidget* w,
                QStyleHintReturn* ret) const override {
    if (h == SH_FocusFrame_AboveWidget) return 1;
    if (h == SH_FocusFrame_Mask) return 0;
    return QProxyStyle::styleHint(h, opt, w, ret);
  }
};

class FocusRing : public QFocusFrame {
 public:
  FocusRing() {
    static RingStyle* style = new RingStyle;
    setStyle(style);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QWidget* w = widget();
    if (!w || !parentWidget()) return;
    // The control's rectangle here; of a tab bar, its current tab's.
    QPoint at = w->mapTo(parentWidget(), QPoint(0, 0)) - pos();
    QRect r(at, w->size());
    if (auto* tabs = qobject_cast<QTabBar*>(w); tabs && tabs->currentIndex() >= 0)
      r = tabs->tabRect(tabs->currentIndex()).translated(at);
    // The pages, the notebook and the dialogs around it clip it as they clip
    // their controls (not the box of a combo box or a spin button).
    QRegion clip(rect());
    for (QWidget* a = w->parentWidget(); a && a != parentWidget(); a = a->parentWidget()) {
      WindowRec* rec = FindWindow(HwndOfWidget(a));
      if (rec && (rec->kind == K_DIALOG || rec->kind == K_NOTEBOOK || rec->kind == K_CLIENT))
        clip &= QRect(a->mapTo(parentWidget(), QPoint(0, 0)) - pos(), a->size());
    }
    ULONG rgbInner = PMRGB(255, 255, 255);
    for (QWidget* c = w; c; c = c->parentWidget()) {
      if (HWND h = HwndOfWidget(c)) {
        QueryPresColor(h, PP_FOCUSBORDERCOLOR, &rgbInner);
        break;
      }
    }
    // Round the part of the control in sight; inside its edge where its page
    // would cut the ring off (the Console, a tab at the notebook's edge).
    r &= clip.boundingRect();
    QRect outer = r.adjusted(-kRing, -kRing, kRing, kRing);
    if (!(QRegion(outer) - clip).isEmpty()) outer = r;
    QRect mid = outer.adjusted(kRingOuter, kRingOuter, -kRingOuter, -kRingOuter);
    QRect inner = mid.adjusted(kRingInner, kRingInner, -kRingInner, -kRingInner);
    QPainter p(this);
    p.setClipRegion(clip);
    for (const QRect& q : QRegion(outer) - QRegion(mid))
      p.fillRect(q, ColorFromRgb(PmRgbFromIndex(CLR_NEUTRAL)));
    for (const QRect& q : QRegion(mid) - QRegion(inner)) p.fillRect(q, ColorFromRgb(rgbInner));
  }
};

QPointer<FocusRing> g_ring;

// The ring follows the focus over the controls of the program's windows.
void FollowFocus(QWidget*, QWidget* now) {
  bool fOurs =
      now && !now->isWindow() && HwndOfWidget(now->window()) && !qobject_cast<QMenuBar*>(now);
  if (!fOurs) {
    if (g_ring) g_ring->setWidget(nullptr);
    return;
  }
  if (!g_ring) g_ring = new FocusRing;
  g_ring->setWidget(now);
  g_ring->update();
}

}  // namespace

void InstallFocusRing() { QObject::connect(qApp, &QApplication::focusChanged, FollowFocus); }

void RefreshFocusRing() {
  if (g_ring) g_ring->update();
}

bool CopyFromFocus(QWidget* w, QKeyEvent* e) {
  if (!e->matches(QKeySequence::Copy)) return false;
  QString text;
  if (auto* le = qobject_cast<QLineEdit*>(w)) {
    if (le->echoMode() == QLineEdit::Normal) text = le->selectedText();
  } else if (auto* cv = dynamic_cast<ConsoleView*>(w)) {
    text = cv->SelectedText();
  } else if (auto* te = qobject_cast<QPlainTextEdit*>(w)) {
    text = te->textCursor().selectedText().replace(QChar::ParagraphSeparator, '\n');
  } else if (auto* l = qobject_cast<QLabel*>(w)) {
    text = l->selectedText();
  } else if (qobject_cast<QTabBar*>(w) && w->parentWidget()) {
    // On a tab, the selection of the Console on the page shown.
    for (ConsoleView* v : w->parentWidget()->findChildren<ConsoleView*>())
      if (v->isVisibleTo(w->window()) && !v->SelectedText().isEmpty()) text = v->SelectedText();
  }
  if (text.isEmpty()) return false;
  QApplication::clipboard()->setText(text);
  return true;
}

bool InSight(QWidget* w) {
  QRect r = w->rect();
  if (auto* tabs = qobject_cast<QTabBar*>(w); tabs && tabs->currentIndex() >= 0)
    r = tabs->tabRect(tabs->currentIndex());
  QWidget* top = w->window();
  QPoint middle = w->mapTo(top, r.center());
  for (QWidget* a = w->parentWidget(); a && a != top; a = a->parentWidget())
    if (!QRect(a->mapTo(top, QPoint(0, 0)), a->size()).contains(middle)) return false;
  return top->rect().contains(middle);
}

QWidget* FocusInSight(QWidget* top, QWidget* from, bool fNext) {
  // The focus chain runs in the order the widgets were made: the templates'.
  QWidget* start = from ? from : top;
  QWidget* w = start;
  for (;;) {
    w = fNext ? w->nextInFocusChain() : w->previousInFocusChain();
    if (!w || w == start) return nullptr;
    if (TakesTabFocus(top, w)) return w;
  }
}

QWidget* KeptFocusInSight(QWidget* w) {
  QWidget* kept = w->focusWidget();
  if (!kept || kept == w || !w->isAncestorOf(kept)) return nullptr;
  return TakesTabFocus(kept->window(), kept) ? kept : nullptr;
}

bool MoveFocusInSight(QWidget* top, bool fNext) {
  QWidget* w = FocusInSight(top, top->focusWidget(), fNext);
  if (!w) return false;
  w->setFocus(fNext ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

}  // namespace pm
