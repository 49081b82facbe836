// What a user sees on other desktops, checked on what is drawn: the main
// window in both views and the three dialogs under a dark palette with a
// 16 pt desktop font (qt6ct, configured in a directory of the test's own),
// under the toolkit's own light palette, a high-contrast one and a plain
// black-on-white one. Every
// text contrasts with the background it is drawn on by at least 4.5:1; the
// tab column covers no control of a page and shows its tabs whole; the small
// view shows the Status group's title whole and no sliver of a control.

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QToolButton>
#include <QWidget>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "core/ids.h"
#include "core/runstate.h"
#include "gtest/gtest.h"
#include "platform/pm_qt.h"
#include "tests/support/mainwindow.h"
#include "tests/support/testutil.h"
#include "ui/dialogs.h"
#include "ui/mainwin.h"
#include "ui/resources.h"
#include "ui/urldialog.h"

namespace {

// The desktop the test runs on: qt6ct's dark scheme and 16 pt fonts. Set
// before the application is made, so that the toolkit takes them up.
struct DarkDesktop {
  DarkDesktop() {
    std::string conf = dir / "qt6ct";
    mkdir(conf.c_str(), 0700);
    qmtest::WriteFile(conf + "/qt6ct.conf",
                      "[Appearance]\n"
                      "color_scheme_path=/usr/share/qt6ct/colors/darker.conf\n"
                      "custom_palette=true\n"
                      "style=Fusion\n"
                      "[Fonts]\n"
                      "fixed=\"DejaVu Sans Mono,16,-1,5,400,0,0,0,0,0,0,0,0,0,0,1\"\n"
                      "general=\"DejaVu Sans,16,-1,5,400,0,0,0,0,0,0,0,0,0,0,1\"\n");
    setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    setenv("QT_QPA_PLATFORMTHEME", "qt6ct", 1);
  }
  qmtest::TempDir dir;  // removed when the test ends
} g_darkDesktop;

double Luminance(QRgb c) {
  auto lin = [](int v) {
    double s = v / 255.0;
    return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * lin(qRed(c)) + 0.7152 * lin(qGreen(c)) + 0.0722 * lin(qBlue(c));
}

double Contrast(QRgb a, QRgb b) {
  double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Within a rectangle of a picture: the background (the commonest colour)
// and the contrast of the text drawn on it (its most contrasting pixel).
struct Reading {
  QRgb back = 0;
  double contrast = 1;
};

Reading Read(const QImage& img, QRect r) {
  double scale = img.devicePixelRatio();
  QRect px(QPoint((int)(r.left() * scale), (int)(r.top() * scale)),
           QPoint((int)((r.right() + 1) * scale) - 1, (int)((r.bottom() + 1) * scale) - 1));
  px &= img.rect();
  Reading out;
  std::map<QRgb, int> counts;
  for (int y = px.top(); y <= px.bottom(); y++)
    for (int x = px.left(); x <= px.right(); x++) counts[img.pixel(x, y) | 0xff000000]++;
  int most = 0;
  for (auto& [c, n] : counts)
    if (n > most) most = n, out.back = c;
  for (auto& [c, n] : counts) out.contrast = std::max(out.contrast, Contrast(c, out.back));
  return out;
}

QRect InTop(const QWidget* w, QRect r, const QWidget* top) {
  return r.translated(w->mapTo(top, QPoint(0, 0)));
}

// The part of a widget's rectangle that its parents leave in sight.
QRect Sight(const QWidget* w, const QWidget* top) {
  QRect r = InTop(w, w->rect(), top);
  for (const QWidget* a = w->parentWidget(); a && a != top; a = a->parentWidget())
    r &= InTop(a, a->rect(), top);
  return r & top->rect();
}

// Where a widget draws its text, in its own coordinates; empty when it
// shows none.
QRect TextArea(QWidget* w) {
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text().isEmpty() ? QRect() : l->contentsRect();
  if (auto* e = qobject_cast<QLineEdit*>(w)) {
    if (e->text().isEmpty()) return QRect();
    QStyleOptionFrame opt;
    opt.initFrom(e);
    opt.lineWidth = e->hasFrame() ? 1 : 0;
    return e->style()->subElementRect(QStyle::SE_LineEditContents, &opt, e).adjusted(2, 1, -2, -1);
  }
  if (auto* c = qobject_cast<QCheckBox*>(w)) {
    QStyleOptionButton opt;
    opt.initFrom(c);
    opt.text = c->text();
    return c->style()->subElementRect(QStyle::SE_CheckBoxContents, &opt, c);
  }
  if (auto* g = qobject_cast<QGroupBox*>(w)) {
    if (g->title().isEmpty()) return QRect();
    QFontMetrics fm(g->font());
    return QRect(fm.averageCharWidth(), 0, fm.horizontalAdvance(g->title()) + 4, fm.height());
  }
  if (auto* b = qobject_cast<QPushButton*>(w))
    return b->text().isEmpty() ? QRect() : b->rect().adjusted(4, 4, -4, -4);
  if (auto* l = qobject_cast<QListWidget*>(w)) {
    if (!l->count()) return QRect();
    QRect r = l->visualItemRect(l->item(0));
    return r.translated(l->viewport()->mapTo(l, QPoint(0, 0)));
  }
  if (auto* a = qobject_cast<QAbstractScrollArea*>(w))
    return a->viewport()->geometry().adjusted(2, 2, -2, -2);
  return QRect();
}

// Every text of a window that is in sight reads at 4.5:1 or more on what it
// is drawn on; also the tabs and the menu bar.
void ExpectReadable(QWidget* top, const char* what) {
  if (QWidget* f = QApplication::focusWidget()) f->clearFocus();
  QCoreApplication::processEvents();
  QImage img = top->grab().toImage();
  int cChecked = 0;
  auto check = [&](const QString& name, QRect r) {
    if (r.width() < 4 || r.height() < 4) return;
    Reading rd = Read(img, r);
    cChecked++;
    EXPECT_GE(rd.contrast, 4.5) << what << ": " << name.toStdString() << " on #" << std::hex
                                << (rd.back & 0xffffff);
  };
  for (QWidget* w : top->findChildren<QWidget*>()) {
    if (!w->isVisibleTo(top) || w->property("pmCut").toBool()) continue;
    if (auto* tabs = qobject_cast<QTabBar*>(w)) {
      for (int i = 0; i < tabs->count(); i++)
        check("tab " + tabs->tabText(i),
              InTop(tabs, tabs->tabRect(i).adjusted(4, 4, -4, -4), top) & Sight(tabs, top));
      continue;
    }
    if (auto* mb = qobject_cast<QMenuBar*>(w)) {
      for (QAction* a : mb->actions())
        check("menu " + a->text(), InTop(mb, mb->actionGeometry(a).adjusted(2, 2, -2, -2), top));
      continue;
    }
    QRect area = TextArea(w);
    if (area.isEmpty()) continue;
    check(w->metaObject()->className() + QString(" ") + w->objectName(),
          InTop(w, area, top) & Sight(w, top));
  }
  EXPECT_GT(cChecked, 0) << what;
}

HMQ g_hmq = 0;

void Pump() {
  QMSG qmsg;
  for (int i = 0; i < 5; i++) {
    QCoreApplication::processEvents();
    while (WinPeekMsg(RUNSTATE.hab.load(), &qmsg, 0, 0, 0, PM_REMOVE))
      if (qmsg.msg != WM_QUIT) WinDispatchMsg(RUNSTATE.hab.load(), &qmsg);
  }
}

// The palettes the windows are looked at under.
enum class Look { kDark, kLight, kHighContrast, kBlackOnWhite };

// An ordinary light palette with a white window and black text (qt6ct's
// "airy"): its fields and buttons are grey, so it asks for no high contrast.
QPalette BlackOnWhitePalette() {
  QPalette p(QColor(0xdc, 0xdc, 0xdc), Qt::white);
  p.setColor(QPalette::Base, QColor(0xc8, 0xc8, 0xc8));
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    p.setColor(role, Qt::black);
  return p;
}

QPalette HighContrastPalette() {
  QPalette p(Qt::white, Qt::black);
  for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button})
    p.setColor(role, Qt::black);
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    p.setColor(role, Qt::white);
  p.setColor(QPalette::Highlight, QColor(255, 255, 0));
  p.setColor(QPalette::HighlightedText, Qt::black);
  return p;
}

class Looks : public ::testing::TestWithParam<Look> {
 protected:
  static void SetUpTestSuite() {
    RUNSTATE.hab = qmtest::EnsureAppQueue(&g_hmq);
    darkPalette() = QApplication::palette();
  }
  static QPalette& darkPalette() {
    static QPalette p;
    return p;
  }

  void SetUp() override {
    if (GetParam() == Look::kDark) {
      // The theme took the scheme and the font: else the test would look at
      // the toolkit's own look twice.
      if (Luminance(darkPalette().color(QPalette::Window).rgb()) > 0.1 ||
          QApplication::font().pointSize() != 16)
        GTEST_SKIP() << "qt6ct is not installed: no dark desktop to look at";
    }
    switch (GetParam()) {
      case Look::kDark:
        QApplication::setPalette(darkPalette());
        break;
      case Look::kLight:
        QApplication::setPalette(QApplication::style()->standardPalette());
        break;
      case Look::kHighContrast:
        QApplication::setPalette(HighContrastPalette());
        break;
      case Look::kBlackOnWhite:
        QApplication::setPalette(BlackOnWhitePalette());
        break;
    }
    RegisterResources();
    qmtest::ResetMainWindowState();
    RUNSTATE.runtimeSettings = {1, 10, 1, 0, 0};
  }

  void TearDown() override {
    if (dlg) WinDestroyWindow(dlg);
    qmtest::DestroyMainWindow();
    Pump();
  }

  // The main window with a download's texts, a long address among them.
  QWidget* CreateMain() {
    EXPECT_TRUE(CreateMainWindow());
    HWND st = RUNSTATE.hwndStatus.load();
    WinSetDlgItemText(st, ID_ST_FILE, "/home/user/Downloads/debian-12.4.0-amd64-netinst.iso");
    WinSetDlgItemText(st, ID_ST_URL,
                      "https://cdimage.example.org/debian-cd/12.4.0/amd64/iso-cd/"
                      "debian-12.4.0-amd64-netinst.iso");
    WinSetDlgItemText(st, ID_ST_STATUSLINE, "3.37Mb of 628.0Mb transferred, 624.6Mb left.");
    WinSetDlgItemText(st, ID_ST_RATES, "Average: 381.9Kb, Now 400.0Kb");
    WinSetDlgItemText(st, ID_ST_FINISHTIME, "6:31:33 hrs, in 27:09 min");
    Pump();
    return PmWidgetOfWindow(RUNSTATE.hwndFrame.load());
  }
  void Toggle() {
    WinSendMsg(RUNSTATE.hwndStatus.load(), WM_COMMAND, MPFROMSHORT(CMD_TOGGLEVIEW), nullptr);
    Pump();
  }
  QWidget* Dialog(ULONG id, PFNWP pfn) {
    dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, pfn, 0, id, nullptr);
    EXPECT_NE(dlg, 0u);
    WinShowWindow(dlg, TRUE);
    Pump();
    return PmWidgetOfWindow(dlg);
  }

  HWND dlg = 0;
};

TEST_P(Looks, EveryTextOfTheMainWindowReadsOnItsBackgroundInBothViewsAndBothPages) {
  QWidget* top = CreateMain();
  for (const char* view : {"small view", "large view"}) {
    ExpectReadable(top, view);
    WinSendMsg(RUNSTATE.hwndNotebook.load(), BKM_TURNTOPAGE,
               MPFROMLONG(RUNSTATE.idConsolePage.load()), nullptr);
    HWND hwndText = WinWindowFromID(RUNSTATE.hwndConsole.load(), ID_CONSOLE_TEXT);
    // Lines enough to fill it, so that text shows whatever part is in sight.
    for (int i = 0; i < 40; i++)
      WinPostMleInsert(hwndText, "  3200K .......... .......... .......... .......... ......\n",
                       59);
    Pump();
    ExpectReadable(top, (std::string(view) + ", Console").c_str());
    WinSendMsg(RUNSTATE.hwndNotebook.load(), BKM_TURNTOPAGE,
               MPFROMLONG(RUNSTATE.idStatusPage.load()), nullptr);
    Toggle();
  }
}

// The Status page keeps its light green under every palette but a
// high-contrast one, whose window colour it takes (followed wholly).
TEST_P(Looks, ThePageKeepsItsColourUnlessTheDesktopAsksForHighContrast) {
  QWidget* top = CreateMain();
  QWidget* page = PmWidgetOfWindow(RUNSTATE.hwndStatus.load());
  QImage img = top->grab().toImage();
  QRgb want = GetParam() == Look::kHighContrast
                  ? QApplication::palette().color(QPalette::Window).rgb()
                  : qRgb(191, 255, 191);
  EXPECT_EQ(Read(img, Sight(page, top)).back, want | 0xff000000);
}

TEST_P(Looks, EveryTextOfTheDialogsReadsOnItsBackground) {
  QGuiApplication::clipboard()->setText(
      "see https://example.org/a.iso and ftp://ftp.example.org/pub/b.tar.gz");
  ExpectReadable(Dialog(DLG_URL, UrlDialogProc), "URL dialog");
  WinDestroyWindow(dlg);
  ExpectReadable(Dialog(DLG_SETTINGS, SettingsDialogProc), "Settings");
  WinDestroyWindow(dlg);
  ExpectReadable(Dialog(DLG_ABOUT, AboutDialogProc), "About");
}

// The tab column lies beside the page: no control of the Status page meets
// it, in either view, and its tabs show whole, without scroll arrows.
TEST_P(Looks, TheTabColumnCoversNoControlAndShowsItsTabsWhole) {
  QWidget* top = CreateMain();
  for (const char* view : {"small", "large"}) {
    SCOPED_TRACE(view);
    Pump();
    auto* tabs = top->findChild<QTabBar*>("tabs");
    ASSERT_NE(tabs, nullptr);
    QRect column;
    for (int i = 0; i < tabs->count(); i++) {
      QRect t = tabs->tabRect(i);
      EXPECT_TRUE(tabs->rect().contains(t)) << "tab " << i << " is cut";
      QFontMetrics fm(tabs->font());
      EXPECT_GE(t.height(), fm.horizontalAdvance(tabs->tabText(i))) << "tab " << i;
      column |= InTop(tabs, t, top);
    }
    for (QToolButton* b : tabs->findChildren<QToolButton*>())
      EXPECT_FALSE(b->isVisible()) << "the tabs scroll";
    QWidget* page = PmWidgetOfWindow(RUNSTATE.hwndStatus.load());
    for (QWidget* c : page->findChildren<QWidget*>()) {
      if (!c->isVisibleTo(top) || c->property("pmCut").toBool()) continue;
      QRect s = Sight(c, top);
      if (s.isEmpty()) continue;
      EXPECT_FALSE(s.intersects(column))
          << c->metaObject()->className() << " " << c->objectName().toStdString();
    }
    Toggle();
  }
}

// In the small view the Status group's title is drawn whole: the window
// shows it as the group alone draws it (nothing over it, no sliver of a
// control beside it in its band), and whatever else shows of a control
// shows whole.
TEST_P(Looks, TheSmallViewShowsTheStatusTitleWholeAndNoSliverOfAControl) {
  QWidget* top = CreateMain();
  ASSERT_EQ(RUNSTATE.fLargeView, 0);
  if (QWidget* f = QApplication::focusWidget()) f->clearFocus();
  Pump();
  QWidget* page = PmWidgetOfWindow(RUNSTATE.hwndStatus.load());
  auto* group = qobject_cast<QGroupBox*>(
      PmWidgetOfWindow(WinWindowFromID(RUNSTATE.hwndStatus.load(), ID_ST_GROUP)));
  ASSERT_NE(group, nullptr);
  QImage window = top->grab().toImage(), alone = group->grab().toImage();
  // The title's glyphs as the group alone draws them: the box round every
  // pixel of its title's place that is not the background.
  QFontMetrics fm(group->font());
  QRect title(fm.averageCharWidth(), 0, fm.horizontalAdvance(group->title()) + 4, fm.height());
  double s = window.devicePixelRatio();
  QRect titlePx((QPointF(title.topLeft()) * s).toPoint(), (QSizeF(title.size()) * s).toSize());
  const QRgb back = Read(alone, title).back;
  QRect glyphs;
  for (int y = titlePx.top(); y <= titlePx.bottom(); y++)
    for (int x = titlePx.left(); x <= titlePx.right(); x++)
      if ((alone.pixel(x, y) | 0xff000000) != back) glyphs |= QRect(x, y, 1, 1);
  ASSERT_FALSE(glyphs.isEmpty());
  QRect inTop = InTop(group, group->rect(), top);
  ASSERT_TRUE((Sight(group, top) & inTop).contains(InTop(group, title, top)))
      << "the title is cut off";
  // The window shows them just so: nothing over them, no sliver beside them.
  QPoint offset = (QPointF(inTop.topLeft()) * s).toPoint();
  int cDiffer = 0;
  for (int y = glyphs.top(); y <= glyphs.bottom(); y++)
    for (int x = glyphs.left(); x <= glyphs.right(); x++)
      if ((window.pixel(offset + QPoint(x, y)) | 0xff000000) != (alone.pixel(x, y) | 0xff000000))
        cDiffer++;
  EXPECT_EQ(cDiffer, 0) << "something lies over the title";
  // A control that shows only in part is not drawn: the window looks the
  // same there without it.
  int cCut = 0;
  for (QWidget* c : page->findChildren<QWidget*>()) {
    if (!c->isVisibleTo(top) || c->parentWidget() != page) continue;
    QRect sight = Sight(c, top);
    if (sight.isEmpty() || sight == InTop(c, c->rect(), top)) continue;
    cCut++;
    c->hide();
    QImage without = top->grab().toImage();
    c->show();
    QRect px((QPointF(sight.topLeft()) * s).toPoint(), (QSizeF(sight.size()) * s).toSize());
    EXPECT_EQ(window.copy(px), without.copy(px))
        << c->metaObject()->className() << " " << c->objectName().toStdString() << " shows cut";
  }
  EXPECT_GT(cCut, 0) << "the small view cuts no control: nothing was looked at";
}

INSTANTIATE_TEST_SUITE_P(Palettes, Looks,
                         ::testing::Values(Look::kDark, Look::kLight, Look::kHighContrast,
                                           Look::kBlackOnWhite),
                         [](const ::testing::TestParamInfo<Look>& i) {
                           switch (i.param) {
                             case Look::kDark:
                               return std::string("DarkAt16pt");
                             case Look::kLight:
                               return std::string("Light");
                             case Look::kHighContrast:
                               return std::string("HighContrast");
                             default:
                               return std::string("BlackOnWhite");
                           }
                         });

}  // namespace
