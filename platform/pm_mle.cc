// pm_mle.cc: the multi-line entry field, the program's console: text that
// other threads append with WinPostMleInsert (queued, then taken in by the
// owner in one piece), line ends of every kind, and a bound on what it keeps.

#include <QByteArrayView>
#include <QFont>
#include <QFrame>
#include <QPalette>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStringDecoder>
#include <QTextCursor>
#include <QTextDocument>

#include <string>

#include "platform/pm_internal.h"

namespace pm {

namespace {

const int kConsoleKeep = 4 * 1024 * 1024;  // characters a multi-line field keeps

struct MleExtra {
  std::string pending;       // g_mx: queued insertions from other threads
  bool flushPosted = false;  // g_mx
  QStringDecoder decoder{QStringDecoder::Utf8};
  bool lastWasCR = false;
};

void AppendToMle(QPlainTextEdit* edit, MleExtra* mx, const std::string& bytes) {
  QString s = mx->decoder(QByteArrayView(bytes.data(), (qsizetype)bytes.size()));
  // A line end is CR LF, LF or CR alone, also when CR and LF come in two pieces.
  QString out;
  out.reserve(s.size());
  for (QChar ch : s) {
    if (ch == '\n') {
      if (!mx->lastWasCR) out += '\n';
      mx->lastWasCR = false;
    } else if (ch == '\r') {
      out += '\n';
      mx->lastWasCR = true;
    } else {
      mx->lastWasCR = false;
      out += ch.unicode() ? ch : QChar(' ');
    }
  }
  if (out.isEmpty()) return;
  QScrollBar* sb = edit->verticalScrollBar();
  bool follow = sb->value() >= sb->maximum() - 2;
  QTextCursor cur(edit->document());
  cur.movePosition(QTextCursor::End);
  cur.insertText(out);
  int count = edit->document()->characterCount();
  if (count > kConsoleKeep + kConsoleKeep / 8) {
    QTextCursor trim(edit->document());
    trim.setPosition(0);
    trim.setPosition(count - kConsoleKeep, QTextCursor::KeepAnchor);
    trim.removeSelectedText();
  }
  if (follow) sb->setValue(sb->maximum());
}

}  // namespace

QWidget* CreateMleWidget(const DLGITEM& item, QWidget* parent) {
  auto* m = new QPlainTextEdit(parent);
  m->setReadOnly((item.flStyle & MLS_READONLY) != 0);
  m->setLineWrapMode((item.flStyle & MLS_WORDWRAP) ? QPlainTextEdit::WidgetWidth
                                                   : QPlainTextEdit::NoWrap);
  m->setVerticalScrollBarPolicy((item.flStyle & MLS_VSCROLL) ? Qt::ScrollBarAlwaysOn
                                                             : Qt::ScrollBarAlwaysOff);
  m->setHorizontalScrollBarPolicy((item.flStyle & MLS_HSCROLL) ? Qt::ScrollBarAsNeeded
                                                               : Qt::ScrollBarAlwaysOff);
  m->setFrameShape(QFrame::NoFrame);
  m->setPlainText(TextOf(item.pszText));
  m->setUndoRedoEnabled(false);
  return m;
}

void SetMleExtraLocked(WindowRec* w) { SetExtraLocked(w, new MleExtra); }

MRESULT MleProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  WindowRec* w = FindWindow(hwnd);
  if (!w) return nullptr;
  if (!w->widget) return GenericDefProc(hwnd, msg, mp1, mp2);
  auto* m = static_cast<QPlainTextEdit*>(w->widget);
  auto* mx = static_cast<MleExtra*>(w->extra);
  switch (msg) {
    case WM_PMFLUSHMLE: {
      std::string chunk;
      {
        std::lock_guard<std::mutex> lock(g_mx);
        chunk.swap(mx->pending);
        mx->flushPosted = false;
      }
      AppendToMle(m, mx, chunk);
      return nullptr;
    }
    case MLM_INSERT: {
      const char* psz = static_cast<const char*>(mp1);
      std::string s(psz ? psz : "");
      m->textCursor().insertText(mx->decoder(QByteArrayView(s.data(), (qsizetype)s.size())));
      return MRFROMLONG(s.size());
    }
    case MLM_SETFIRSTCHAR:
      m->verticalScrollBar()->setValue(0);
      m->horizontalScrollBar()->setValue(0);
      return MRFROMLONG(TRUE);
    case MLM_SETSEL: {
      QTextCursor c = m->textCursor();
      c.setPosition((int)LONGFROMMP(mp1));
      c.setPosition((int)LONGFROMMP(mp2), QTextCursor::KeepAnchor);
      m->setTextCursor(c);
      return MRFROMLONG(TRUE);
    }
    case MLM_QUERYTEXTLENGTH:
      return MRFROMLONG(m->document()->characterCount() - 1);
    case MLM_SETFONT: {
      auto* fa = static_cast<const FATTRS*>(mp1);
      QFont f = FontFromName(fa ? fa->szFacename : "Courier");
      f.setPointSize(9);
      m->setFont(f);
      return MRFROMLONG(TRUE);
    }
    case MLM_SETBACKCOLOR:
    case MLM_SETTEXTCOLOR: {
      QPalette pal = m->palette();
      QColor c = ColorFromRgb(PmRgbFromIndex((LONG)LONGFROMMP(mp1)));
      pal.setColor(msg == MLM_SETBACKCOLOR ? QPalette::Base : QPalette::Text, c);
      m->setPalette(pal);
      return MRFROMLONG(TRUE);
    }
    case WM_SETWINDOWPARAMS:
      m->setPlainText(TextOf(static_cast<const char*>(mp1)));
      break;
  }
  return GenericDefProc(hwnd, msg, mp1, mp2);
}

}  // namespace pm

using namespace pm;

BOOL WinPostMleInsert(HWND hwndMle, PCSZ pchText, ULONG cb) {
  if (!pchText || !cb) return TRUE;
  std::lock_guard<std::mutex> lock(g_mx);
  WindowRec* w = FindWindowLocked(hwndMle);
  if (!w || w->kind != K_MLE || !w->extra) return FALSE;
  auto* mx = static_cast<MleExtra*>(w->extra);
  mx->pending.append(pchText, cb);
  if (mx->pending.size() > (size_t)kConsoleKeep) {
    // Nobody took the text in for a long time: the field keeps only the last part anyway.
    mx->pending.erase(0, mx->pending.size() - (size_t)kConsoleKeep);
  }
  // One flush waits in the owner's queue at a time; a full queue is tried again
  // at the next insertion.
  if (!mx->flushPosted && w->thread)
    mx->flushPosted =
        PostLocked(w->thread->queue, hwndMle, WM_PMFLUSHMLE, nullptr, nullptr, nullptr);
  return TRUE;
}
