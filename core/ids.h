// ids.h: every fixed number of the program in one place: windows, dialog
// templates, controls, commands, resources, timers, private window messages
// and the status events with their codes and queue messages.
#pragma once

// Resources.
#define ID_RESOURCE 232        // menu bar, accelerator table and program icon
#define ID_ICON_ABOUT 3334
#define ID_ICON_RECONNECT 3335
#define ID_ICON_OPENFILE 3337
#define ID_ICON_REVEAL 3338
#define ID_ICON_PAUSE 3339
#define ID_ICON_RESUME 4000

// Dialog templates.
#define DLG_STATUS 241
#define DLG_CONSOLE 243
#define DLG_URL 300
#define DLG_SETTINGS 301
#define DLG_ABOUT 302
#define ID_DIALOG_FRAME 100    // frame id of the URL, Settings and About dialogs

// Windows and controls of the main window.
#define ID_NOTEBOOK 242
#define ID_CONSOLE_TEXT 252    // on DLG_CONSOLE

// Status page (DLG_STATUS) controls.
#define ID_ST_FROM_LABEL 101
#define ID_ST_FINISHED_LABEL 102
#define ID_ST_TO_LABEL 105
#define ID_ST_GROUP 135
#define ID_ST_STATUSLINE 260
#define ID_ST_FILE 262
#define ID_ST_URL 263
#define ID_ST_RATES 266
#define ID_ST_PERCENT 267
#define ID_ST_SLIDER 268
#define ID_ST_PAUSE 269
#define ID_ST_AUTOCLOSE 270
#define ID_ST_FINISHTIME 272
#define ID_ST_RECONNECT 273
#define ID_ST_RETRANSFER 274
#define ID_ST_CANCELQUIT 275
#define ID_ST_OPENFILE 276
#define ID_ST_REVEAL 277
#define ID_ST_SMALL 278
#define ID_ST_RESUME 279

// URL dialog (DLG_URL) controls.
#define ID_URL_GO 1        // "Go, fetch it!"
#define ID_URL_CANCEL 2
#define ID_URL_GROUP 103
#define ID_URL_COUNTDOWNGROUP 104
#define ID_URL_COMBO 310
#define ID_URL_COUNTDOWN 311
#define ID_URL_AUTOSELECT 312
#define ID_URL_LISTFILE 313
#define ID_URL_SAVEPATH 314
// The Settings and About buttons carry the commands CMD_SETTINGS, CMD_ABOUT.

// Settings dialog (DLG_SETTINGS) controls; Save is 1, Cancel 2.
#define ID_SET_SECONDS_LABEL 108
#define ID_SET_GROUP 109
#define ID_SET_PATHGROUP 110
#define ID_SET_AUTOSTART 295
#define ID_SET_AUTOCLOSE 296
#define ID_SET_SECONDS 297
#define ID_SET_SMALLWINDOW 298
#define ID_SET_USEWGETPATH 299
#define ID_SET_WGETPATH 320
#define ID_SET_BROWSE 321
#define ID_SET_SAVEPATH 324
#define ID_SET_PASSIVEFTP 325

// About dialog (DLG_ABOUT) controls; the button is 1. The contact field and
// one of the two icons share 110.
#define ID_AB_TITLE 102
#define ID_AB_BUILDDATE 103
#define ID_AB_DIVIDER 104
#define ID_AB_AUTHOR 105
#define ID_AB_CREDITSHEAD 106
#define ID_AB_ICONRIGHT 109
#define ID_AB_CONTACT 110
#define ID_AB_ICONLEFT 110
#define ID_AB_WHERE 111
#define ID_AB_WHERELABEL 112
#define ID_AB_CREDITS 322
#define ID_AB_LICENCE 323

// Commands.
#define CMD_TOGGLEVIEW 281
#define CMD_SETTINGS 285
#define CMD_QUIT 286
#define CMD_PAUSERESUME 287
#define CMD_WINDOWDETAIL 288
#define CMD_RECONNECT 289
#define CMD_RETRANSFER 290
#define CMD_OPENFILE 292
#define CMD_REVEAL 293
#define CMD_ABOUT 294

// Menu pull-downs.
#define ID_MENU_FILE 100
#define ID_MENU_ACTION 200
#define ID_MENU_HELP 300
#define ID_MENU_SEPARATOR 0xFFFF

// Timers.
#define ID_TIMER_COUNTDOWN 0x7FFC  // URL dialog countdown (1000 ms)
#define ID_TIMER_ENDWATCH 0x7FFD   // main window: is a session with an error over (250 ms)
#define ID_TIMER_CLOCK 0x7FFE      // clock thread tick (250 ms), requested

// Private window messages.
#define UM_DOWNLOADENDED 0x1001    // WM_USER + 1
#define UM_OPENVERDICT 0x1010      // to the Status page: the desktop opener's verdict
                                   // on Open file (mp1 result, mp2 request number)
#define UM_BUSCOMMAND \
  0x1011  // to the Status page: a transfer command asked for on
          // the session bus (mp1 command, mp2 the call's token)

// Status events: queue message numbers and the codes that reach the pipe.
#define QM_INFO_URL 0x1002
#define QM_INFO_FILE 0x1003
#define QM_INFO_LENGTH 0x1004
#define QM_INFO_ERROR 0x5d
#define QM_INFO_TRANSFERRED 7
#define QM_INFO_AVERAGE 0x1007
#define QM_INFO_CONNECTED 0x1008
#define QM_INFO_REQUEST 0x1009
#define QM_INFO_ELAPSED 0x100a
#define QM_INFO_FINISHED 0x100b
#define QM_INFO_QUITTING 0x100c
#define QM_INFO_CURRENT 0x100d
#define QM_INFO_REMAINING 0x100e

#define INFO_URL 11
#define INFO_FILE 12
#define INFO_LENGTH 13
#define INFO_ERROR 14
#define INFO_TRANSFERRED 15
#define INFO_AVERAGE 16
#define INFO_CONNECTED 17
#define INFO_REQUEST 18
#define INFO_ELAPSED 19
#define INFO_FINISHED 20
#define INFO_QUITTING 21
#define INFO_CURRENT 22
#define INFO_REMAINING 23
