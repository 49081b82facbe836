// pm_consoleview.cc: the console view (pm_consoleview.h).

#include "platform/windows/pm_consoleview.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

namespace pm {

namespace {

// Keeps the newest part of a growing UTF-8 text and shows it read-only, with a selection, a caret
// and scroll bars. Appended bytes go through AppendNormalized, which extends text_ and lines_,
// then Trim, which drops the oldest, then UpdateScrollBars. Line starts and line numbers are
// absolute, counted since the last SetText; base_ and firstLine_ belong to the first kept byte and
// line, so a trim need not shift the lines and places that remain. Places count columns by the
// lead bytes of UTF-8, while offsets given to callers count the UTF-16 units of a QString.
bool IsLead(unsigned char b) { return (b & 0xC0) != 0x80; }

// Continuation bytes add nothing, so a character split between two appends still counts once:
// "\xc3" adds 1, the "\xbc" that follows adds 0.
uint32_t CountCols(const char* p, size_t cb) {
  uint32_t n = 0;
  for (size_t i = 0; i < cb; i++) n += IsLead((unsigned char)p[i]);
  return n;
}

}  // namespace

ConsoleView::ConsoleView(QWidget* parent, size_t keep) : QAbstractScrollArea(parent), keep_(keep) {
  // lines_ is never empty: an empty text is one line of no columns. AppendNormalized and LastPlace
  // take lines_.back() without a test.
  lines_.push_back({0, 0});
  viewport()->setCursor(Qt::IBeamCursor);
  // paintEvent draws only selection, text and caret, so the viewport has to clear itself to the
  // Base colour first.
  viewport()->setAutoFillBackground(true);
  viewport()->setBackgroundRole(QPalette::Base);
  setFocusPolicy(Qt::StrongFocus);
  verticalScrollBar()->setSingleStep(1);
}

int ConsoleView::CharWidth() const {
  return std::max(1, fontMetrics().horizontalAdvance(QChar('0')));
}

int ConsoleView::LineHeight() const { return std::max(1, fontMetrics().height()); }

// An index into text_, which changes with every trim; lines_[i].start itself does not.
size_t ConsoleView::LineBegin(size_t i) const { return (size_t)(lines_[i].start - base_); }

// The index of the line's '\n', one byte before the next line begins; the last line has none and
// ends with the text.
size_t ConsoleView::LineEnd(size_t i) const {
  return i + 1 < lines_.size() ? (size_t)(lines_[i + 1].start - base_) - 1 : text_.size();
}

// A column at or past the line's end gives LineEnd, so a place beyond the text of its line is
// still a valid cut. For "a\xc3\xbcz" column 2 gives byte 3, past both bytes of the second
// character.
size_t ConsoleView::ByteOfColumn(size_t i, uint32_t col) const {
  size_t b = LineBegin(i), e = LineEnd(i);
  if (col >= lines_[i].cols) return e;
  // Steps over col characters: col lead bytes and what follows each.
  uint32_t seen = 0;
  for (; b < e; b++) {
    if (IsLead((unsigned char)text_[b])) {
      if (seen == col) return b;
      seen++;
    }
  }
  return e;
}

// Turns CR LF, a lone CR and a lone LF into one '\n' each. lastWasCR_ outlives the call, so a CR
// that ends one append and an LF that begins the next still make a single line end.
void ConsoleView::AppendNormalized(const char* pch, size_t cb) {
  // Runs of ordinary bytes go in whole; line ends and NULs one by one.
  size_t from = 0;
  // An empty run must leave lastWasCR_ alone: between the CR and the LF of a pair flush is called
  // with nothing to add.
  auto flush = [&](size_t to) {
    if (to <= from) return;
    lastWasCR_ = false;
    text_.append(pch + from, to - from);
    Line& last = lines_.back();
    last.cols += CountCols(pch + from, to - from);
    maxCols_ = std::max(maxCols_, last.cols);
  };
  for (size_t i = 0; i < cb; i++) {
    char c = pch[i];
    if (c != '\n' && c != '\r' && c != '\0') continue;
    flush(i);
    from = i + 1;
    // A NUL becomes a blank that takes a column of its own.
    if (c == '\0') {
      text_ += ' ';
      Line& last = lines_.back();
      maxCols_ = std::max(maxCols_, ++last.cols);
      lastWasCR_ = false;
      continue;
    }
    // Read before lastWasCR_ is set anew for this byte; "\r\r\n" thus gives two line ends, the LF
    // alone being skipped.
    bool fSkip = c == '\n' && lastWasCR_;
    lastWasCR_ = c == '\r';
    if (fSkip) continue;
    text_ += '\n';
    // Taken after the '\n' is in, so the new line starts behind it, as LineEnd relies on.
    lines_.push_back({base_ + text_.size(), 0});
  }
  flush(cb);
}

void ConsoleView::Trim() {
  // An eighth of slack keeps the erasing and recounting below from running at every append: with
  // keep_ 800 nothing happens up to 900 bytes, then the text goes back to 800 or less.
  if (text_.size() <= keep_ + keep_ / 8) return;
  // The first line that begins within the last keep_ bytes; a single line
  // longer than that is cut at a character.
  uint64_t cut = base_ + text_.size() - keep_;
  size_t i = 0;
  while (i + 1 < lines_.size() && lines_[i + 1].start <= cut) i++;
  // A line that straddles the cut goes whole. With keep_ 8 and "aaaa\nbbbb\ncc" (12 bytes) the cut
  // is at 4, inside the first line, so it moves to 5 and "bbbb\ncc" stays.
  if (lines_[i].start < cut) {
    if (i + 1 < lines_.size()) {
      i++;
      cut = lines_[i].start;
    } else {
      while (cut - base_ < text_.size() && !IsLead((unsigned char)text_[cut - base_])) cut++;
    }
  } else {
    cut = lines_[i].start;
  }
  lines_.erase(lines_.begin(), lines_.begin() + (long)i);
  firstLine_ += i;
  size_t n = (size_t)(cut - base_);
  text_.erase(0, n);
  base_ = cut;
  // Only a line cut in its middle begins before base_; its start and its columns are brought in
  // step with what is left of it.
  if (lines_[0].start < base_) {
    lines_[0].start = base_;
    lines_[0].cols = CountCols(text_.data(), LineEnd(0));
  }
  // The widest line may be among those dropped, so the maximum is taken afresh.
  maxCols_ = 0;
  for (const Line& l : lines_) maxCols_ = std::max(maxCols_, l.cols);
  // Keeps both places on kept lines, since other methods subtract firstLine_ from them unsigned. A
  // selection that lay wholly in dropped lines becomes empty.
  if (anchor_.line < firstLine_) anchor_ = {firstLine_, 0};
  if (cursor_.line < firstLine_) cursor_ = {firstLine_, 0};
}

void ConsoleView::UpdateScrollBars() {
  int rows = std::max(1, viewport()->height() / LineHeight());
  QScrollBar* vb = verticalScrollBar();
  int maxV =
      (int)std::min<size_t>(lines_.size() > (size_t)rows ? lines_.size() - rows : 0, INT32_MAX);
  vb->setRange(0, maxV);
  vb->setPageStep(rows);
  QScrollBar* hb = horizontalScrollBar();
  // The vertical bar counts lines, this one pixels. The 4 spare pixels hold paintEvent's left
  // margin of 2 and the caret's width of 2: at 8 pixels a character, 100 columns need 804.
  int64_t width = (int64_t)maxCols_ * CharWidth() + 4;
  hb->setRange(
      0, (int)std::min<int64_t>(std::max<int64_t>(0, width - viewport()->width()), INT32_MAX));
  hb->setPageStep(viewport()->width());
  hb->setSingleStep(CharWidth());
}

void ConsoleView::Append(const char* pch, size_t cb) {
  if (!cb) return;
  QScrollBar* vb = verticalScrollBar();
  // followOnShow_ is taken at the first hidden append only; from then on the bar's range lags
  // behind the text.
  if (!isVisible()) {
    // Nobody sees it: the scroll bars are brought up to date when it shows.
    if (!stale_) followOnShow_ = vb->value() >= vb->maximum() - 2;
    stale_ = true;
    AppendNormalized(pch, cb);
    Trim();
    return;
  }
  // Asked before the text grows, while the range still fits the old text. A view within 2 lines of
  // the end follows; one scrolled further back is not pulled down.
  bool follow = vb->value() >= vb->maximum() - 2;
  AppendNormalized(pch, cb);
  Trim();
  UpdateScrollBars();
  if (follow) vb->setValue(vb->maximum());
  viewport()->update();
}

void ConsoleView::SetText(const QString& text) {
  text_.clear();
  base_ = 0;
  lines_.clear();
  lines_.push_back({0, 0});
  firstLine_ = 0;
  maxCols_ = 0;
  lastWasCR_ = false;
  anchor_ = cursor_ = Place();
  QByteArray b = text.toUtf8();
  AppendNormalized(b.constData(), (size_t)b.size());
  Trim();
  UpdateScrollBars();
  viewport()->update();
}

QString ConsoleView::Text() const {
  return QString::fromUtf8(text_.data(), (qsizetype)text_.size());
}

// Converts the whole kept text, as bytes and UTF-16 units differ in number.
qsizetype ConsoleView::TextLength() const { return Text().size(); }

void ConsoleView::ScrollToStart() {
  verticalScrollBar()->setValue(0);
  horizontalScrollBar()->setValue(0);
}

ConsoleView::Place ConsoleView::PlaceOfOffset(qsizetype chars) const {
  // Characters as the kept text counts them: each line's characters and its line end.
  Place p{firstLine_, 0};
  for (size_t i = 0; i < lines_.size(); i++) {
    QString line =
        QString::fromUtf8(text_.data() + LineBegin(i), (qsizetype)(LineEnd(i) - LineBegin(i)));
    if (chars <= line.size() || i + 1 == lines_.size()) {
      qsizetype n = std::min(chars, line.size());
      return {firstLine_ + i,
              CountCols(line.left(n).toUtf8().constData(), (size_t)line.left(n).toUtf8().size())};
    }
    chars -= line.size() + 1;
  }
  return p;
}

void ConsoleView::Select(qsizetype anchor, qsizetype cursor) {
  anchor_ = PlaceOfOffset(std::max<qsizetype>(0, anchor));
  cursor_ = PlaceOfOffset(std::max<qsizetype>(0, cursor));
  viewport()->update();
}

QString ConsoleView::TextBetween(Place from, Place to) const {
  // The caret may stand before the anchor, so the two are put in order first.
  if (to < from) std::swap(from, to);
  if (from == to) return QString();
  size_t i = (size_t)(from.line - firstLine_), j = (size_t)(to.line - firstLine_);
  if (j >= lines_.size()) return QString();
  size_t b = ByteOfColumn(i, from.col), e = ByteOfColumn(j, to.col);
  return QString::fromUtf8(text_.data() + b, (qsizetype)(e - b));
}

QString ConsoleView::SelectedText() const { return TextBetween(anchor_, cursor_); }

// Decodes every line before the place, so the cost grows with the text above it.
qsizetype ConsoleView::OffsetOfPlace(Place p) const {
  // Characters as the kept text counts them: each line's characters and its line end.
  qsizetype chars = 0;
  size_t last = std::min<size_t>((size_t)(p.line - firstLine_), lines_.size() - 1);
  for (size_t i = 0; i < last; i++)
    chars += QString::fromUtf8(text_.data() + LineBegin(i), (qsizetype)(LineEnd(i) - LineBegin(i)))
                 .size() +
             1;
  size_t b = LineBegin(last);
  return chars +
         QString::fromUtf8(text_.data() + b, (qsizetype)(ByteOfColumn(last, p.col) - b)).size();
}

void ConsoleView::SelectionRange(qsizetype* pFrom, qsizetype* pTo) const {
  *pFrom = OffsetOfPlace(std::min(anchor_, cursor_));
  *pTo = OffsetOfPlace(std::max(anchor_, cursor_));
}

// Finds the nearest gap between characters, not the character hit: at 8 pixels a character,
// unscrolled, x 15 less the margin of 2 is 13, and (13 + 4) / 8 gives column 2. A point below the
// text takes the last line.
ConsoleView::Place ConsoleView::PlaceAt(const QPoint& pos) const {
  int64_t row = (int64_t)verticalScrollBar()->value() + std::max(0, pos.y()) / LineHeight();
  size_t i = (size_t)std::min<int64_t>(row, (int64_t)lines_.size() - 1);
  int64_t x = (int64_t)horizontalScrollBar()->value() + std::max(0, pos.x()) - 2;
  uint32_t col =
      (uint32_t)std::clamp<int64_t>((x + CharWidth() / 2) / CharWidth(), 0, lines_[i].cols);
  return {firstLine_ + i, col};
}

void ConsoleView::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  int cw = CharWidth(), lh = LineHeight();
  int ascent = fontMetrics().ascent();
  int hx = horizontalScrollBar()->value();
  // Drawing starts at the first column in sight, moved left by the part of it scrolled away: at 8
  // pixels a character and a scroll of 20, firstCol is 2 and x0 is -2.
  uint32_t firstCol = (uint32_t)(hx / cw);
  int x0 = 2 - (hx % cw);
  // Two columns more than fit whole, for those cut by the left and right edges.
  uint32_t cols = (uint32_t)(viewport()->width() / cw + 2);
  size_t first = (size_t)verticalScrollBar()->value();
  int rows = viewport()->height() / lh + 1;
  Place selFrom = std::min(anchor_, cursor_), selTo = std::max(anchor_, cursor_);
  bool hasSel = !(selFrom == selTo);
  const QPalette& pal = palette();
  for (int r = 0; r < rows && first + r < lines_.size(); r++) {
    size_t i = first + r;
    uint32_t lineCols = lines_[i].cols;
    // With a selection the line goes on, as its highlighted line end may be in sight though its
    // text is not.
    if (firstCol >= lineCols && !hasSel) continue;
    int y = r * lh;
    uint64_t lineNo = firstLine_ + i;
    // The selected columns of this line, a line end shown as one more.
    uint32_t s0 = 0, s1 = 0;
    if (hasSel && lineNo >= selFrom.line && lineNo <= selTo.line) {
      s0 = lineNo == selFrom.line ? selFrom.col : 0;
      s1 = lineNo == selTo.line ? selTo.col : lineCols + 1;
    }
    if (s1 > s0) {
      // Signed, as a selection can begin left of firstCol; the painter clips what lies outside.
      int xa = x0 + ((int)s0 - (int)firstCol) * cw, xb = x0 + ((int)s1 - (int)firstCol) * cw;
      painter.fillRect(QRect(xa, y, xb - xa, lh), pal.brush(QPalette::Highlight));
    }
    if (firstCol >= lineCols) continue;
    size_t b = ByteOfColumn(i, firstCol);
    size_t e = std::min(LineEnd(i), ByteOfColumn(i, firstCol + cols));
    QString s = QString::fromUtf8(text_.data() + b, (qsizetype)(e - b));
    // Up to three runs: before, inside and after the selection.
    uint32_t cut0 = std::clamp(s0, firstCol, firstCol + (uint32_t)s.size());
    // Held at or after cut0, so the runs never overlap. Without a selection here both cuts equal
    // firstCol and the third run draws the whole line.
    uint32_t cut1 = std::clamp(s1, cut0, firstCol + (uint32_t)s.size());
    auto run = [&](uint32_t c0, uint32_t c1, QPalette::ColorRole role) {
      if (c1 <= c0) return;
      painter.setPen(pal.color(role));
      painter.drawText(x0 + (int)(c0 - firstCol) * cw, y + ascent,
                       s.mid((qsizetype)(c0 - firstCol), (qsizetype)(c1 - c0)));
    };
    run(firstCol, cut0, QPalette::Text);
    run(cut0, cut1, QPalette::HighlightedText);
    run(cut1, firstCol + (uint32_t)s.size(), QPalette::Text);
  }
  // The caret, while the keyboard is here.
  if (hasFocus() && cursor_.line >= firstLine_ + first) {
    // The test above keeps this unsigned difference from wrapping when the caret is above the
    // view.
    int64_t r = (int64_t)(cursor_.line - firstLine_ - first);
    if (r < rows)
      painter.fillRect(QRect(x0 + ((int)cursor_.col - (int)firstCol) * cw, (int)r * lh, 2, lh),
                       pal.color(QPalette::Text));
  }
}

void ConsoleView::showEvent(QShowEvent* e) {
  QAbstractScrollArea::showEvent(e);
  // Catches up on the scroll bars that Append left alone while the view was hidden.
  if (!stale_) return;
  stale_ = false;
  UpdateScrollBars();
  if (followOnShow_) verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void ConsoleView::resizeEvent(QResizeEvent* e) {
  QScrollBar* vb = verticalScrollBar();
  // Asked before the range changes. With 100 lines, shrinking from 20 rows to 10 moves the maximum
  // from 80 to 90, and a view at the end has to move along.
  bool follow = vb->value() >= vb->maximum() - 2;
  QAbstractScrollArea::resizeEvent(e);
  UpdateScrollBars();
  if (follow) vb->setValue(vb->maximum());
}

void ConsoleView::changeEvent(QEvent* e) {
  QAbstractScrollArea::changeEvent(e);
  // Both ranges derive from the font's character width and line height.
  if (e->type() == QEvent::FontChange) UpdateScrollBars();
}

void ConsoleView::mousePressEvent(QMouseEvent* e) {
  // Other buttons change nothing, so the selection is still there for the context menu.
  if (e->button() != Qt::LeftButton) return;
  setFocus(Qt::MouseFocusReason);
  cursor_ = PlaceAt(e->position().toPoint());
  // With Shift the anchor stays, and the selection stretches to the pointer.
  if (!(e->modifiers() & Qt::ShiftModifier)) anchor_ = cursor_;
  selecting_ = true;
  viewport()->update();
}

void ConsoleView::mouseMoveEvent(QMouseEvent* e) {
  if (!selecting_ || !(e->buttons() & Qt::LeftButton)) return;
  cursor_ = PlaceAt(e->position().toPoint());
  viewport()->update();
}

void ConsoleView::mouseDoubleClickEvent(QMouseEvent* e) {
  // A word: the run of non-blank characters under the pointer.
  Place p = PlaceAt(e->position().toPoint());
  size_t i = (size_t)(p.line - firstLine_);
  QString line =
      QString::fromUtf8(text_.data() + LineBegin(i), (qsizetype)(LineEnd(i) - LineBegin(i)));
  // Both ends start at the pointer and move apart to the next blanks: column 5 of "foo bar" gives
  // 4 to 7. Between two blanks nothing is selected.
  qsizetype a = std::min<qsizetype>(p.col, line.size()), b = a;
  while (a > 0 && !line[a - 1].isSpace()) a--;
  while (b < line.size() && !line[b].isSpace()) b++;
  anchor_ = {p.line, (uint32_t)a};
  cursor_ = {p.line, (uint32_t)b};
  viewport()->update();
}

ConsoleView::Place ConsoleView::LastPlace() const {
  return {firstLine_ + lines_.size() - 1, lines_.back().cols};
}

qsizetype ConsoleView::CursorOffset() const { return OffsetOfPlace(cursor_); }

// Returns false for a key that moves nothing, which keyPressEvent then hands on to the base class.
bool ConsoleView::MoveCursor(QKeyEvent* e) {
  // The key's move, and whether Shift (the selecting key) goes with it.
  struct Move {
    QKeySequence::StandardKey move, select;
    int kind;
  };
  enum { kLeft, kRight, kUp, kDown, kHome, kEnd, kTop, kBottom, kPageUp, kPageDown };
  static const Move moves[] = {
      {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar, kLeft},
      {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar, kRight},
      {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine, kUp},
      {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, kDown},
      {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine, kHome},
      {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, kEnd},
      {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument, kTop},
      {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument, kBottom},
      {QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage, kPageUp},
      {QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage, kPageDown},
  };
  const Move* m = nullptr;
  bool fSelect = false;
  for (const Move& c : moves) {
    if (e->matches(c.move) || e->matches(c.select)) {
      m = &c;
      fSelect = e->matches(c.select);
      break;
    }
  }
  if (!m) return false;
  const uint64_t last = firstLine_ + lines_.size() - 1;
  const uint64_t rows = (uint64_t)std::max(1, viewport()->height() / LineHeight());
  auto cols = [this](uint64_t line) { return lines_[(size_t)(line - firstLine_)].cols; };
  Place p = cursor_;
  switch (m->kind) {
    case kLeft:
      if (p.col > 0)
        p.col--;
      else if (p.line > firstLine_)
        p = {p.line - 1, cols(p.line - 1)};
      break;
    case kRight:
      if (p.col < cols(p.line))
        p.col++;
      else if (p.line < last)
        p = {p.line + 1, 0};
      break;
    case kUp:
    case kPageUp:
      // The step is capped before subtracting, so the unsigned line number cannot fall below
      // firstLine_.
      p.line -= std::min<uint64_t>(p.line - firstLine_, m->kind == kUp ? 1 : rows);
      // The column is not remembered: going from column 10 over a line of 3 characters leaves the
      // caret at 3 on longer lines too.
      p.col = std::min(p.col, cols(p.line));
      break;
    case kDown:
    case kPageDown:
      p.line += std::min<uint64_t>(last - p.line, m->kind == kDown ? 1 : rows);
      p.col = std::min(p.col, cols(p.line));
      break;
    case kHome:
      p.col = 0;
      break;
    case kEnd:
      p.col = cols(p.line);
      break;
    case kTop:
      p = {firstLine_, 0};
      break;
    case kBottom:
      p = LastPlace();
      break;
  }
  // Noted before the caret moves, since a plain move that drops a selection has to be told as
  // well.
  const bool fHadSelection = !(anchor_ == cursor_);
  cursor_ = p;
  if (!fSelect) anchor_ = cursor_;
  // The caret's line in view.
  QScrollBar* vb = verticalScrollBar();
  int64_t row = (int64_t)(cursor_.line - firstLine_);
  if (row < vb->value()) vb->setValue((int)row);
  if (row >= vb->value() + (int64_t)rows) vb->setValue((int)(row - (int64_t)rows + 1));
  QScrollBar* hb = horizontalScrollBar();
  int x = (int)cursor_.col * CharWidth();
  if (x < hb->value()) hb->setValue(x);
  // Leaves room for the margin and the caret, the same 4 pixels that UpdateScrollBars adds to the
  // width.
  if (x > hb->value() + viewport()->width() - 4) hb->setValue(x - viewport()->width() + 4);
  viewport()->update();
  // A screen reader reads the caret's line, or what is selected.
  QAccessibleTextCursorEvent moved(this, (int)CursorOffset());
  QAccessible::updateAccessibility(&moved);
  if (fSelect || fHadSelection) {
    qsizetype from, to;
    SelectionRange(&from, &to);
    QAccessibleTextSelectionEvent selected(this, (int)from, (int)to);
    QAccessible::updateAccessibility(&selected);
  }
  return true;
}

void ConsoleView::keyPressEvent(QKeyEvent* e) {
  if (e->matches(QKeySequence::Copy)) {
    QString s = SelectedText();
    // With nothing selected the clipboard keeps what it has.
    if (!s.isEmpty()) QApplication::clipboard()->setText(s);
    return;
  }
  if (e->matches(QKeySequence::SelectAll)) {
    anchor_ = {firstLine_, 0};
    cursor_ = LastPlace();
    viewport()->update();
    return;
  }
  if (MoveCursor(e)) return;
  QAbstractScrollArea::keyPressEvent(e);
}

void ConsoleView::contextMenuEvent(QContextMenuEvent* e) {
  QMenu menu(this);
  // Qt's own context for its text controls, so the entries take Qt's translations.
  QAction* copy = menu.addAction(QApplication::translate("QWidgetTextControl", "&Copy"));
  copy->setEnabled(!(anchor_ == cursor_));
  QAction* all = menu.addAction(QApplication::translate("QWidgetTextControl", "Select All"));
  // exec runs an event loop in which text may be appended and trimmed, so the places and the last
  // line are read only after it returns. A menu closed without a choice gives null and matches
  // neither entry.
  QAction* chosen = menu.exec(e->globalPos());
  if (chosen == copy) {
    QApplication::clipboard()->setText(SelectedText());
  } else if (chosen == all) {
    anchor_ = {firstLine_, 0};
    cursor_ = {firstLine_ + lines_.size() - 1, lines_.back().cols};
    viewport()->update();
  }
}

}  // namespace pm
