// pm_mle.cc: the multi-line entry field, the program's console: text that
// other threads append with WinPostMleInsert (queued, then taken in by the
// owner in one piece), line ends of every kind, and a bound on what it keeps.
// A read-only field without word wrap is a console view (pm_consoleview.h),
// which lays out nothing but the lines in sight; any other is a text editor,
// which takes text from its owner's messages only.

#include <string.h>

#include <QByteArrayView>
#include <QEvent>
#include <QFont>
#include <QFrame>
#include <QPalette>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStringDecoder>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include <atomic>
#include <string>

#include "platform/windows/pm_consoleview.h"
#include "platform/windows/pm_windows_internal.h"
#include "platform/pm_qt.h"

namespace pm {

namespace {

const int kConsoleKeep = 4 * 1024 * 1024;  // characters a multi-line field keeps
const int kFrameMs = 16;                   // a console view takes text in once a frame

struct MleExtra {
  bool console = false;      // set at creation: a console view, which takes posted text
  std::string pending;       // g_mx: queued insertions from other threads
  bool flushPosted = false;  // g_mx
  // Written by the owner thread, read under g_mx by inserters: the field is
  // on the screen. A hidden one only queues what other threads insert
  // (bounded, as the field is), and takes it in when it is shown or asked
  // for its text: nobody sees it meanwhile, and the owner is not woken for it.
  std::atomic<bool> fShown{false};
  int64_t lastTakeInNs = 0;  // owner thread: when queued text was last taken in
  QStringDecoder decoder{QStringDecoder::Utf8};
};

void SetMleFont(QWidget* wid, MPARAM mp1) {
  auto* fa = static_cast<const FATTRS*>(mp1);
  QFont f = FontFromName(fa ? fa->szFacename : "Courier");
  f.setPointSize(9);
  wid->setFont(f);
}

void SetMleColor(QWidget* wid, ULONG msg, MPARAM mp1) {
  QPalette pal = wid->palette();
  QColor c = ColorFromRgb(PmRgbFromIndex((LONG)LONGFROMMP(mp1)));
  pal.setColor(msg == MLM_SETBACKCOLOR ? QPalette::Base : QPalette::Text, c);
  wid->setPalette(pal);
}

// The font and colour messages, which both kinds of field answer alike; true
// when msg was one of them.
bool SetMleLook(QWidget* wid, ULONG msg, MPARAM mp1) {
  if (msg == MLM_SETFONT) {
    SetMleFont(wid, mp1);
    return true;
  }
  if (msg == MLM_SETBACKCOLOR || msg == MLM_SETTEXTCOLOR) {
    SetMleColor(wid, msg, mp1);
    return true;
  }
  return false;
}

// Takes in what other threads queued at most once a frame: insertions
// meanwhile only queue, so a stream of small pieces wakes the main thread
// some sixty times a second, not once for each. A flush that comes a frame
// or more after the last take-in (a trickle) takes in at once and looks no
// further; one that comes sooner waits for the frame's end, and while pieces
// keep coming the frame's end looks again (fPaced).
void TakeInPaced(HWND hwnd, ConsoleView* v, MleExtra* mx, bool fPaced) {
  const int64_t kFrameNs = (int64_t)kFrameMs * 1000000;
  int64_t now = NowNs();
  auto pace = [hwnd, v](int64_t ns) {
    QTimer::singleShot((int)((ns + 999999) / 1000000), v,
                       [hwnd] { MleProc(hwnd, WM_PMFLUSHMLE, MPFROMLONG(1), nullptr); });
  };
  if (!fPaced && now - mx->lastTakeInNs < kFrameNs) {
    pace(mx->lastTakeInNs + kFrameNs - now);  // the flush stays posted meanwhile
    return;
  }
  std::string chunk;
  {
    std::lock_guard<std::mutex> lock(g_mx);
    chunk.swap(mx->pending);
    // Nothing came in the last frame, or a trickle: the next insertion posts
    // a flush again.
    if (chunk.empty() || !fPaced) mx->flushPosted = false;
  }
  if (chunk.empty()) return;
  v->Append(chunk.data(), chunk.size());
  mx->lastTakeInNs = now;
  if (fPaced) pace(kFrameNs);
}

// Takes in everything queued at once, unpaced: before the owner inserts,
// selects or counts, so that its text follows what came before it.
void TakeInAll(ConsoleView* v, MleExtra* mx) {
  std::string chunk;
  {
    std::lock_guard<std::mutex> lock(g_mx);
    chunk.swap(mx->pending);
  }
  if (!chunk.empty()) v->Append(chunk.data(), chunk.size());
}

// Follows whether a console view is on the screen; shown, it takes in what
// was queued while it was hidden, by the flush an insertion would post.
// Its events may come while the layer's lock is held (a show inside a
// call of the layer): it takes no lock, and the take-in runs from the
// event loop.
class ShownWatch : public QObject {
 public:
  ShownWatch(HWND hwnd, MleExtra* mx, QObject* parent) : QObject(parent), hwnd_(hwnd), mx_(mx) {}
  bool eventFilter(QObject* obj, QEvent* e) override {
    if (e->type() != QEvent::Show && e->type() != QEvent::Hide) return false;
    bool fShown = e->type() == QEvent::Show;
    mx_->fShown.store(fShown);
    if (fShown) {
      HWND hwnd = hwnd_;
      QTimer::singleShot(0, obj, [hwnd] { MleProc(hwnd, WM_PMFLUSHMLE, nullptr, nullptr); });
    }
    return false;
  }

 private:
  HWND hwnd_;
  MleExtra* mx_;
};

MRESULT ConsoleProc(HWND hwnd, ConsoleView* v, MleExtra* mx, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (SetMleLook(v, msg, mp1)) return MRFROMLONG(TRUE);
  if (msg == MLM_INSERT || msg == MLM_SETSEL || msg == MLM_QUERYTEXTLENGTH) TakeInAll(v, mx);
  switch (msg) {
    case WM_PMFLUSHMLE:
      TakeInPaced(hwnd, v, mx, mp1 != nullptr);
      return nullptr;
    case MLM_INSERT: {
      const char* psz = static_cast<const char*>(mp1);
      size_t cb = psz ? strlen(psz) : 0;
      v->Append(psz, cb);
      return MRFROMLONG(cb);
    }
    case MLM_SETFIRSTCHAR:
      v->ScrollToStart();
      return MRFROMLONG(TRUE);
    case MLM_SETSEL:
      v->Select((qsizetype)LONGFROMMP(mp1), (qsizetype)LONGFROMMP(mp2));
      return MRFROMLONG(TRUE);
    case MLM_QUERYTEXTLENGTH:
      return MRFROMLONG(v->TextLength());
    case WM_SETWINDOWPARAMS:
      v->SetText(TextOf(static_cast<const char*>(mp1)));
      break;
  }
  return GenericDefProc(hwnd, msg, mp1, mp2);
}

}  // namespace

// Scroll bars and frame as the template asks, for both kinds of field.
static void SetMleFrame(QAbstractScrollArea* a, const DLGITEM& item) {
  a->setVerticalScrollBarPolicy((item.flStyle & MLS_VSCROLL) ? Qt::ScrollBarAlwaysOn
                                                             : Qt::ScrollBarAlwaysOff);
  a->setHorizontalScrollBarPolicy((item.flStyle & MLS_HSCROLL) ? Qt::ScrollBarAsNeeded
                                                               : Qt::ScrollBarAlwaysOff);
  a->setFrameShape(QFrame::NoFrame);
}

QWidget* NewMleWidget(const DLGITEM& item, QWidget* parent) {
  if ((item.flStyle & MLS_READONLY) && !(item.flStyle & MLS_WORDWRAP)) {
    auto* v = new ConsoleView(parent, kConsoleKeep);
    SetMleFrame(v, item);
    v->SetText(TextOf(item.pszText));
    return v;
  }
  auto* m = new QPlainTextEdit(parent);
  m->setReadOnly((item.flStyle & MLS_READONLY) != 0);
  m->setLineWrapMode((item.flStyle & MLS_WORDWRAP) ? QPlainTextEdit::WidgetWidth
                                                   : QPlainTextEdit::NoWrap);
  SetMleFrame(m, item);
  m->setPlainText(TextOf(item.pszText));
  m->setUndoRedoEnabled(false);
  return m;
}

void SetMleExtraLocked(WindowRec* w) {
  auto* mx = new MleExtra;
  mx->console = dynamic_cast<ConsoleView*>(w->widget) != nullptr;
  if (mx->console) {
    mx->fShown = w->widget->isVisible();
    w->widget->installEventFilter(new ShownWatch(w->hwnd, mx, w->widget));
  }
  SetExtraLocked(w, mx);
}

MRESULT MleProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  WindowRec* w = FindWindowWithWidget(hwnd);
  if (!w) return GenericDefProc(hwnd, msg, mp1, mp2);
  auto* mx = static_cast<MleExtra*>(w->extra);
  if (auto* v = dynamic_cast<ConsoleView*>(w->widget))
    return ConsoleProc(hwnd, v, mx, msg, mp1, mp2);
  auto* m = static_cast<QPlainTextEdit*>(w->widget);
  if (SetMleLook(m, msg, mp1)) return MRFROMLONG(TRUE);
  switch (msg) {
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
  if (!mx->console) return FALSE;
  mx->pending.append(pchText, cb);
  if (mx->pending.size() > (size_t)kConsoleKeep + kConsoleKeep / 8) {
    // Nobody took the text in for a long time: the field keeps only the last
    // part anyway. (Cut by an eighth at a time, not at every insertion.)
    mx->pending.erase(0, mx->pending.size() - (size_t)kConsoleKeep);
  }
  // One flush waits in the owner's queue at a time; a full queue is tried again
  // at the next insertion.
  if (!mx->flushPosted && mx->fShown.load() && w->thread)
    mx->flushPosted =
        PostLocked(w->thread->queue, hwndMle, WM_PMFLUSHMLE, nullptr, nullptr, nullptr);
  return TRUE;
}

void pm::TakeInQueuedConsoleText(ConsoleView* v) {
  if (WindowRec* w = FindWindowWithWidget(HwndOfWidget(v)))
    if (w->widget == v && w->extra) TakeInAll(v, static_cast<MleExtra*>(w->extra));
}

QString PmQueryMleText(HWND hwnd) {
  QWidget* wid = PmWidgetOfWindow(hwnd);
  if (auto* v = dynamic_cast<ConsoleView*>(wid)) {
    TakeInQueuedConsoleText(v);
    return v->Text();
  }
  if (auto* m = dynamic_cast<QPlainTextEdit*>(wid)) return m->toPlainText();
  return QString();
}
