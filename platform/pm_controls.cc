// pm_controls.cc: the controls of dialog templates as Qt widgets, and the
// notebook: static text, entry field, multi-line entry field, group box, push
// and icon buttons, check box, read-only slider, simple combo box, list box,
// spin button, static icon, frame line. Each control's messages are handled by
// ControlProc on the thread that owns it.

#include <string.h>

#include <QCheckBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QStringDecoder>
#include <QTabBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>
#include <QWidget>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/pm_internal.h"

namespace pm {

namespace {

const int kConsoleKeep = 4 * 1024 * 1024;  // characters a multi-line field keeps

struct MleExtra {
  std::string pending;  // g_mx: queued insertions from other threads
  bool flushPosted = false;  // g_mx
  QStringDecoder decoder{QStringDecoder::Utf8};
  bool lastWasCR = false;
};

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

struct NotebookPage {
  ULONG id = 0;
  std::string status;
  HWND hwndPage = 0;
};

struct NotebookExtra {
  std::vector<NotebookPage> pages;
  ULONG nextId = 1;
  ULONG topId = 0;
  QTabBar* tabs = nullptr;
  QLabel* status = nullptr;
};

WindowRec* Find(HWND hwnd) {
  std::lock_guard<std::mutex> lock(g_mx);
  return FindWindowLocked(hwnd);
}

template <class T>
T* Extra(HWND hwnd) {
  WindowRec* w = Find(hwnd);
  return w ? static_cast<T*>(w->extra) : nullptr;
}

QString TextOf(PCSZ psz) { return QString::fromUtf8(psz ? psz : ""); }

// "~" marks a mnemonic; an ampersand of the text is an ordinary character.
QString MnemonicText(PCSZ psz) {
  QString s = TextOf(psz);
  s.replace("&", "&&");
  s.replace("~", "&");
  return s;
}

void SetRecText(HWND hwnd, const QString& text) {
  std::lock_guard<std::mutex> lock(g_mx);
  if (WindowRec* w = FindWindowLocked(hwnd)) w->text = text.toUtf8().toStdString();
}

QString ColorCss(ULONG rgb) {
  return QString("rgb(%1,%2,%3)").arg((rgb >> 16) & 0xff).arg((rgb >> 8) & 0xff).arg(rgb & 0xff);
}

void ApplyColors(QWidget* wid, ULONG kind, ULONG fg, ULONG bg) {
  QPalette pal = wid->palette();
  if (fg) {
    QColor c = ColorFromRgb(fg);
    pal.setColor(QPalette::WindowText, c);
    pal.setColor(QPalette::Text, c);
    pal.setColor(QPalette::ButtonText, c);
  }
  if (bg) {
    QColor c = ColorFromRgb(bg);
    pal.setColor(QPalette::Base, c);
    if (kind == K_STATIC || kind == K_FRAMELINE) {
      pal.setColor(QPalette::Window, c);
      wid->setAutoFillBackground(true);
    }
  }
  wid->setPalette(pal);
}

void ApplyButtonColors(QPushButton* b, ULONG fg, ULONG bg) {
  if (!fg && !bg) return;
  QString css = "QPushButton {";
  if (bg) css += " background-color: " + ColorCss(bg) + ";";
  if (fg) css += " color: " + ColorCss(fg) + ";";
  css += " border: 1px solid rgb(12,40,12); border-radius: 3px; padding: 0px 3px; }";
  css += " QPushButton:pressed { background-color: rgb(20,60,20); }";
  css += " QPushButton:focus { border: 1px solid rgb(255,255,40); }";
  css += " QPushButton:disabled { color: rgb(150,175,150); background-color: rgb(88,118,88); }";
  b->setStyleSheet(css);
}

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

void TurnToPage(HWND hwndNotebook, ULONG id) {
  auto* nx = Extra<NotebookExtra>(hwndNotebook);
  if (!nx) return;
  for (size_t i = 0; i < nx->pages.size(); i++) {
    NotebookPage& p = nx->pages[i];
    bool top = p.id == id;
    if (top) {
      nx->topId = id;
      if (nx->tabs->currentIndex() != (int)i) nx->tabs->setCurrentIndex((int)i);
      nx->status->setText(TextOf(p.status.c_str()));
    }
    if (QWidget* w = WidgetOf(p.hwndPage)) w->setVisible(top);
  }
}

void LayoutNotebook(HWND hwnd) {
  WindowRec* w = Find(hwnd);
  auto* nx = Extra<NotebookExtra>(hwnd);
  if (!w || !w->widget || !nx) return;
  // A margin to the left and below, the tabs on the right, the status line
  // under the page.
  const int kMarginLeft = 11, kMarginBottom = 12;
  int cw = w->widget->width(), ch = w->widget->height();
  int tabW = nx->tabs->sizeHint().width();
  int statusH = QFontMetrics(nx->status->font()).height() + 4;
  int pageH = std::max(0, ch - statusH - kMarginBottom);
  nx->tabs->setGeometry(cw - tabW, 0, tabW, pageH);
  nx->status->setGeometry(kMarginLeft, pageH, std::max(0, cw - kMarginLeft - 2), statusH);
  for (NotebookPage& p : nx->pages) {
    WindowRec* pw = Find(p.hwndPage);
    if (!pw) continue;
    // Pages fill the page area; their contents keep their place from its
    // lower-left corner.
    pw->x = kMarginLeft;
    pw->y = statusH + kMarginBottom;
    pw->cx = std::max(0, cw - tabW - kMarginLeft);
    pw->cy = pageH;
    ApplyGeometry(p.hwndPage);
  }
}

QWidget* MakeWidget(ULONG kind, const DLGITEM& item, QWidget* parent, HWND hwnd) {
  switch (kind) {
    case K_STATIC: {
      auto* l = new QLabel(TextOf(item.pszText), parent);
      l->setTextFormat(Qt::PlainText);
      Qt::Alignment a = (item.flStyle & DT_CENTER) ? Qt::AlignHCenter : Qt::AlignLeft;
      l->setAlignment(a | ((item.flStyle & DT_WORDBREAK) ? Qt::AlignTop : Qt::AlignVCenter));
      l->setWordWrap((item.flStyle & DT_WORDBREAK) != 0);
      return l;
    }
    case K_ENTRY: {
      auto* e = new QLineEdit(parent);
      e->setMaxLength(32767);
      e->setFrame((item.flStyle & ES_MARGIN) != 0);
      e->setReadOnly((item.flStyle & ES_READONLY) != 0);
      e->setTextMargins(0, 0, 0, 0);
      if (item.flStyle & ES_CENTER) e->setAlignment(Qt::AlignHCenter);
      e->setText(TextOf(item.pszText));
      QObject::connect(e, &QLineEdit::textChanged, [hwnd](const QString& t) { SetRecText(hwnd, t); });
      return e;
    }
    case K_MLE: {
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
    case K_GROUPBOX: {
      auto* g = new QGroupBox(TextOf(item.pszText), parent);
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
      return l;
    }
    case K_COMBO: {
      auto* box = new QWidget(parent);
      auto* e = new QLineEdit(box);
      e->setMaxLength(32767);
      auto* l = new QListWidget(box);
      box->setFocusProxy(e);
      QObject::connect(e, &QLineEdit::textChanged, [hwnd](const QString& t) { SetRecText(hwnd, t); });
      QObject::connect(l, &QListWidget::currentTextChanged, [e](const QString& t) {
        if (!t.isNull()) e->setText(t);
      });
      return box;
    }
    case K_SPIN: {
      auto* box = new QWidget(parent);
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
    case CTL_STATIC: return K_STATIC;
    case CTL_ENTRY: return K_ENTRY;
    case CTL_MLE: return K_MLE;
    case CTL_GROUPBOX: return K_GROUPBOX;
    case CTL_PUSHBUTTON: return K_BUTTON;
    case CTL_CHECKBOX: return K_CHECKBOX;
    case CTL_SLIDER: return K_SLIDER;
    case CTL_COMBO: return K_COMBO;
    case CTL_LISTBOX: return K_LISTBOX;
    case CTL_SPIN: return K_SPIN;
    case CTL_ICON: return K_ICON;
    case CTL_FRAMELINE: return K_FRAMELINE;
    default: return K_STATIC;
  }
}

// Lays out the parts of the composite controls inside their box.
void LayoutComposite(HWND hwnd) {
  WindowRec* w = Find(hwnd);
  if (!w || !w->widget) return;
  int cw = w->widget->width(), ch = w->widget->height();
  if (w->kind == K_COMBO) {
    auto* lx = static_cast<ListExtra*>(w->extra);
    int eh = QFontMetrics(lx->entry->font()).height() + 6;
    lx->entry->setGeometry(0, 0, cw, eh);
    lx->list->setGeometry(0, eh + 1, cw, std::max(0, ch - eh - 1));
  }
}

}  // namespace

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
    w->ctlProc = ControlProc;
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
  // Presentation colours are inherited from the dialog unless the item has its own.
  ULONG bg = item.rgbBack ? item.rgbBack : (kind == K_BUTTON ? 0 : rgbDialogBack);
  if (kind == K_BUTTON)
    ApplyButtonColors(static_cast<QPushButton*>(wid), item.rgbFore, item.rgbBack);
  else if (kind == K_FRAMELINE)
    ApplyColors(wid, kind, 0, item.rgbFore ? item.rgbFore : item.rgbBack);
  else
    ApplyColors(wid, kind, item.rgbFore, bg);
  if (kind == K_STATIC && !item.rgbBack) wid->setAutoFillBackground(false);
  {
    std::lock_guard<std::mutex> lock(g_mx);
    WindowRec* w = FindWindowLocked(hwnd);
    w->widget = wid;
    if (kind == K_MLE) w->extra = new MleExtra;
    if (kind == K_SLIDER) w->extra = new SliderExtra;
    if (kind == K_LISTBOX) {
      auto* lx = new ListExtra;
      lx->list = static_cast<QListWidget*>(wid);
      w->extra = lx;
    }
    if (kind == K_COMBO) {
      auto* lx = new ListExtra;
      lx->entry = wid->findChild<QLineEdit*>();
      lx->list = wid->findChild<QListWidget*>();
      lx->entry->setText(TextOf(item.pszText));
      w->extra = lx;
    }
  }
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
      FindWindowLocked(hwnd)->extra = sx;
    }
    if (QWidget* ew = WidgetOf(hwndEntry)) wid->setFocusProxy(ew);
    auto* up = new QToolButton(wid);
    auto* down = new QToolButton(wid);
    up->setArrowType(Qt::UpArrow);
    down->setArrowType(Qt::DownArrow);
    up->setObjectName("up");
    down->setObjectName("down");
    int bx = DuToPxX(item.cx - 6), bw = DuToPxX(6), h = DuToPxY(item.cy);
    up->setGeometry(bx, 0, bw, h / 2);
    down->setGeometry(bx, h / 2, bw, h - h / 2);
    auto step = [hwnd](int d) {
      auto* sx = Extra<SpinExtra>(hwnd);
      if (!sx) return;
      LONG v = 0;
      WinSendMsg(hwnd, SPBM_QUERYVALUE, MPFROMP(&v), nullptr);
      v = std::clamp<LONG>(v + d, sx->lower, sx->upper);
      WinSendMsg(hwnd, SPBM_SETCURRENTVALUE, MPFROMLONG(v), nullptr);
    };
    QObject::connect(up, &QToolButton::clicked, [step] { step(1); });
    QObject::connect(down, &QToolButton::clicked, [step] { step(-1); });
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

HWND CreateBuiltinWindow(PCSZ pszClass, HWND hwndParent, HWND hwndOwner, ULONG flStyle, LONG x,
                         LONG y, LONG cx, LONG cy, ULONG id) {
  if (strcmp(pszClass, WC_NOTEBOOK) != 0 || !OnMainThread()) return 0;
  QWidget* parent = WidgetOf(hwndParent);
  HWND hwnd;
  auto* nb = new QWidget(parent);
  {
    std::lock_guard<std::mutex> lock(g_mx);
    WindowRec* w = NewWindowLocked(hwndParent, hwndOwner, id, nullptr);
    hwnd = w->hwnd;
    w->kind = K_NOTEBOOK;
    w->ctlProc = ControlProc;
    w->x = x;
    w->y = y;
    w->cx = cx;
    w->cy = cy;
    w->flStyle = flStyle;
    w->widget = nb;
    auto* nx = new NotebookExtra;
    nx->tabs = new QTabBar(nb);
    nx->tabs->setShape(QTabBar::RoundedEast);
    nx->tabs->setObjectName("tabs");
    nx->status = new QLabel(nb);
    nx->status->setObjectName("statusline");
    nx->status->setTextFormat(Qt::PlainText);
    w->extra = nx;
    QObject::connect(nx->tabs, &QTabBar::currentChanged, [hwnd](int index) {
      auto* nx = Extra<NotebookExtra>(hwnd);
      if (nx && index >= 0 && index < (int)nx->pages.size()) TurnToPage(hwnd, nx->pages[index].id);
    });
    nb->setFocusProxy(nx->tabs);
  }
  nb->setProperty("pmHwnd", (uint)hwnd);
  nb->setObjectName(QString::number(id));
  nb->setVisible(false);
  ApplyGeometry(hwnd);
  if (flStyle & WS_VISIBLE) nb->show();
  return hwnd;
}

MRESULT ControlProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  WindowRec* w = Find(hwnd);
  if (!w) return nullptr;
  if (w->kind == K_SYSMENU) return SysMenuMsg(hwnd, msg, mp1, mp2);
  QWidget* wid = w->widget;
  if (msg == WM_DESTROY) {
    switch (w->kind) {
      case K_MLE: delete static_cast<MleExtra*>(w->extra); break;
      case K_SLIDER: delete static_cast<SliderExtra*>(w->extra); break;
      case K_LISTBOX:
      case K_COMBO: delete static_cast<ListExtra*>(w->extra); break;
      case K_SPIN: delete static_cast<SpinExtra*>(w->extra); break;
      case K_NOTEBOOK: delete static_cast<NotebookExtra*>(w->extra); break;
      default: break;
    }
    std::lock_guard<std::mutex> lock(g_mx);
    w->extra = nullptr;
    return nullptr;
  }
  if (!wid) return GenericDefProc(hwnd, msg, mp1, mp2);

  switch (w->kind) {
    case K_STATIC:
      if (msg == WM_SETWINDOWPARAMS)
        static_cast<QLabel*>(wid)->setText(TextOf(static_cast<const char*>(mp1)));
      break;
    case K_GROUPBOX:
      if (msg == WM_SETWINDOWPARAMS)
        static_cast<QGroupBox*>(wid)->setTitle(TextOf(static_cast<const char*>(mp1)));
      break;
    case K_BUTTON:
      if (msg == WM_SETWINDOWPARAMS)
        static_cast<QPushButton*>(wid)->setText(MnemonicText(static_cast<const char*>(mp1)));
      break;
    case K_CHECKBOX: {
      auto* c = static_cast<QCheckBox*>(wid);
      if (msg == WM_SETWINDOWPARAMS) c->setText(MnemonicText(static_cast<const char*>(mp1)));
      if (msg == BM_QUERYCHECK) return MRFROMLONG(c->isChecked() ? 1 : 0);
      if (msg == BM_SETCHECK) {
        c->setChecked(LONGFROMMP(mp1) != 0);
        return MRFROMLONG(TRUE);
      }
      break;
    }
    case K_ENTRY: {
      auto* e = static_cast<QLineEdit*>(wid);
      if (msg == WM_SETWINDOWPARAMS) {
        e->setText(TextOf(static_cast<const char*>(mp1)));
        e->setCursorPosition(0);  // a long text shows from its beginning
        SetRecText(hwnd, e->text());
        return MRFROMLONG(TRUE);
      }
      if (msg == EM_SETTEXTLIMIT) {
        e->setMaxLength(std::max<int>(1, (int)SHORT1FROMMP(mp1)));
        SetRecText(hwnd, e->text());
        return MRFROMLONG(TRUE);
      }
      break;
    }
    case K_MLE: {
      auto* m = static_cast<QPlainTextEdit*>(wid);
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
      break;
    }
    case K_SLIDER: {
      auto* s = static_cast<QSlider*>(wid);
      auto* sx = static_cast<SliderExtra*>(w->extra);
      if (msg == SLM_SETSLIDERINFO && SHORT1FROMMP(mp1) == SMA_SLIDERARMPOSITION) {
        sx->position = (LONG)(SHORT)SHORT1FROMMP(mp2);
        s->setValue(std::clamp<int>(sx->position, 0, 99));
        return MRFROMLONG(TRUE);
      }
      if (msg == SLM_QUERYSLIDERINFO) return MRFROMLONG(sx->position);
      break;
    }
    case K_LISTBOX:
    case K_COMBO: {
      auto* lx = static_cast<ListExtra*>(w->extra);
      switch (msg) {
        case LM_INSERTITEM: {
          LONG at = (LONG)LONGFROMMP(mp1);
          QString t = TextOf(static_cast<const char*>(mp2));
          if (at < 0 || at > lx->list->count()) at = lx->list->count();
          lx->list->blockSignals(true);
          lx->list->insertItem(at, t);
          lx->list->blockSignals(false);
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
          QByteArray b = lx->list->item(i)->text().toUtf8();
          int n = std::min<int>((int)b.size(), cch - 1);
          memcpy(buf, b.constData(), (size_t)n);
          buf[n] = '\0';
          return MRFROMLONG(n);
        }
        case WM_SETWINDOWPARAMS:
          if (lx->entry) {
            lx->entry->setText(TextOf(static_cast<const char*>(mp1)));
            SetRecText(hwnd, lx->entry->text());
            return MRFROMLONG(TRUE);
          }
          break;
      }
      break;
    }
    case K_SPIN: {
      auto* sx = static_cast<SpinExtra*>(w->extra);
      if (msg == SPBM_SETLIMITS) {
        sx->upper = (LONG)LONGFROMMP(mp1);
        sx->lower = (LONG)LONGFROMMP(mp2);
        return MRFROMLONG(TRUE);
      }
      if (msg == SPBM_SETCURRENTVALUE) {
        WinSetWindowText(sx->hwndEntry, std::to_string((LONG)LONGFROMMP(mp1)).c_str());
        return MRFROMLONG(TRUE);
      }
      if (msg == SPBM_QUERYVALUE) {
        char buf[32];
        WinQueryWindowText(sx->hwndEntry, sizeof buf, buf);
        if (LONG* out = static_cast<LONG*>(mp1)) *out = (LONG)strtol(buf, nullptr, 10);
        return MRFROMLONG(TRUE);
      }
      break;
    }
    case K_NOTEBOOK: {
      auto* nx = static_cast<NotebookExtra*>(w->extra);
      auto page = [nx](ULONG id) -> NotebookPage* {
        for (auto& p : nx->pages)
          if (p.id == id) return &p;
        return nullptr;
      };
      switch (msg) {
        case WM_UPDATEFRAME:
          LayoutNotebook(hwnd);
          return MRFROMLONG(TRUE);
        case BKM_INSERTPAGE: {
          NotebookPage p;
          p.id = nx->nextId++;
          nx->pages.push_back(p);
          nx->tabs->blockSignals(true);
          nx->tabs->addTab(QString());
          nx->tabs->blockSignals(false);
          if (!nx->topId) TurnToPage(hwnd, p.id);
          LayoutNotebook(hwnd);
          return MRFROMLONG(p.id);
        }
        case BKM_SETPAGEWINDOWHWND: {
          NotebookPage* p = page(LONGFROMMP(mp1));
          if (!p) return MRFROMLONG(FALSE);
          p->hwndPage = (HWND)LONGFROMMP(mp2);
          if (QWidget* pw = WidgetOf(p->hwndPage)) {
            if (pw->parentWidget() != wid) pw->setParent(wid);
            nx->tabs->raise();
          }
          LayoutNotebook(hwnd);
          TurnToPage(hwnd, nx->topId);
          return MRFROMLONG(TRUE);
        }
        case BKM_SETTABTEXT: {
          for (size_t i = 0; i < nx->pages.size(); i++)
            if (nx->pages[i].id == LONGFROMMP(mp1))
              nx->tabs->setTabText((int)i, MnemonicText(static_cast<const char*>(mp2)));
          LayoutNotebook(hwnd);
          return MRFROMLONG(TRUE);
        }
        case BKM_SETSTATUSLINETEXT: {
          NotebookPage* p = page(LONGFROMMP(mp1));
          if (!p) return MRFROMLONG(FALSE);
          const char* psz = static_cast<const char*>(mp2);
          p->status = psz ? psz : "";
          if (p->id == nx->topId) nx->status->setText(TextOf(p->status.c_str()));
          return MRFROMLONG(TRUE);
        }
        case BKM_QUERYSTATUSLINETEXT: {
          NotebookPage* p = page(LONGFROMMP(mp1));
          char* buf = static_cast<char*>(mp2);
          if (!p || !buf) return nullptr;
          strncpy(buf, p->status.c_str(), 255);
          buf[255] = '\0';
          return MRFROMLONG(strlen(buf));
        }
        case BKM_TURNTOPAGE:
          TurnToPage(hwnd, LONGFROMMP(mp1));
          return MRFROMLONG(TRUE);
        case BKM_QUERYTOPPAGEID:
          return MRFROMLONG(nx->topId);
      }
      break;
    }
    default:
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
    mx->flushPosted = PostLocked(w->thread->queue, hwndMle, WM_PMFLUSHMLE, nullptr, nullptr, nullptr);
  return TRUE;
}
