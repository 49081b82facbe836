// pm_fit.cc: how a text fits its control (text/pm_fit.h): an entry field's
// byte limit, and texts drawn smaller, or cut with "…" and whole in the
// tooltip, where they do not fit.

#include "platform/text/pm_fit.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QVariant>

#include "platform/text/pm_text.h"

namespace pm {

// An entry field's limit (EM_SETTEXTLIMIT) is in bytes of UTF-8, what the
// program's buffer for the text holds; Qt's own limit counts characters, so
// the field keeps the byte limit beside it.
namespace {
const char kByteLimit[] = "pmByteLimit";
}  // namespace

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

void FittingEntry::Fit() {
  QFont f;
  bool whole = FitFont(TemplateFontOf(this), text(), EntryTextWidth(this), height(), false, &f);
  if (f != font()) setFont(f);
  cut_ = whole ? QString()
               : QFontMetrics(f).elidedText(text(), Qt::ElideRight, EntryTextWidth(this));
  setToolTip(whole ? QString() : text());
  update();
}

void FittingEntry::paintEvent(QPaintEvent* e) {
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

void FittingEntry::resizeEvent(QResizeEvent* e) {
  QLineEdit::resizeEvent(e);
  if (isReadOnly()) Fit();
}

}  // namespace pm
