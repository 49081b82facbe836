// pm_windows.h: the windows room of the platform layer: windows and their
// widgets, classes, texts, painting, positions and dialog units, fonts,
// colours, icons, frames with menus and accelerators, dialogs from templates,
// the controls (the fitting of their texts is the text room's), the Console
// field and view, the notebook, the message box and the file dialog, and what
// keyboard and screen-reader users meet (focus in sight, names, roles and
// values for assistive technology). Focus and assistive technology share a
// circle with the controls (the controls name themselves to it, and it reads
// the controls), so they are one room. Links the message room below it.
#pragma once

#include "platform/pm_base.h"
#include "platform/msg/pm_msg.h"

// ---- Message box --------------------------------------------------------------
#define MB_OK 0x0000
#define MB_NOICON 0x0000
#define MB_APPLMODAL 0x0000
#define MB_MOVEABLE 0x4000
#define MBID_OK 1
#define MBID_ERROR 0xffff
// Application-modal box with one OK button and no icon. Runs a nested
// message loop (sends and posted messages are served) until the user closes
// it or a close request of the program arrives. Main thread. MBID_OK once it
// has ended (at once, unshown, after a close request); MBID_ERROR on any other
// thread.
ULONG WinMessageBox(HWND hwndParent, HWND hwndOwner, PCSZ pszText, PCSZ pszCaption, ULONG idWindow,
                    ULONG flStyle);

// ---- File dialog (pm_filedlg.cc) ------------------------------------------------
#define FDS_CENTER 0x00000001
#define FDS_OPEN_DIALOG 0x00000100
#define CCHMAXPATH 260
typedef struct FILEDLG {
  ULONG cbSize;
  ULONG fl;                     // FDS_*
  LONG lReturn;                 // out: DID_OK or DID_CANCEL
  PCSZ pszTitle;
  PCSZ pszOKButton;             // text of the OK button, or null
  char szFullFile[CCHMAXPATH];  // in: the initial name, e.g. "*.txt;*.lst" (patterns
                                // separated by ";" become the filter; every file
                                // can be shown too); out: the chosen full path
} FILEDLG;
// The desktop's file dialog, application-modal, with a nested message loop
// like WinDlgBox. Sets lReturn and, with DID_OK, szFullFile; a chosen path that
// does not fit szFullFile counts as cancelled. Returns a nonzero value when
// the dialog ran: the owner, or HWND_DESKTOP. Main thread; 0 on any other
// thread or without pfild. The modal hook gets PMMODAL_FILEDLG with the
// owner and the title in pszText before any dialog is built, and may answer
// in place of the user (then no dialog is built at all).
HWND WinFileDlg(HWND hwndParent, HWND hwndOwner, FILEDLG* pfild);

// ---- Windows and controls -----------------------------------------------------
// A window belongs to the thread that created it. The calls below may be made
// from any thread; on a window of another thread they become synchronous sends.
// Those that give FALSE, 0 or null on failure do so for a window that is gone.
#define QWL_USER 0  // window word 0, free for the program
// Window words: index 0, 4, 8 or 12. Any thread, without a send. FALSE (0) for
// a window that is gone or another index.
BOOL WinSetWindowULong(HWND hwnd, LONG index, ULONG ul);
ULONG WinQueryWindowULong(HWND hwnd, LONG index);
// The child of hwndParent with that id. Any thread. 0 when there is none.
HWND WinWindowFromID(HWND hwndParent, ULONG id);
#define QW_PARENT 5
#define QW_OWNER 4
// Any thread. 0 for a window that is gone, for a cmd it does not know, and for
// QW_TOP of a window without children.
HWND WinQueryWindow(HWND hwnd, LONG cmd);
// Any thread. 0 for a window that is gone.
ULONG WinQueryWindowId(HWND hwnd);
// Any thread. From another thread the text is handed over without waiting
// (TRUE then), behind the sends already waiting: the latest text set for a
// window wins and is applied when the owner comes to the first of them that
// waits (a text set meanwhile replaces the waiting one), and a text equal to
// the one a static text or entry field has already is no change at all. Only
// once 64 sends wait for the owner does the caller wait as for WinSendMsg.
// FALSE for a window that is gone.
BOOL WinSetWindowText(HWND hwnd, PCSZ pszText);
// Copies the window's text, cut by PmCopyText to cchBuf bytes with its NUL:
// the latest set, even while it waits for the owner to show it. Any thread.
// 0, and an empty text, for a window that is gone; 0 without a buffer.
LONG WinQueryWindowText(HWND hwnd, LONG cchBuf, char* pszBuf);
// The two above for the dialog's control idItem (none: as for a window that is
// gone).
BOOL WinSetDlgItemText(HWND hwndDlg, ULONG idItem, PCSZ pszText);
ULONG WinQueryDlgItemText(HWND hwndDlg, ULONG idItem, LONG cchBuf, char* pszBuf);
// Any thread. FALSE for a window that is gone.
BOOL WinEnableWindow(HWND hwnd, BOOL fEnable);
// Switches the drawing of a window off (while it is filled) and on again. Any
// thread. FALSE for a window that is gone.
BOOL WinEnableWindowUpdate(HWND hwnd, BOOL fEnable);
// Any thread, without a send. FALSE also for a window that is gone.
BOOL WinIsWindowEnabled(HWND hwnd);
// Any thread. FALSE for a window that is gone.
BOOL WinShowWindow(HWND hwnd, BOOL fShow);
// Visible in the window system's sense: the window and all its parents are
// shown (a page that is not the notebook's top page is not visible). Any
// thread. FALSE also for a window that is gone, or one without a widget.
BOOL WinIsWindowVisible(HWND hwnd);
// The program's top-level window (frame or dialog) that is the desktop's
// active window, or 0 when none of them is. Main thread.
HWND WinQueryActiveWindow(HWND hwndDesktop);
// Gives the keyboard focus to a control. A control that its parents leave
// out of sight (its middle is cut off, as in a window's smaller view) takes
// no focus: the next control in sight, in the template's order, takes it, and
// Tab and Shift+Tab pass such controls by. Of a notebook, the tab of its top
// page counts. Any thread. FALSE for a window that is gone or has no widget.
BOOL WinSetFocus(HWND hwndDesktop, HWND hwndFocus);
// The control that holds the keyboard focus, or 0 when none of the program's
// windows does (and on any thread but the main thread).
HWND WinQueryFocus(HWND hwndDesktop);
// Destroys the window and its children (each gets WM_DESTROY, children first).
// The thread that owns it only: FALSE for another thread's window, or one that
// is gone.
BOOL WinDestroyWindow(HWND hwnd);
// Whether the window exists. Any thread.
BOOL WinIsWindow(HAB hab, HWND hwnd);
// Appends text to a console field (a read-only multi-line entry field without
// word wrap) without waiting for its owner: insertions from one thread arrive
// in order, in pieces, and the field keeps the last 4 MiB of its text. Any
// thread; never waits for the owner. FALSE for a window that is no console
// field (an editing field among them).
BOOL WinPostMleInsert(HWND hwndMle, PCSZ pchText, ULONG cb);

// Control messages.
#define EM_SETTEXTLIMIT 0x0143  // mp1: bytes the text may hold (UTF-8, cut where a character ends)
#define MLM_INSERT 0x01bb             // mp1: text
#define MLM_SETFIRSTCHAR 0x01bc       // mp1: position
#define MLM_SETSEL 0x01bd             // mp1: anchor, mp2: cursor
#define MLM_QUERYTEXTLENGTH 0x01be
#define BM_QUERYCHECK 0x0124
#define BM_SETCHECK 0x0125            // mp1: 0 or 1
#define SLM_SETSLIDERINFO 0x0369      // mp1: MPFROM2SHORT(SMA_..., SMA_...), mp2: value
#define SLM_QUERYSLIDERINFO 0x036a
#define SMA_SLIDERARMPOSITION 0x0001
#define SMA_INCREMENTVALUE 0x0002
#define SLM_SETTOLDVALUE 0x036b       // mp1: the value assistive technology reads, 0 to 100
#define BKM_INSERTPAGE 0x0353         // mp2: MPFROM2SHORT(style, order); returns page id
#define BKM_SETPAGEWINDOWHWND 0x0354  // mp1: page id, mp2: window
#define BKM_SETTABTEXT 0x0355         // mp1: page id, mp2: text
#define BKM_SETSTATUSLINETEXT 0x0356  // mp1: page id, mp2: text
#define BKM_QUERYSTATUSLINETEXT 0x0357  // mp1: page id, mp2: (char*) buffer of 256 bytes
#define BKM_TURNTOPAGE 0x0358         // mp1: page id
#define BKM_QUERYTOPPAGEID 0x0359
#define BKA_MAJOR 0x0040
#define BKA_AUTOPAGESIZE 0x0100
#define BKA_STATUSTEXTON 0x0001
#define BKA_LAST 0x0002
#define LM_QUERYITEMCOUNT 0x0160
#define LM_INSERTITEM 0x0161          // mp1: index or LIT_END, mp2: text
#define LM_SELECTITEM 0x0164          // mp1: index, mp2: TRUE
#define LM_QUERYITEMTEXT 0x0168       // mp1: MPFROM2SHORT(index, cch), mp2: buffer
#define LIT_END (-1)
#define SPBM_SETLIMITS 0x0200         // mp1: upper, mp2: lower
#define SPBM_SETCURRENTVALUE 0x0201   // mp1: value
#define SPBM_QUERYVALUE 0x0202        // mp1: (LONG*) out

// Window classes and plain windows.
#define CS_SIZEREDRAW 0x0004
#define WC_NOTEBOOK ((PCSZ) "#40")  // notebook: major tabs on the right, a status line per page
#define BKS_TABBEDDIALOG 0x0800
#define BKS_MAJORTABRIGHT 0x0001
#define BKS_BACKPAGESBR 0x0002
// Registers (or registers again, with the new procedure) a window class. Any
// thread. FALSE for an empty name.
BOOL WinRegisterClass(HAB hab, PCSZ pszClassName, PFNWP pfnWndProc, ULONG flStyle, ULONG cbWindowData);
// Creates a window of a registered class (or an object window when hwndParent
// is HWND_OBJECT); its procedure gets WM_CREATE before the call returns. Any
// thread; the window belongs to the calling thread, and has a widget only when
// made on the main thread inside a window that has one. The notebook
// (WC_NOTEBOOK) is made on the main thread only. 0 for a class that is not
// registered (or a built-in one other than the notebook), or when WM_CREATE
// answers nonzero (the window is destroyed again).
HWND WinCreateWindow(HWND hwndParent, PCSZ pszClass, PCSZ pszName, ULONG flStyle, LONG x, LONG y,
                     LONG cx, LONG cy, HWND hwndOwner, HWND hwndInsertBehind, ULONG id,
                     void* pCtlData, void* pPresParams);
// What a window of that kind does with a message its procedure leaves to it.
// From a window procedure, on the window's thread. Null for a window that is
// gone.
MRESULT WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT WinDefDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// Gives the window a new procedure and returns the old one, which the new one
// calls for what it does not handle itself. Any thread (the procedure runs on
// the window's). Null for a window that is gone.
PFNWP WinSubclassWindow(HWND hwnd, PFNWP pfnwp);

// ---- Resources: dialog templates, menus, accelerators, icons -----------------------
// The program keeps its templates as tables (ui/) and registers them once; the
// calls that load a dialog, a menu or an icon by id find them here.

// Window styles.
#define WS_VISIBLE 0x80000000u
#define WS_DISABLED 0x40000000u
#define WS_GROUP 0x00010000u
#define WS_TABSTOP 0x00020000u
// Control kinds of a template item.
#define CTL_STATIC 1
#define CTL_ENTRY 2
#define CTL_MLE 3
#define CTL_GROUPBOX 4
#define CTL_PUSHBUTTON 5
#define CTL_CHECKBOX 6     // automatic check box
#define CTL_SLIDER 7       // read-only slider
#define CTL_COMBO 8        // simple combo box: entry field with its list always shown
#define CTL_LISTBOX 9
#define CTL_SPIN 10        // spin button with its own entry field
#define CTL_ICON 11        // static icon
#define CTL_FRAMELINE 12   // static frame line
// Item styles (a style applies to the kinds named).
#define ES_READONLY 0x0001      // entry field
#define ES_AUTOSCROLL 0x0002    // entry field
#define ES_MARGIN 0x0004        // entry field: a border around it
#define ES_CENTER 0x0008        // entry field
#define BS_DEFAULT 0x0010       // push button: Enter presses it
#define BS_NOPOINTERFOCUS 0x0020  // push button: a click does not take the focus
#define BS_ICON 0x0040          // push button: shows its icon instead of a text
#define DT_CENTER 0x0100        // static text
#define DT_WORDBREAK 0x0200     // static text
#define MLS_READONLY 0x0001
#define MLS_VSCROLL 0x0002
#define MLS_HSCROLL 0x0004
#define MLS_WORDWRAP 0x0008
#define SPBS_ALLCHARACTERS 0x0001
// Colours: RGB values marked as given; colour indexes of the window system.
#define PMRGB(r, g, b) (0x01000000u | ((ULONG)(r) << 16) | ((ULONG)(g) << 8) | (ULONG)(b))
#define PMRGB_NONE 0u
#define CLR_BACKGROUND 0  // white on the screen
#define CLR_NEUTRAL 7     // black on the screen
#define CLR_DARKGRAY 8
#define CLR_PALEGRAY 15
// The RGB value of a colour index (black for one it does not know). Any
// thread.
ULONG PmRgbFromIndex(LONG clrIndex);

// Presentation parameters: colours a window gives itself and its children. A
// control takes each from itself, else from the nearest parent that has it,
// else from HWND_DESKTOP (the program's look, set once at start-up). Push
// buttons with colours of their own (rgbFore/rgbBack of the template) draw
// their border, pressed, focus and disabled states with them.
#define PP_BORDERCOLOR 1              // the border of a push button
#define PP_FOCUSBORDERCOLOR 2         // the border of the push button that has the focus
#define PP_HILITEBACKGROUNDCOLOR 3    // a push button's background while pressed
#define PP_DISABLEDFOREGROUNDCOLOR 4  // a disabled push button's text
#define PP_DISABLEDBACKGROUNDCOLOR 5  // a disabled push button's background
// Sets one parameter (cbAttrValue 4, *pAttrValue a PMRGB value) and restyles
// the controls that take it. Main thread, or the thread that owns hwnd. FALSE
// for a value that is not 4 bytes, and for a window that is gone.
BOOL WinSetPresParam(HWND hwnd, ULONG idAttrType, ULONG cbAttrValue, const void* pAttrValue);

typedef struct DLGITEM {
  ULONG kind;         // CTL_*
  ULONG id;
  PCSZ pszText;
  SHORT x, y, cx, cy;  // dialog units, from the parent's lower-left corner
  ULONG flStyle;      // WS_* | item styles
  ULONG rgbFore;      // PMRGB or PMRGB_NONE
  ULONG rgbBack;
  PCSZ pszFont;       // "9.WarpSans Bold", or null for the dialog's font
  ULONG idIcon;       // CTL_ICON and BS_ICON buttons
} DLGITEM;

// Frame creation flags.
#define FCF_TITLEBAR 0x00000001u
#define FCF_SYSMENU 0x00000002u
#define FCF_MENU 0x00000004u
#define FCF_MINBUTTON 0x00000010u
#define FCF_MAXBUTTON 0x00000020u
#define FCF_SIZEBORDER 0x00000100u
#define FCF_DLGBORDER 0x00000200u
#define FCF_ACCELTABLE 0x00008000u
#define FCF_DBE_APPSTAT 0x80000000u

typedef struct DLGTEMPLATE {
  ULONG idTemplate;    // the id WinLoadDlg is given
  ULONG idWindow;      // the window id of the dialog itself
  PCSZ pszTitle;
  SHORT x, y, cx, cy;  // dialog units
  ULONG flFrame;       // FCF_* for a dialog with a frame; 0 for a page
  ULONG flStyle;
  PCSZ pszFont;        // font of the whole dialog, or null ("9.WarpSans")
  ULONG rgbBack;
  const DLGITEM* pItems;
  ULONG cItems;
} DLGTEMPLATE;

#define MIS_TEXT 0x0001
#define MIS_SUBMENU 0x0010
#define MIS_SEPARATOR 0x0004
#define MIS_BUTTONSEPARATOR 0x0200
#define MIA_DISABLED 0x4000
typedef struct MENUITEMTEMPLATE {
  ULONG id;
  PCSZ pszText;  // "~" marks the mnemonic, "\t" the key hint
  ULONG afStyle;
  const struct MENUITEMTEMPLATE* pSub;
  ULONG cSub;
} MENUITEMTEMPLATE;

#define AF_CHAR 0x0001
#define AF_CONTROL 0x0010
typedef struct ACCEL {
  USHORT fs;
  USHORT key;
  USHORT cmd;
} ACCEL;

// Registering: the main thread, at start-up, before the windows that use
// what is registered are made (the tables are read without a lock after).
// What is registered is read where it lies (templates, texts, pictures), so
// it lives for the run; registering an id again replaces what it named.
void PmRegisterDialog(const DLGTEMPLATE* pdlgt);
void PmRegisterMenu(ULONG id, const MENUITEMTEMPLATE* pItems, ULONG cItems);
void PmRegisterAccelTable(ULONG id, const ACCEL* pAccels, ULONG cAccels);
// An icon as an XPM picture (the text lines of the picture).
void PmRegisterIcon(ULONG id, const char* const* apszXpm);
// What assistive technology calls the controls of a template that no text of
// their own names (icon buttons, entry fields, lists): the text of another
// control of the same dialog beside it (a static text there becomes its
// label), or a name of its own, which an icon button also shows as its
// tooltip. WinLoadDlg gives them to every dialog loaded from the template.
// Registered as the templates are.
typedef struct CTLNAME {
  ULONG id;       // the control named
  ULONG idLabel;  // the control whose text names it, or 0
  PCSZ pszName;   // with idLabel 0: its name
} CTLNAME;
void PmRegisterControlNames(ULONG idDlg, const CTLNAME* pNames, ULONG cNames);
// A read-only entry field with the focus tells assistive technology of the
// changes of its text at most every two seconds (the latest when the time is
// up); a change of state (finished, failed, paused) is told at once: this
// tells the field's text now when a change of it is held back. Any thread.
BOOL PmTellTextNow(HWND hwnd);
// What assistive technology reads as the control's description beside its
// name (a time limit it sets, and the key that stops it); an empty text
// removes it. Any thread.
BOOL PmDescribeControl(HWND hwnd, PCSZ pszDescription);
// The icon registered as idPointer. Any thread, after the registering. 0 for
// an icon that is not registered.
HPOINTER WinLoadPointer(HWND hwndDesktop, ULONG hmod, ULONG idPointer);

// ---- Frames, dialogs, positions ---------------------------------------------------
#define FID_SYSMENU 0x8002
#define FID_TITLEBAR 0x8003
#define FID_MINMAX 0x8004
#define FID_MENU 0x8005
#define FID_CLIENT 0x8008
#define DID_OK 1
#define DID_CANCEL 2
#define DID_ERROR 0xffff

// Creates a frame (top-level window) with its client window of pszClass; the
// client's WM_CREATE runs during the call. Main thread. 0 on any other thread,
// for a class that is not registered, or when the client cannot be made (its
// WM_CREATE answered nonzero; the frame is destroyed again), with
// *phwndClient 0.
HWND WinCreateStdWindow(HWND hwndParent, ULONG flStyle, ULONG* pflCreateFlags, PCSZ pszClass,
                        PCSZ pszTitle, ULONG flClientStyle, ULONG hmod, ULONG idResources,
                        HWND* phwndClient);
// Loads a registered dialog template: its controls are created and the
// procedure gets WM_INITDLG (mp2: pCreateParams) before the call returns.
// Main thread. 0 on any other thread, or for a template that is not
// registered.
HWND WinLoadDlg(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, ULONG hmod, ULONG idDlg,
                void* pCreateParams);
// Shows the dialog and runs a modal loop until WinDismissDlg (or a close
// request of the program, which gives DID_CANCEL). Main thread. DID_ERROR on
// any other thread or for a window that is no dialog; DID_CANCEL when the
// dialog is destroyed during its loop.
ULONG WinProcessDlg(HWND hwndDlg);
// Hides the dialog and ends its modal loop with usResult. Main thread. FALSE
// for a window that is no dialog.
BOOL WinDismissDlg(HWND hwndDlg, ULONG usResult);
// WinLoadDlg, WinProcessDlg and WinDestroyWindow in one. Main thread.
// DID_ERROR when the dialog cannot be loaded.
ULONG WinDlgBox(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, ULONG hmod, ULONG idDlg,
                void* pCreateParams);
// Detaches a window to the object window (hidden, off the frame) or attaches
// it to a new parent. Any thread. The old parent; 0 for a window that is gone
// (or a menu bar given a parent that is no frame).
HWND WinSetParent(HWND hwnd, HWND hwndNewParent, BOOL fRedraw);

#define SWP_SIZE 0x0001
#define SWP_MOVE 0x0002
#define SWP_SHOW 0x0008
#define SWP_HIDE 0x0010
#define SWP_ACTIVATE 0x0080
typedef struct SWP {
  ULONG fl;
  LONG cy, cx, y, x;  // pixels; x, y from the parent's (screen's) lower-left corner
  HWND hwndInsertBehind;
  HWND hwnd;
} SWP;
// Any thread. FALSE for a window that is gone.
BOOL WinSetWindowPos(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl);
// Any thread. FALSE, and *pswp as it was, for a window that is gone.
BOOL WinQueryWindowPos(HWND hwnd, SWP* pswp);
// Where the desktop would put a new task window. Main thread; TRUE.
BOOL WinQueryTaskSizePos(HAB hab, ULONG flags, SWP* pswp);
#define QW_TOP 2  // WinQueryWindow: first child

// Menus (the frame's menu bar, the system menu).
#define SC_SYSMENU 0x8007
#define SC_SIZE 0x8000
#define SC_MOVE 0x8001
#define SC_MINIMIZE 0x8002
#define SC_MAXIMIZE 0x8003
#define SC_CLOSE 0x8004
#define SC_RESTORE 0x8008
#define SC_HIDE 0x8009
#define SC_TASKMANAGER 0x8011
#define MM_DELETEITEM 0x0182      // mp1: MPFROM2SHORT(id, fIncludeSubmenus)
#define MM_QUERYITEM 0x0183       // mp1: MPFROM2SHORT(id, fIncludeSubmenus), mp2: MENUITEM*
#define MM_QUERYITEMCOUNT 0x0184
#define MM_ITEMIDFROMPOSITION 0x0185  // mp1: position
typedef struct MENUITEM {
  SHORT iPosition;
  USHORT afStyle;
  USHORT afAttribute;
  USHORT id;
  HWND hwndSubMenu;
  ULONG hItem;
} MENUITEM;

// Painting (WM_PAINT).
typedef ULONG HPS;
typedef struct RECTL {
  LONG xLeft, yBottom, xRight, yTop;
} RECTL;
// Only inside the window's WM_PAINT, on its thread: 0 (FALSE) anywhere else.
HPS WinBeginPaint(HWND hwnd, HPS hps, RECTL* prclPaint);
BOOL WinFillRect(HPS hps, const RECTL* prcl, LONG lColor);
BOOL WinEndPaint(HPS hps);

// Fonts and colours of a multi-line entry field.
typedef struct FATTRS {
  USHORT usRecordLength;
  USHORT fsSelection;
  LONG lMatch;
  char szFacename[32];
  USHORT idRegistry;
  USHORT usCodePage;
  LONG lMaxBaselineExt;
  LONG lAveCharWidth;
  USHORT fsType;
  USHORT fsFontUse;
} FATTRS;
#define MLM_SETFONT 0x01c0       // mp1: FATTRS*
#define MLM_SETBACKCOLOR 0x01c1  // mp1: colour index
#define MLM_SETTEXTCOLOR 0x01c2  // mp1: colour index

// This process's id and the window's thread. FALSE for a window that is gone.
BOOL WinQueryWindowProcess(HWND hwnd, PID* ppid, TID* ptid);
