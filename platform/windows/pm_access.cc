// pm_access.cc: what a screen reader meets (the focus in sight and its ring
// are pm_focus.cc's): the names of the controls that no text of their own
// names, and the roles, values and texts that assistive technology reads
// (windows and dialogs, the progress slider as a progress indicator, the
// Console's and the entry fields' texts, the spin button, check boxes that
// tick as a click does), and the pace at which a focused field's changes of
// text are told. Main thread only, like the widgets.

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFocusFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QSlider>
#include <QTabBar>
#include <QTimer>
#include <map>
#include <string>
#include <vector>

#include "platform/windows/pm_consoleview.h"
#include "platform/windows/pm_windows_internal.h"

namespace pm {

namespace {

// ---- Names ------------------------------------------------------------------

// Registered once at start-up by the main thread, read after.
std::map<ULONG, std::vector<CTLNAME>> g_names;

QString TextOfWindow(HWND hwnd) {
  char sz[256];
  WinQueryWindowText(hwnd, sizeof sz, sz);
  return TextOf(sz).remove('~');
}

// ---- Roles, values and texts ------------------------------------------------

// A frame or a dialog (modal while it runs modally), or a notebook page.
class WindowAccessible : public QAccessibleWidget {
 public:
  WindowAccessible(QWidget* w, QAccessible::Role role) : QAccessibleWidget(w, role) {}
  QAccessible::State state() const override {
    QAccessible::State st = QAccessibleWidget::state();
    if (widget()->isWindow() && widget()->isModal()) st.modal = true;
    return st;
  }
};

// The read-only slider shows how far the download has come: a progress
// indicator whose value is the percentage the window shows beside it (0 to
// 100, SLM_SETTOLDVALUE; the arm's position stops at 99), which assistive
// technology cannot move.
class ProgressAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  explicit ProgressAccessible(QSlider* s) : QAccessibleWidget(s, QAccessible::ProgressBar) {}
  void* interface_cast(QAccessible::InterfaceType t) override {
    if (t == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
  }
  QAccessible::State state() const override {
    QAccessible::State st = QAccessibleWidget::state();
    st.focusable = false;
    st.readOnly = true;
    return st;
  }
  QVariant currentValue() const override { return Slider()->property(kToldValue).toInt(); }
  void setCurrentValue(const QVariant&) override {}
  QVariant maximumValue() const override { return 100; }
  QVariant minimumValue() const override { return 0; }
  QVariant minimumStepSize() const override { return 0; }

 private:
  QSlider* Slider() const { return static_cast<QSlider*>(widget()); }
};

// A control whose text a screen reader reads through the text interface: in
// runs that cover the text whole (a screen reader rebuilds it from them),
// offsets in characters of AllText().
class TextAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  TextAccessible(QWidget* w, QAccessible::Role role) : QAccessibleWidget(w, role) {}
  void* interface_cast(QAccessible::InterfaceType t) override {
    if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
  }
  QString text(int startOffset, int endOffset) const override {
    QString t = AllText();
    if (endOffset < 0 || endOffset > t.size()) endOffset = (int)t.size();
    startOffset = std::clamp(startOffset, 0, endOffset);
    return t.mid(startOffset, endOffset - startOffset);
  }
  QString text(QAccessible::Text t) const override { return QAccessibleWidget::text(t); }
  int characterCount() const override { return (int)AllText().size(); }
  QRect characterRect(int) const override { return QRect(); }
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  QString attributes(int, int* startOffset, int* endOffset) const override {
    *startOffset = 0;
    *endOffset = characterCount();
    return QString();
  }
  void addSelection(int startOffset, int endOffset) override {
    setSelection(0, startOffset, endOffset);
  }

 protected:
  virtual QString AllText() const = 0;
};

// The Console: read-only text (lines ended by "\n"), read line by line as
// the caret moves.
class ConsoleAccessible : public TextAccessible {
 public:
  explicit ConsoleAccessible(ConsoleView* v) : TextAccessible(v, QAccessible::EditableText) {}
  QAccessible::State state() const override {
    QAccessible::State st = QAccessibleWidget::state();
    st.readOnly = true;
    st.multiLine = true;
    st.selectableText = true;
    return st;
  }
  void selection(int selectionIndex, int* startOffset, int* endOffset) const override {
    qsizetype from = 0, to = 0;
    if (selectionIndex == 0) View()->SelectionRange(&from, &to);
    *startOffset = (int)from;
    *endOffset = (int)to;
  }
  int selectionCount() const override {
    qsizetype from, to;
    View()->SelectionRange(&from, &to);
    return from != to ? 1 : 0;
  }
  void removeSelection(int) override { View()->Select(0, 0); }
  void setSelection(int, int startOffset, int endOffset) override {
    View()->Select(startOffset, endOffset);
  }
  int cursorPosition() const override { return (int)View()->CursorOffset(); }
  void setCursorPosition(int position) override { View()->Select(position, position); }
  int characterCount() const override { return (int)View()->TextLength(); }

 private:
  QString AllText() const override { return View()->Text(); }
  // What a hidden Console queued comes in before it is read.
  ConsoleView* View() const {
    auto* v = static_cast<ConsoleView*>(widget());
    TakeInQueuedConsoleText(v);
    return v;
  }
};

// An entry field (Qt's own reports empty runs, from which a screen reader
// rebuilds the text one character short), with its caret and selection.
class EntryAccessible : public TextAccessible {
 public:
  explicit EntryAccessible(QLineEdit* e, QAccessible::Role role = QAccessible::EditableText)
      : TextAccessible(e, role) {}
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) return AllText();
    return QAccessibleWidget::text(t);
  }
  using TextAccessible::text;
  QAccessible::State state() const override {
    QAccessible::State st = QAccessibleWidget::state();
    st.readOnly = Entry()->isReadOnly();
    st.editable = !Entry()->isReadOnly();
    st.selectableText = true;
    return st;
  }
  void selection(int selectionIndex, int* startOffset, int* endOffset) const override {
    *startOffset = *endOffset = 0;
    if (selectionIndex != 0 || !Entry()->hasSelectedText()) return;
    *startOffset = Entry()->selectionStart();
    *endOffset = *startOffset + Entry()->selectedText().size();
  }
  int selectionCount() const override { return Entry()->hasSelectedText() ? 1 : 0; }
  void removeSelection(int) override { Entry()->deselect(); }
  void setSelection(int, int startOffset, int endOffset) override {
    Entry()->setSelection(startOffset, endOffset - startOffset);
  }
  int cursorPosition() const override { return Entry()->cursorPosition(); }
  void setCursorPosition(int position) override { Entry()->setCursorPosition(position); }
  int offsetAtPoint(const QPoint& point) const override {
    return Entry()->cursorPositionAt(Entry()->mapFromGlobal(point));
  }

 protected:
  QString AllText() const override { return Entry()->displayText(); }
  QLineEdit* Entry() const { return static_cast<QLineEdit*>(widget()); }
};

// The entry field of a spin button is the spin button for assistive
// technology: the control that takes the focus, with its value and limits
// (kept by the box as kSpinLower and kSpinUpper).
class SpinAccessible : public EntryAccessible, public QAccessibleValueInterface {
 public:
  explicit SpinAccessible(QLineEdit* e) : EntryAccessible(e, QAccessible::SpinBox) {}
  void* interface_cast(QAccessible::InterfaceType t) override {
    if (t == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    return TextAccessible::interface_cast(t);
  }
  QVariant currentValue() const override { return Entry()->text().toInt(); }
  void setCurrentValue(const QVariant& v) override {
    Entry()->setText(
        QString::number(std::clamp(v.toInt(), minimumValue().toInt(), maximumValue().toInt())));
  }
  QVariant maximumValue() const override { return Box()->property(kSpinUpper).toInt(); }
  QVariant minimumValue() const override { return Box()->property(kSpinLower).toInt(); }
  QVariant minimumStepSize() const override { return 1; }

 private:
  QWidget* Box() const { return widget()->parentWidget(); }
};

// The box of a spin button holds only its entry field for assistive
// technology: the arrows, which take no focus, are not shown apart.
class SpinBoxAccessible : public QAccessibleWidget {
 public:
  explicit SpinBoxAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Grouping) {}
  int childCount() const override { return Edit() ? 1 : 0; }
  QAccessibleInterface* child(int index) const override {
    return index == 0 && Edit() ? QAccessible::queryAccessibleInterface(Edit()) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* c) const override {
    return c && Edit() && c->object() == Edit() ? 0 : -1;
  }

 private:
  QLineEdit* Edit() const {
    return widget()->findChild<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
  }
};

// A check box that assistive technology ticks as a click does, so that the
// program hears of it (WM_CONTROL): the view's Small box turns the view, Auto
// Select stops the countdown. (Qt's own only flips the mark, unheard.)
class CheckBoxAccessible : public QAccessibleWidget {
 public:
  explicit CheckBoxAccessible(QCheckBox* b) : QAccessibleWidget(b, QAccessible::CheckBox) {}
  QString text(QAccessible::Text t) const override {
    if (t != QAccessible::Name || !widget()->accessibleName().isEmpty())
      return QAccessibleWidget::text(t);
    // The text without the marks of its mnemonic ("&&" is an ampersand).
    return Box()->text().replace("&&", QChar(1)).remove('&').replace(QChar(1), "&");
  }
  QAccessible::State state() const override {
    QAccessible::State st = QAccessibleWidget::state();
    st.checkable = true;
    st.checked = Box()->isChecked();
    return st;
  }
  QStringList actionNames() const override {
    return QStringList(toggleAction()) + QAccessibleWidget::actionNames();
  }
  void doAction(const QString& action) override {
    if (action != toggleAction() && action != pressAction()) {
      QAccessibleWidget::doAction(action);
      return;
    }
    if (widget()->isEnabled()) Box()->click();
  }

 private:
  QCheckBox* Box() const { return static_cast<QCheckBox*>(widget()); }
};

// Our interfaces, asked before Qt's own (the factory installed last is asked
// first). The windows are told by the names the layer gives their widgets.
// No window record is looked up here: Qt may ask while g_mx is held.
// A check box is asked for while it is being made, before it is known as a
// window of ours: every check box ticks as a click does.
QAccessibleInterface* AccessibleOf(const QString&, QObject* o) {
  if (auto* v = dynamic_cast<ConsoleView*>(o)) return new ConsoleAccessible(v);
  if (auto* b = qobject_cast<QCheckBox*>(o)) return new CheckBoxAccessible(b);
  auto* w = qobject_cast<QWidget*>(o);
  if (!w) return nullptr;
  // An entry field in a window of ours (the part of a combo box or a spin
  // button too, asked for while it is being made).
  if (auto* e = qobject_cast<QLineEdit*>(w); e && HwndOfWidget(e->window())) {
    if (e->parentWidget() && e->parentWidget()->property(kSpinUpper).isValid())
      return new SpinAccessible(e);
    return new EntryAccessible(e);
  }
  if (!HwndOfWidget(w)) return nullptr;
  if (w->property(kSpinUpper).isValid()) return new SpinBoxAccessible(w);
  if (auto* s = qobject_cast<QSlider*>(w)) return new ProgressAccessible(s);
  const QString name = w->objectName();
  if (w->isWindow() && name == "frame") return new WindowAccessible(w, QAccessible::Window);
  if (name.startsWith("dlg:"))
    return new WindowAccessible(w, w->isWindow() ? QAccessible::Dialog : QAccessible::Pane);
  return nullptr;
}

// ---- The pace of changes told -------------------------------------------------

// A read-only field that has the focus tells assistive technology of the
// program's changes of its text at most once per kTextPaceMs: a change that
// comes sooner is held back, and the latest text is told when the time is up,
// or at once for a change of state (PmTellTextNow). Otherwise a screen reader
// would read a status that changes a few times a second without end, each
// reading cut off by the next. The user's own changes are told as ever.
const qint64 kTextPaceMs = 2000;

struct Pace {
  QElapsedTimer told;  // since a change of the text was told last
  bool fHeld = false;  // a change waits to be told
  QString textTold;    // while one waits: the text assistive technology knows
};
std::map<const QObject*, Pace> g_pace;
const QObject* g_holding = nullptr;  // the field whose events are held back now
QAccessible::UpdateHandler g_nextHandler = nullptr;

void PacedUpdate(QAccessibleEvent* e);

// Hands an event on to assistive technology.
void Tell(QAccessibleEvent* e) {
  if (g_nextHandler) {
    g_nextHandler(e);
    return;
  }
  QAccessible::installUpdateHandler(nullptr);
  QAccessible::updateAccessibility(e);
  QAccessible::installUpdateHandler(PacedUpdate);
}

void PacedUpdate(QAccessibleEvent* e) {
  if (g_holding && e->object() == g_holding) return;
  Tell(e);
}

Pace& PaceOf(QLineEdit* e) {
  auto it = g_pace.find(e);
  if (it != g_pace.end()) return it->second;
  QObject::connect(e, &QObject::destroyed, [e] { g_pace.erase(e); });
  return g_pace[e];
}

// Tells the change that waits, as one change from the text told last.
void TellHeld(QLineEdit* e) {
  auto it = g_pace.find(e);
  if (it == g_pace.end() || !it->second.fHeld) return;
  Pace& p = it->second;
  p.fHeld = false;
  p.told.start();
  if (e->text() != p.textTold) {
    QAccessibleTextUpdateEvent changed(e, 0, p.textTold, e->text());
    Tell(&changed);
  }
  QAccessibleTextCursorEvent caret(e, e->cursorPosition());
  Tell(&caret);
}

}  // namespace

ProgramText::ProgramText(QLineEdit* e) : e_(e) {
  if (!e->isReadOnly() || QApplication::focusWidget() != e) return;
  Pace& p = PaceOf(e);
  if (!p.told.isValid() || p.told.elapsed() >= kTextPaceMs) {
    fTold_ = true;
    return;
  }
  if (!p.fHeld) {
    p.fHeld = true;
    p.textTold = e->text();
    QTimer::singleShot(kTextPaceMs - p.told.elapsed(), e, [e] { TellHeld(e); });
  }
  g_holding = e;
}

ProgramText::~ProgramText() {
  if (g_holding == e_) g_holding = nullptr;
  if (fTold_) PaceOf(e_).told.start();
}

void InstallAccessibility() {
  static bool done = false;
  if (done || !qApp) return;
  done = true;
  QAccessible::installFactory(AccessibleOf);
  g_nextHandler = QAccessible::installUpdateHandler(PacedUpdate);
  InstallFocusRing();
}

namespace {
// The message room runs it as it makes the application object.
const bool kInstalledAtStart = (g_pfnAppStarted = InstallAccessibility, true);
}  // namespace

void ApplyControlNames(HWND hwndDlg, ULONG idDlg) {
  auto it = g_names.find(idDlg);
  if (it == g_names.end()) return;
  for (const CTLNAME& n : it->second) {
    QWidget* w = WidgetOf(WinWindowFromID(hwndDlg, n.id));
    if (!w) continue;
    QWidget* target = w->focusProxy() ? w->focusProxy() : w;
    QString name;
    if (n.idLabel) {
      HWND hwndLabel = WinWindowFromID(hwndDlg, n.idLabel);
      name = TextOfWindow(hwndLabel);
      if (auto* label = qobject_cast<QLabel*>(WidgetOf(hwndLabel))) label->setBuddy(target);
    } else {
      name = TextOf(n.pszName);
    }
    // The control and the parts of it that take the focus (the entry field
    // and list of a combo box) all go by the name.
    w->setAccessibleName(name);
    target->setAccessibleName(name);
    for (QWidget* part : w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (part->focusPolicy() != Qt::NoFocus && part->accessibleName().isEmpty())
        part->setAccessibleName(name);
    // An icon button shows its command's name when the pointer rests on it.
    if (auto* b = qobject_cast<QPushButton*>(w); b && b->text().isEmpty()) b->setToolTip(name);
  }
}

}  // namespace pm

using namespace pm;

void PmRegisterControlNames(ULONG idDlg, const CTLNAME* pNames, ULONG cNames) {
  g_names[idDlg].assign(pNames, pNames + cNames);
}

BOOL PmTellTextNow(HWND hwnd) {
  return LONGFROMMR(OnOwner(hwnd, [&]() -> MRESULT {
    auto* e = qobject_cast<QLineEdit*>(WidgetOf(hwnd));
    if (!e) return MRFROMLONG(FALSE);
    TellHeld(e);
    return MRFROMLONG(TRUE);
  }));
}

BOOL PmDescribeControl(HWND hwnd, PCSZ pszDescription) {
  return LONGFROMMR(OnOwner(hwnd, [&]() -> MRESULT {
    QWidget* w = WidgetOf(hwnd);
    if (!w) return MRFROMLONG(FALSE);
    w->setAccessibleDescription(TextOf(pszDescription));
    if (QWidget* proxy = w->focusProxy()) proxy->setAccessibleDescription(TextOf(pszDescription));
    return MRFROMLONG(TRUE);
  }));
}
