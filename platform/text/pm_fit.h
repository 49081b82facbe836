// pm_fit.h: how a text fits its control, the text room's part that knows Qt
// widgets: an entry field's limit counts bytes (cut where a character ends),
// and a text drawn smaller where it must be, else cut with "…" and whole in
// its tooltip (read-only entry fields, static texts, list lines). Owner
// thread of the widget. Only the .cc files of platform/ include it.
#pragma once

#include <QFont>
#include <QLineEdit>
#include <QString>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QPaintEvent;
class QResizeEvent;
class QWidget;

namespace pm {

// Keeps the field's text within its byte limit (SetByteLimit), cut where a
// character ends. What stands before the cursor gives way (what was just
// typed or pasted, or the end of a text that was set), as Qt's own limit
// does. True when the text had to change.
bool FitByteLimit(QLineEdit* e);
// An entry field's limit (EM_SETTEXTLIMIT) is in bytes of UTF-8, what the
// program's buffer for the text holds; Qt's own limit counts characters, so
// the field keeps the byte limit beside it.
void SetByteLimit(QLineEdit* e, int cbLimit);

// The font a text is drawn in to fit a width (and, word-wrapped, a height):
// the control's own font when the text fits it, else the largest size at
// which it fits, narrowed by at most 30 %, down to 6 points. False, with the
// smallest of these in *pFont, when it fits none of them.
bool FitFont(const QFont& base, const QString& text, int cx, int cy, bool fWrap, QFont* pFont);
// The property that keeps a control's font as its template gave it: every
// text set later is fitted starting from it.
extern const char kTemplateFont[];
QFont TemplateFontOf(const QWidget* wid);
// The width a one-line entry field shows its text in.
int EntryTextWidth(QLineEdit* e);

// A read-only entry field: a text it cannot hold even drawn smaller is shown
// cut with "…" while the field has no focus (with the focus it scrolls as
// ever, and selects and copies the whole text), and whole in its tooltip.
class FittingEntry : public QLineEdit {
 public:
  explicit FittingEntry(QWidget* parent) : QLineEdit(parent) {}
  // Draws the text as large as the field holds it, cut where it must be.
  void Fit();

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  QString cut_;  // the text as shown without the focus; empty: shown whole
};

// A static text set at run time: whole, drawn smaller where it must be, else
// cut with "…" and whole in its tooltip.
void FitStaticText(QLabel* l, const QString& text);
// A list box shows no horizontal scroll bar: its lines are drawn smaller,
// all alike, until the longest fits, and one that fits even so is cut with
// "…" and whole in its tooltip. Called for each line added; the font only
// ever shrinks, so the lines are looked at again only a few times.
void FitListLine(QListWidget* list, QListWidgetItem* added);

}  // namespace pm
