// pm_base.h: what every room of the platform layer and every caller shares:
// the integer and handle types, message parameters and numbers, and the
// results the calls give. No calls. Included by each room's header; the
// layers above include platform/pm.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

typedef uint32_t ULONG;
typedef int32_t LONG;
typedef uint16_t USHORT;
typedef int16_t SHORT;
typedef uint8_t UCHAR;
typedef uint8_t BYTE;
typedef ULONG BOOL;
typedef ULONG APIRET;
typedef char* PSZ;
typedef const char* PCSZ;

typedef ULONG HAB;       // anchor block: a thread's connection to the window system
typedef ULONG HMQ;       // message queue
typedef ULONG HWND;      // window or control
typedef ULONG TID;       // thread
typedef ULONG HPOINTER;  // icon
typedef ULONG HSWITCH;   // task-list entry
typedef int32_t PID;     // process
typedef int HFILE;       // file handle
typedef void* MPARAM;
typedef void* MRESULT;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

#define NULLHANDLE 0u
#define HWND_DESKTOP ((HWND)1)
#define HWND_OBJECT ((HWND)2)

// ---- Message parameters ---------------------------------------------------
#define MPVOID ((MPARAM)0)
#define MPFROMP(p) ((MPARAM)(p))
#define MPFROMLONG(l) ((MPARAM)(uintptr_t)(ULONG)(l))
#define MPFROMSHORT(s) ((MPARAM)(uintptr_t)(USHORT)(s))
#define MPFROM2SHORT(s1, s2) \
  ((MPARAM)(uintptr_t)((ULONG)(USHORT)(s1) | ((ULONG)(USHORT)(s2) << 16)))
#define PVOIDFROMMP(mp) ((void*)(mp))
#define LONGFROMMP(mp) ((ULONG)(uintptr_t)(mp))
#define SHORT1FROMMP(mp) ((USHORT)(uintptr_t)(mp))
#define SHORT2FROMMP(mp) ((USHORT)((uintptr_t)(mp) >> 16))
#define MRFROMLONG(l) ((MRESULT)(uintptr_t)(ULONG)(l))
#define LONGFROMMR(mr) ((ULONG)(uintptr_t)(mr))
#define SHORT1FROMMR(mr) ((USHORT)(uintptr_t)(mr))

// ---- Messages -------------------------------------------------------------
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_SIZE 0x0007
#define WM_ACTIVATE 0x000d  // a dialog became (mp1 TRUE) or stopped being (FALSE) the active window
#define WM_COMMAND 0x0020
#define WM_SYSCOMMAND 0x0021
#define WM_PAINT 0x0023
#define WM_TIMER 0x0024
#define WM_CLOSE 0x0029
#define WM_QUIT 0x002a
#define WM_SETICON 0x002c
#define WM_CONTROL 0x0030
#define WM_INITDLG 0x003b
#define WM_UPDATEFRAME 0x0042
#define WM_SETWINDOWPARAMS 0x0060  // carried internally: a text set from another thread
#define WM_USER 0x1000

// WM_COMMAND's second parameter: where the command came from.
#define CMDSRC_PUSHBUTTON 1
#define CMDSRC_MENU 2
#define CMDSRC_ACCELERATOR 3
#define CMDSRC_OTHER 0

// Check-box notification codes of WM_CONTROL (second short of parameter 1).
#define BN_CLICKED 1
#define BN_DBLCLICKED 2

typedef struct QMSG {
  HWND hwnd;
  ULONG msg;
  MPARAM mp1;
  MPARAM mp2;
  ULONG time;
} QMSG;

typedef MRESULT (*PFNWP)(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);


// ---- Results of the calls ----------------------------------------------------
#define NO_ERROR 0
#define ERROR_FILE_NOT_FOUND 2
#define ERROR_ACCESS_DENIED 5
#define ERROR_INVALID_HANDLE 6
#define ERROR_NOT_ENOUGH_MEMORY 8
#define ERROR_INVALID_PARAMETER 87
#define ERROR_INTERRUPT 95
#define ERROR_BROKEN_PIPE 109
#define ERROR_OPEN_FAILED 110
#define ERROR_NO_ASSOCIATION 1155  // no application is set to open a file
#define ERROR_BUFFER_OVERFLOW 111
#define ERROR_TIMEOUT 640
#define ERROR_INVALID_THREADID 309
#define ERROR_INVALID_PROCID 303
