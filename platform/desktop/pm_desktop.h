// pm_desktop.h: the desktop room of the platform layer, at its top: the
// clipboard, the session bus (notifications, the task-bar entry's progress
// and urgency, the program's own service) and the task-list entries, whose titles are their windows'
// titles. Links the windows, files and message rooms below it.
#pragma once

#include "platform/pm_base.h"
#include "platform/windows/pm_windows.h"

// ---- The desktop's session bus (pm_sessionbus.cc) -----------------------------
// What the program tells the desktop besides its windows: a notification
// (org.freedesktop.Notifications) and the progress and urgency of its entry in
// a task bar or dock (the com.canonical.Unity.LauncherEntry signal Update for
// application://quillmark.desktop). The bus is the one that
// DBUS_SESSION_BUS_ADDRESS names; without it there is none, and the calls do
// nothing. A thread of this layer
// connects at the first call that has something to tell and owns the
// connection; the calls leave their request to it and return at once, and
// what comes back from the bus is posted to the window named. Without a bus,
// without a service, or with one that does not answer, nothing is shown,
// nothing waits and nothing is reported (Qt's messages go to the diagnostics).
typedef struct PMNOTIFYACTION {
  PCSZ pszLabel;  // the text of its button
  ULONG msg;      // posted with mp1 and mp2 to the notification's window when chosen
  MPARAM mp1;
  MPARAM mp2;
} PMNOTIFYACTION;
// Shows a notification with the program's name and icon in place of the one
// shown before, whose actions end with it. The texts are plain text (a service
// that reads markup in the body gets it escaped). Only the service that owns
// the notification name is heard. Any thread. FALSE when there is no bus.
BOOL PmNotify(PCSZ pszSummary, PCSZ pszBody, HWND hwndNotify, const PMNOTIFYACTION* pActions,
              ULONG cActions);
// The progress on the task-bar entry: 0 to 100 percent, or -1 to hide it.
// Only a change goes out, at most four times a second, and the latest value
// always follows. Any thread; never waits.
void PmSetTaskProgress(LONG lPercent);
// Asks for the user's attention on the task-bar entry until a window of the
// program becomes active, or until FALSE withdraws it. Main thread.
void PmSetTaskUrgent(BOOL fUrgent);
// Shut-down: hides the progress and the urgency, withdraws a notification that
// still offers actions (nobody would be there to answer them), sends what is
// left and ends the thread, waiting at most half a second for it. A later call
// starts afresh. Main thread.
void PmCloseSessionBus();

// ---- A service of the program's own on the session bus (pm_busservice.cc) ----
// One object with one interface on the bus that DBUS_SESSION_BUS_ADDRESS
// names: properties read with org.freedesktop.DBus.Properties (each change
// sent with PropertiesChanged), one signal of a code and a text, and methods
// without arguments that are posted to a window and answered with PmBusReply.
// A thread of this layer connects, on a connection of its own (apart from the
// notifications above), and serves it; the calls leave their request to it
// and return at once, so no caller waits for the bus, and without a bus, or
// with one that is dead or does not answer, nothing else changes.
// Every call that reaches the object (introspection aside) is taken only from
// a connection of the user who runs the program, as the bus daemon tells it
// (GetConnectionUnixUser); others get org.freedesktop.DBus.Error.AccessDenied.
// Texts go out as their UTF-8; a byte that is not part of well-formed UTF-8
// goes out as the Latin-1 character of its value.
#define CCHBUSTEXT 4400  // a property's text, with its NUL
typedef struct PMBUSPROPERTY {
  PCSZ pszName;
  char chType;  // 's' text, 'b' flag, 'i' 32-bit, 'x' 64-bit number, 'd' double
} PMBUSPROPERTY;
// One property's value: l for 'b', 'i' and 'x', d for 'd', sz for 's'.
typedef struct PMBUSVALUE {
  int64_t l;
  double d;
  char sz[CCHBUSTEXT];
} PMBUSVALUE;
// Fills one value for every property, in the order of the table; called on
// the bus thread, whenever a client reads and four times a second to find
// what changed.
typedef void (*PFNBUSREAD)(PMBUSVALUE* aValues);
typedef struct PMBUSMETHOD {
  PCSZ pszName;
  ULONG ulCommand;  // posted as mp1
} PMBUSMETHOD;
typedef struct PMBUSSERVICE {
  PCSZ pszInterface;  // "org.example.Thing1"
  PCSZ pszPath;       // "/org/example/Thing"
  PCSZ apszNames[2];  // the well-known names asked for; null: none
  const PMBUSPROPERTY* aProps;
  ULONG cProps;
  PFNBUSREAD pfnRead;
  PCSZ pszSignal;  // its arguments are (u code, s text)
  const PMBUSMETHOD* aMethods;
  ULONG cMethods;
  ULONG msgMethod;      // posted to the method window with mp1 the
                        // method's ulCommand, mp2 the call's token
  PCSZ pszRefusalName;  // the error of a call that finds no method window
  PCSZ pszRefusalText;  // (PmBusSetMethodWindow) or comes at the close
} PMBUSSERVICE;
// Starts the service; the texts and tables are copied. Main thread. FALSE
// when there is no bus (or a service runs already).
BOOL PmBusStartService(const PMBUSSERVICE* pService);
// Where method calls are posted from now on; 0: nowhere, they are refused.
// Any thread.
void PmBusSetMethodWindow(HWND hwnd);
// Sends the signal. Every one goes, in the order of the calls, whether anyone
// listens or not; those asked for while the thread connects wait for it (up
// to 65536, later ones are dropped). Any thread; never waits.
void PmBusSignal(ULONG ulCode, PCSZ pszText);
// Answers the method call of the token: without pszErrorName it has been done,
// with one it failed with that D-Bus error and the sentence pszText. Any thread.
void PmBusReply(ULONG ulToken, PCSZ pszErrorName, PCSZ pszText);
// Shut-down: reads the properties a last time and sends what changed, sends
// every signal still waiting, refuses the calls not answered, gives up the
// names and ends the thread, waiting at most half a second for it. Main thread.
void PmBusStopService();

// ---- Clipboard (pm_clipboard.cc) ---------------------------------------------------
// The desktop clipboard's plain text, as UTF-8. Open, query, close: the text
// WinQueryClipbrdData returns stays valid until WinCloseClipbrd. Main thread.
#define CF_TEXT 1
// Takes the clipboard's text as it is now. FALSE on another thread, without a
// clipboard, or while it is open already.
BOOL WinOpenClipbrd(HAB hab);
// The text, or null when the clipboard holds none (or the format is not CF_TEXT,
// or the clipboard is not open).
PCSZ WinQueryClipbrdData(HAB hab, ULONG fmt);
// FALSE when the clipboard is not open (or on another thread).
BOOL WinCloseClipbrd(HAB hab);

// ---- Task-list entries: a window's title in the desktop's task bar -----------------
#define SWL_VISIBLE 0x04
#define SWL_JUMPABLE 0x02
typedef struct SWCNTRL {
  HWND hwnd;
  HWND hwndIcon;
  ULONG hprog;
  PID idProcess;
  ULONG idSession;
  ULONG uchVisibility;
  ULONG fbJump;
  char szSwtitle[64];
  ULONG bProgType;
} SWCNTRL;
// The task-list calls: any thread.
// Adds an entry for pswctl->hwnd; the window keeps the title it has. Returns
// the entry's handle; never fails.
HSWITCH WinAddSwitchEntry(const SWCNTRL* pswctl);
// ERROR_INVALID_HANDLE for an entry that is not there.
ULONG WinRemoveSwitchEntry(HSWITCH hswitch);
// The newest entry of the window, or of the process when hwnd is 0. 0 when
// there is none.
HSWITCH WinQuerySwitchHandle(HWND hwnd, PID pid);
// ERROR_INVALID_HANDLE, and *pswctl as it was, for an entry that is not there.
ULONG WinQuerySwitchEntry(HSWITCH hswitch, SWCNTRL* pswctl);
// Changes the entry; its title becomes the title of its window: at once on the
// window's own thread, from another thread posted to it (the call never waits),
// where the entry's title as it then stands is shown. ERROR_INVALID_HANDLE for
// an entry that is not there or has no window.
ULONG WinChangeSwitchEntry(HSWITCH hswitch, const SWCNTRL* pswctl);
