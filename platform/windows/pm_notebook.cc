// pm_notebook.cc: the notebook: tabs on the right, one page window shown at a
// time, a status line under the page for each page.

#include <string.h>

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPalette>
#include <QTabBar>
#include <QWidget>
#include <algorithm>
#include <string>
#include <vector>

#include "platform/windows/pm_windows_internal.h"

namespace pm {

namespace {

struct NotebookPage {
  ULONG id = 0;
  std::string status;
  std::string tab;  // its tab's text, which also names the page for assistive technology
  HWND hwndPage = 0;
};

struct NotebookExtra {
  std::vector<NotebookPage> pages;
  ULONG nextId = 1;
  ULONG topId = 0;
  QTabBar* tabs = nullptr;
  QLabel* status = nullptr;
};

// fByKey: turned by a page key, which takes the focus along onto the page.
void TurnToPage(HWND hwndNotebook, ULONG id, bool fByKey = false) {
  auto* nx = ExtraOf<NotebookExtra>(hwndNotebook);
  if (!nx) return;
  // The new page shows before the others go, and the keyboard follows it: a
  // focus on a page that goes, on a tab now out of sight, or anywhere in the
  // notebook when a page key turned it, moves to the first control in sight
  // on the new page (else to the tabs), never out of the notebook.
  QWidget* focus = QApplication::focusWidget();
  QWidget* page = nullptr;
  bool fFollow =
      focus && focus == nx->tabs && focus->window()->isVisible() && (fByKey || !InSight(focus));
  for (size_t i = 0; i < nx->pages.size(); i++) {
    NotebookPage& p = nx->pages[i];
    QWidget* w = WidgetOf(p.hwndPage);
    if (p.id == id) {
      nx->topId = id;
      if (nx->tabs->currentIndex() != (int)i) nx->tabs->setCurrentIndex((int)i);
      nx->status->setText(VisibleText(p.status.c_str()));
      if (w) w->setVisible(true);
      page = w;
    } else if (w && focus && w->isAncestorOf(focus)) {
      fFollow = true;
    }
  }
  if (fFollow && page) {
    QWidget* next = FocusInSight(page->window(), page, true);
    if (next && page->isAncestorOf(next))
      next->setFocus(Qt::TabFocusReason);
    else
      nx->tabs->setFocus(Qt::TabFocusReason);
  }
  for (NotebookPage& p : nx->pages)
    if (p.id != id)
      if (QWidget* w = WidgetOf(p.hwndPage)) w->setVisible(false);
  RefreshFocusRing();
}

// Ctrl+PgDn and Ctrl+Tab turn to the next page, Ctrl+PgUp and Ctrl+Shift+Tab
// to the one before, round; 0 for any other key.
int PageStep(const QKeyEvent* e) {
  if ((e->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) != Qt::ControlModifier) return 0;
  bool fShift = e->modifiers() & Qt::ShiftModifier;
  switch (e->key()) {
    case Qt::Key_PageDown:
      return fShift ? 0 : 1;
    case Qt::Key_PageUp:
      return fShift ? 0 : -1;
    case Qt::Key_Tab:
      return fShift ? -1 : 1;
    case Qt::Key_Backtab:
      return -1;
    default:
      return 0;
  }
}

// The notebook's widget takes the page keys from whatever control on it has
// the focus (the key comes up from there), in either view of the window.
class NotebookWidget : public QWidget {
 public:
  explicit NotebookWidget(QWidget* parent) : QWidget(parent) {}
  HWND hwnd = 0;

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    int step = PageStep(e);
    auto* nx = ExtraOf<NotebookExtra>(hwnd);
    if (!step || !nx || nx->pages.empty()) {
      QWidget::keyPressEvent(e);
      return;
    }
    int n = (int)nx->pages.size();
    int i = (nx->tabs->currentIndex() + step + n) % n;
    TurnToPage(hwnd, nx->pages[i].id, true);
  }
};

// The notebook's procedure, on the main thread.
MRESULT NotebookProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  WindowRec* w = FindWindowWithWidget(hwnd);
  if (!w) return GenericDefProc(hwnd, msg, mp1, mp2);
  QWidget* wid = w->widget;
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
        pw->setAccessibleName(TextOf(p->tab.c_str()));
        nx->tabs->raise();
      }
      LayoutNotebook(hwnd);
      TurnToPage(hwnd, nx->topId);
      return MRFROMLONG(TRUE);
    }
    case BKM_SETTABTEXT: {
      for (size_t i = 0; i < nx->pages.size(); i++) {
        NotebookPage& p = nx->pages[i];
        if (p.id != LONGFROMMP(mp1)) continue;
        nx->tabs->setTabText((int)i, MnemonicText(static_cast<const char*>(mp2)));
        p.tab = mp2 ? static_cast<const char*>(mp2) : "";
        p.tab.erase(std::remove(p.tab.begin(), p.tab.end(), '~'), p.tab.end());
        if (QWidget* pw = WidgetOf(p.hwndPage)) pw->setAccessibleName(TextOf(p.tab.c_str()));
      }
      LayoutNotebook(hwnd);
      return MRFROMLONG(TRUE);
    }
    case BKM_SETSTATUSLINETEXT: {
      NotebookPage* p = page(LONGFROMMP(mp1));
      if (!p) return MRFROMLONG(FALSE);
      const char* psz = static_cast<const char*>(mp2);
      p->status = psz ? psz : "";
      if (p->id == nx->topId) nx->status->setText(VisibleText(p->status.c_str()));
      return MRFROMLONG(TRUE);
    }
    case BKM_QUERYSTATUSLINETEXT: {
      NotebookPage* p = page(LONGFROMMP(mp1));
      char* buf = static_cast<char*>(mp2);
      if (!p || !buf) return nullptr;
      return MRFROMLONG(PmCopyText(buf, 256, p->status.c_str()));
    }
    case BKM_TURNTOPAGE:
      TurnToPage(hwnd, LONGFROMMP(mp1));
      return MRFROMLONG(TRUE);
    case BKM_QUERYTOPPAGEID:
      return MRFROMLONG(nx->topId);
  }
  return GenericDefProc(hwnd, msg, mp1, mp2);
}

}  // namespace

void LayoutNotebook(HWND hwnd) {
  WindowRec* w = FindWindow(hwnd);
  auto* nx = ExtraOf<NotebookExtra>(hwnd);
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
    WindowRec* pw = FindWindow(p.hwndPage);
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

HWND CreateNotebook(HWND hwndParent, HWND hwndOwner, ULONG flStyle, LONG x, LONG y, LONG cx,
                    LONG cy, ULONG id) {
  if (!OnMainThread()) return 0;
  QWidget* parent = WidgetOf(hwndParent);
  HWND hwnd;
  auto* nb = new NotebookWidget(parent);
  {
    std::lock_guard<std::mutex> lock(g_mx);
    WindowRec* w = NewWindowLocked(hwndParent, hwndOwner, id, nullptr);
    hwnd = w->hwnd;
    nb->hwnd = hwnd;
    w->kind = K_NOTEBOOK;
    w->kindProc = NotebookProc;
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
    // The tabs and the status line take the templates' font, as the pages
    // do, so that a larger desktop font makes the tab column cover nothing;
    // and the notebook's own pale grey, with its neutral text, in any palette.
    nx->tabs->setFont(DialogFont());
    nx->status->setFont(DialogFont());
    if (!HighContrastDesktop()) {
      nb->setPalette(QPalette(ColorFromRgb(PmRgbFromIndex(CLR_PALEGRAY))));
      nb->setAutoFillBackground(true);
    }
    SetExtraLocked(w, nx);
    QObject::connect(nx->tabs, &QTabBar::currentChanged, [hwnd](int index) {
      auto* nx = ExtraOf<NotebookExtra>(hwnd);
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

}  // namespace pm
