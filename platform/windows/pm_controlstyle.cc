// pm_controlstyle.cc: how the controls look (windows/pm_controlstyle.h):
// the templates' colours as palettes and a push button's style sheet, and the
// group box's etched frame.

#include "platform/windows/pm_controlstyle.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPushButton>

namespace pm {

namespace {

QString ColorCss(ULONG rgb) {
  return QString("rgb(%1,%2,%3)").arg((rgb >> 16) & 0xff).arg((rgb >> 8) & 0xff).arg(rgb & 0xff);
}

}  // namespace

void ApplyColors(QWidget* wid, ULONG kind, ULONG fg, ULONG bg) {
  QPalette pal = wid->palette();
  const bool fFill = bg && (kind == K_STATIC || kind == K_FRAMELINE);
  SetTemplateColors(&pal, fg, bg, fFill);
  if (fFill && !HighContrastDesktop()) wid->setAutoFillBackground(true);
  wid->setPalette(pal);
}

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

void GroupBox::paintEvent(QPaintEvent*) {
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

}  // namespace pm
