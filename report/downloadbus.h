// downloadbus.h: the download on the session bus (report/busnames.h says
// where): properties that hold what the window shows, read from the run state
// and from what the display operations and the window note here; the signal
// Event(code, text) for every status event, whether a status pipe runs or
// not; and the transfer commands as methods, posted to the Status page as
// UM_BUSCOMMAND (mp1 the command, mp2 the call's token), which answers each
// with AnswerBusCommand once it has taken it or found it cannot now.
//
// Start-up calls StartDownloadBus, shut-down FinishDownloadBus, both on the
// main thread; the Note calls and SendBusEvent come from any thread.
#pragma once

#include <cstdint>

#include "platform/pm.h"

// Where the window stands, as its transfer buttons show it.
enum DOWNLOADPHASE {
  PHASE_RUNNING = 0,  // a downloader runs (or is about to): "starting" until its first URL
  PHASE_PAUSED,
  PHASE_ENDED,  // "finished" or "failed"
  PHASE_CLOSING,
};

// Serves the download on the bus when there is one; claims the name of the
// process and, with "-p NAME", the name of NAME when NAME is a valid name
// element (the log says so when it is not).
void StartDownloadBus();
// Method calls go to the Status page from now on (0: they are refused).
void SetBusCommandWindow(HWND hwndStatus);
// The answer to the call of the token: pszWhyNot null when the command has
// been taken, else the sentence of the NotNow error.
void AnswerBusCommand(ULONG ulToken, const char* pszWhyNot);
// Tells the exit code, the last values and every event still waiting, and
// leaves the bus.
void FinishDownloadBus(int exitCode);

// The status event of queue message qmsg as the signal Event.
void SendBusEvent(ULONG qmsg, const char* pszText);

// What the window shows that the run state keeps only as text, or not at all.
void NoteDownloadPhase(DOWNLOADPHASE phase);             // main thread
void NoteDownloadRates(double current, double average);  // bytes per second; current -1: none
void NoteDownloadDone(int64_t cbDone);                   // the amount the status line shows
void NoteDownloadPercent(int percent);
void NoteDownloadRemaining(int secRemaining);
void NoteDownloadError(const char* pszError);

// The state as the properties give it, in the order of kBusProperties
// (downloadbus.cc); the bus thread calls it whenever it reads. Any thread.
void ReadDownloadState(PMBUSVALUE* aValues);
// The property's index in that order, -1 for none (for tests).
int BusPropertyIndex(const char* pszName);
