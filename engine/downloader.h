// downloader.h: the downloader process (GNU wget) and its output pipe, and the
// control of the two worker threads (clock and parser) that go with every
// start of it. Main thread only.
//
// One pipe serves the whole run: while it is set up, standard error (handle 2)
// is its write end, so every downloader inherits it, and the parser thread
// reads its read end. Each start gets a fresh argument vector from the
// settings, the command line and the URL dialog.
#pragma once

#include <string>
#include <vector>

#include "platform/pm.h"

// Start-up: keeps a copy of standard error in *phfSavedStderr, creates the
// pipe and makes handle 2 its write end.
void SetUpOutputPipe(HFILE* phfSavedStderr);
// Shut-down: closes the write end and gives handle 2 its old file back.
void TearDownOutputPipe(HFILE hfSavedStderr);

// Whether the settings or the URL dialog put "-x" before the arguments: the
// files go into folders named by their hosts. Main thread, or a worker once
// the settings are read.
bool DownloaderSavesWithPath();
// The downloader's argument vector for one start, the path first.
std::vector<std::string> BuildDownloaderArgs(const char* pszPath, int fContinue);
// The environment edits every downloader start gets: English messages,
// numbers with a point.
std::vector<std::string> DownloaderEnvironmentEdits();

// Changes to pszDir (when given), logs the pass-through arguments, starts the
// downloader and sets RUNSTATE.pidWget; shows the error box when it fails.
void LaunchDownloader(const char* pszPath, const char* pszDir, int fContinue);
// The text shown for a failed start with error number err.
std::string StartErrorText(int err, const char* pszPath);
// Tells a failed start in the program's error box.
void ShowStartError(int err, const char* pszPath);

// Interrupt, kill, kill the tree: stops the downloader of RUNSTATE.pidWget.
void KillDownloader();
// Whether the downloader of RUNSTATE.pidWget has ended by itself (the program
// did not stop it), and then its exit status. Any thread.
BOOL DownloaderEndedByItself(int* pStatus);
// Shut-down's sequence: interrupt, kill, interrupt, kill, kill the tree.
void StopDownloaderAtShutdown();

// Posts WM_QUIT to both workers, waits 250 ms, then kills the parser and the
// clock thread.
void StopWorkers();
// Whether workers were started and not stopped since (they may have ended by
// themselves: a finished download).
bool WorkersStarted();
// Starts the clock thread, then the parser thread.
void StartWorkers();
// Starts the downloader again, waits 250 ms, starts the workers.
void RestartDownload(int fContinue);
