// display.h: the display operations, through which the output parser and the
// clock thread change what the Status page shows (controls by id on
// RUNSTATE.hwndStatus), keep the shown texts in RUNSTATE and report status
// events. Called from the parser and the clock thread (the calls on the main
// thread's windows become synchronous sends); they keep no state of their own.
//
// SetStatusLine, ReportError, ShowUrl, ShowFile and ShowLength are the
// parser's; ShowTransferred, ShowPercent and ShowRates are called by both.
#pragma once

#include <cstdint>

// Sets the status line (260).
void SetStatusLine(const char* pszText);
// The one way an error reaches the user: the message on the status line, the
// clock stopped (WM_QUIT to the queue in window word 0 of hwndFrame),
// "AutoClose" unticked, INFO_ERROR posted, UM_DOWNLOADENDED sent to hwndFrame.
// It waits for the main thread, which may be closing meanwhile: the caller
// records the failure (fFailed) first.
void ReportError(const char* pszMessage);
// Keeps the URL in szUrl and shows it (263).
void ShowUrl(const char* pszUrl);
// Keeps the name in szFile and shows the download directory joined with it by
// "/" (262); a directory that ends in "/" gets no second one.
void ShowFile(const char* pszName);
// The length as the downloader writes it (a leading blank, thousands commas):
// sets cbTotal (the largest 64-bit count when it overflows) and posts
// INFO_LENGTH with the text unchanged.
void ShowLength(const char* pszLength);
// The transferred amount on the status line: "%s transferred, finished."
// (then 100 %), "%s of %s transferred, %s left." while cbTotal is known,
// "%s transferred." otherwise; posts INFO_TRANSFERRED with the done amount.
void ShowTransferred(int64_t cbDoneNow, int fFinished);
// Rates in bytes per second; current -1.0 means none. Keeps both texts in
// szAverageRate and szCurrentRate, shows "Average: %s[, Now %s]" (266) and
// posts INFO_AVERAGE and, with a current rate, INFO_CURRENT.
void ShowRates(double current, double average);
// Percentage done of total (never 0): slider (268), label "(%i%)" (267), the
// task-list title and the progress of the task-bar entry. Exactly 100 % puts
// the arm at its last position, 99.
void ShowPercent(int64_t total, int64_t done);
