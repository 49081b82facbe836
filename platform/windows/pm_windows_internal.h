// pm_windows_internal.h: what the files of the windows room share, and the
// rooms above it may use: the kinds of windows, their widgets, geometry,
// fonts and colours, frames, dialogs, controls, focus and assistive
// technology. Only the .cc files of platform/ include it.
#pragma once

#include <functional>

#include "platform/msg/pm_msg_internal.h"

class QWidget;
class QPoint;
class QFont;
class QColor;
class QPalette;
class QPixmap;
class QString;
class QLineEdit;
class QKeyEvent;
class QThread;

namespace pm {

// Internal message: a multi-line entry field takes in its queued insertions.
#define WM_PMFLUSHMLE 0x0ffe

// Whether a class of this name is registered. Caller holds g_mx.
bool ClassExistsLocked(PCSZ pszClass);

// The widget of a client window or a dialog: paints through WM_PAINT; in a
// dialog, Enter presses the default button and Esc cancels.
QWidget* NewWindowWidget(HWND hwnd, bool fDialog, QWidget* parent);

// A text of the program as Qt's text; "~" marks a mnemonic in MnemonicText.
QString TextOf(PCSZ psz);

// The same text as the window shows it: the invisible format and control
// characters (C0 but for line feed and tab, DEL, C1, the direction controls
// U+202A-U+202E and U+2066-U+2069, U+200B-U+200F, U+FEFF and the like) are
// written out ("<U+202E>"), never obeyed, so that no name can disguise itself
// ("inv<U+202E>txt.desktop" never reads "invpotksed.txt"). Every text shown
// goes through it once, where it is shown; the program's records, the events
// and the log keep the bytes.
QString VisibleText(PCSZ psz);
QString MnemonicText(PCSZ psz);

// Places a window's widget from its lower-left geometry, then its children.
// A top-level window goes where PlaceTopLevel puts it.
void ApplyGeometry(HWND hwnd);

// Moves a top-level widget's frame to its upper-left corner at, or the least
// distance from there that puts the frame wholly inside the screen's
// available area (panels and docks left clear). Until the desktop has drawn
// the frame its size is not known; the widget is fitted again once it has.
// Main thread.
void PlaceTopLevel(QWidget* wid, QPoint at);
void ApplyChildGeometry(HWND hwnd);

// Height of the area a window's position is measured in (parent or screen).
int ParentHeight(HWND hwnd);
int ScreenHeight();

// Pixels of dialog units, from the dialog font's metrics.
int DuToPxX(int du);
int DuToPxY(int du);

// "9.WarpSans Bold" and friends as a desktop font.
QFont FontFromName(PCSZ pszFont);

// The templates' font ("9.WarpSans"), which the notebook's tabs and status
// line and the frame's menus take too, whatever the desktop's font.
QFont DialogFont();
QColor ColorFromRgb(ULONG rgb);

// True when the desktop asks for high contrast: its window, field and
// button colours and their texts are near black and white (the one set near
// black, the other near white) and differ by at least 7:1. The program then
// follows the desktop's palette wholly, its own colours left aside.
bool HighContrastDesktop();

// The contrast ratio of two colours (1 to 21), as WCAG measures it.
double ContrastRatio(const QColor& a, const QColor& b);

// Gives a palette a template's colours: the background (0: none) on the
// given roles' side, the text colour, which without a colour of its own
// (0) is the neutral text colour wherever there is a background, so that no
// palette's text colour meets a background it was not chosen for. Disabled
// text stays readable on that background. Nothing under high contrast.
void SetTemplateColors(QPalette* pal, ULONG rgbFore, ULONG rgbBack, bool fWindowToo);
QPixmap PixmapOfPointer(HPOINTER hptr);

// A presentation colour of a window: its own, its nearest parent's or the
// desktop's; false when none of them has it.
bool QueryPresColor(HWND hwnd, ULONG idAttr, ULONG* prgb);

// Makes the system menu of a frame or a dialog and its pull-down. Caller holds g_mx.
HWND CreateSysMenuLocked(WindowRec* frame);

// The procedure of a system menu and its pull-down (MM_*).
MRESULT SysMenuProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// Places a frame's menu bar and client in it.
void LayoutFrame(WindowRec* f);

// Height of the title bar the desktop draws over a top-level window.
int TitleHeight(WindowRec* f);

// A frame that goes takes its detached menu bar with it. Caller holds g_mx.
void DestroyDetachedMenuLocked(WindowRec* f);

// Detaches a menu bar (HWND_OBJECT) or attaches it to a frame; the old parent or 0.
HWND SetMenuParent(WindowRec* w, HWND hwndNewParent, BOOL fRedraw);

// Frame-level accelerator lookup for the key filter: the command or 0.
USHORT AcceleratorCommand(HWND hwndFrame, int qtKey, bool fCtrl);
void InstallKeyFilter();

// The frame flags of a dialog's template.
ULONG DialogFrameFlags(WindowRec* d);

// Creates one control of a template as a child of hwndParent (owner hwndOwner).
HWND CreateControl(HWND hwndParent, HWND hwndOwner, const DLGITEM& item, PCSZ pszDialogFont,
                   ULONG rgbDialogBack);

// Applies the presentation colours again to the controls of hwnd and of its
// children. Owner thread.
void RestyleControls(HWND hwnd);

// The multi-line entry field: its widget for a template item, its record
// (caller holds g_mx) and its procedure.
QWidget* NewMleWidget(const DLGITEM& item, QWidget* parent);
void SetMleExtraLocked(WindowRec* w);
// A console view that is hidden only queues what other threads insert: this
// takes it in, for a reader of its whole text (assistive technology). Owner
// thread, without the lock.
class ConsoleView;
void TakeInQueuedConsoleText(ConsoleView* v);
MRESULT MleProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// The notebook (WC_NOTEBOOK), its layout of tabs, pages and status line.
HWND CreateNotebook(HWND hwndParent, HWND hwndOwner, ULONG flStyle, LONG x, LONG y, LONG cx,
                    LONG cy, ULONG id);
void LayoutNotebook(HWND hwnd);

// Whether the parents of a widget leave its middle in sight (of a tab bar:
// the middle of its current tab). Main thread.
bool InSight(QWidget* w);

// The control after (fNext) or before from in the focus chain of the window
// top (the order of the templates) that takes the focus by Tab and is in
// sight; null when there is none but from. From null the chain starts at top.
QWidget* FocusInSight(QWidget* top, QWidget* from, bool fNext);

// Tab and Shift+Tab in the top-level window top (and what Qt does when the
// focus control goes): the focus to FocusInSight; false when there is none.
bool MoveFocusInSight(QWidget* top, bool fNext);

// Roles, names and the Console's text for assistive technology, and the
// ring that shows the focus. Main thread, once, before the first window.
void InstallAccessibility();

// Names the controls of a dialog loaded from template idDlg (the registered
// CTLNAME table). Main thread.
void ApplyControlNames(HWND hwndDlg, ULONG idDlg);

// The focus ring is drawn again: its control changed inside (a tab bar turned).
void RefreshFocusRing();

// The ring that shows the focus follows it from now on (pm_focus.cc). Main
// thread, once, from InstallAccessibility.
void InstallFocusRing();

// The control inside w that had the focus last (a notebook: the control of
// its page), when it takes the focus by Tab and is in sight; else null.
QWidget* KeptFocusInSight(QWidget* w);

// Around a text the program sets in an entry field (its events raised
// inside): a read-only field with the focus tells assistive technology of
// such changes at most every two seconds, the latest when the time is up.
class ProgramText {
 public:
  explicit ProgramText(QLineEdit* e);
  ~ProgramText();
  ProgramText(const ProgramText&) = delete;
  ProgramText& operator=(const ProgramText&) = delete;

 private:
  QLineEdit* e_;
  bool fTold_ = false;  // the change is told: the pace starts again
};

// The copy key (Ctrl+C) in the control w: copies the selection it holds (of
// a tab: the Console's on the page shown) and returns true; false when there
// is none, and the key is the window's.
bool CopyFromFocus(QWidget* w, QKeyEvent* e);

// Properties that carry what assistive technology reads of a control: a
// slider's value as told (SLM_SETTOLDVALUE), a spin button box's limits.
inline constexpr char kToldValue[] = "pmToldValue";
inline constexpr char kSpinLower[] = "pmSpinLower";
inline constexpr char kSpinUpper[] = "pmSpinUpper";

}  // namespace pm
