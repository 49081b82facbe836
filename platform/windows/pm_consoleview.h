// pm_consoleview.h: the read-only multi-line field without word wrap, as a
// terminal shows its output: it keeps the last few MiB of text as lines and
// paints only the lines that are in view, so text that arrives in floods, or
// while nobody looks, costs a copy and no layout. Read-only, but with a caret
// the keys move; selection with the mouse or Shift and the keys, Ctrl+C,
// Ctrl+A and a context menu copy from it. Platform layer only; the
// widget lives on the main thread.
#pragma once

#include <QAbstractScrollArea>
#include <QKeyEvent>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

namespace pm {

class ConsoleView : public QAbstractScrollArea {
 public:
  // keep: about how many bytes of text the view keeps (the oldest lines go).
  explicit ConsoleView(QWidget* parent, size_t keep);

  // Appends raw bytes: UTF-8, a line end is CR LF, LF or CR alone (also when
  // CR and LF come in two pieces); a NUL shows as a blank.
  void Append(const char* pch, size_t cb);
  void SetText(const QString& text);
  // The kept text, a line end as "\n"; a byte that is no UTF-8 shows as U+FFFD.
  QString Text() const;
  // Characters kept.
  qsizetype TextLength() const;
  void ScrollToStart();
  // Selects from anchor to cursor, in characters from the start of the text.
  void Select(qsizetype anchor, qsizetype cursor);
  QString SelectedText() const;
  // The selection in characters from the start of the text, *pFrom <= *pTo
  // (equal when nothing is selected).
  void SelectionRange(qsizetype* pFrom, qsizetype* pTo) const;
  // The caret, in characters from the start of the text: the arrows,
  // Home/End, Ctrl+Home/End and Page Up/Down move it, with Shift they select.
  qsizetype CursorOffset() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void showEvent(QShowEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseDoubleClickEvent(QMouseEvent*) override;
  void keyPressEvent(QKeyEvent*) override;
  void contextMenuEvent(QContextMenuEvent*) override;
  void changeEvent(QEvent*) override;

 private:
  struct Line {
    uint64_t start;  // offset of its first byte since the first byte ever kept
    uint32_t cols;   // characters (UTF-8 lead bytes and bad bytes)
  };
  // A place in the text: a line (counted since the first line ever kept) and a column.
  struct Place {
    uint64_t line = 0;
    uint32_t col = 0;
    bool operator<(const Place& o) const {
      return line < o.line || (line == o.line && col < o.col);
    }
    bool operator==(const Place& o) const { return line == o.line && col == o.col; }
  };

  void AppendNormalized(const char* pch, size_t cb);
  bool MoveCursor(QKeyEvent* e);  // a key that moves the caret: moved, true
  Place LastPlace() const;        // the end of the text
  void Trim();
  void UpdateScrollBars();
  size_t LineBegin(size_t i) const;  // index into text_
  size_t LineEnd(size_t i) const;    // without its line end
  size_t ByteOfColumn(size_t i, uint32_t col) const;
  Place PlaceAt(const QPoint& pos) const;
  Place PlaceOfOffset(qsizetype chars) const;
  qsizetype OffsetOfPlace(Place p) const;
  QString TextBetween(Place from, Place to) const;
  int CharWidth() const;
  int LineHeight() const;

  size_t keep_;
  std::string text_;        // the kept bytes, lines ended by '\n'
  uint64_t base_ = 0;       // offset of text_[0] since the first byte ever kept
  std::deque<Line> lines_;  // never empty: the last one is being written
  uint64_t firstLine_ = 0;  // number of lines_[0] since the first line ever kept
  uint32_t maxCols_ = 0;
  bool lastWasCR_ = false;
  Place anchor_, cursor_;  // the selection; empty when equal
  bool selecting_ = false;
  bool stale_ = false;         // text came while hidden; the scroll bars lag
  bool followOnShow_ = false;  // it was scrolled to the end then
};

}  // namespace pm
