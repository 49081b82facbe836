// buswatch.h: quillmark-watch --bus: follows a running Quillmark over the
// session bus (the interface of report/busnames.h) rather than its status
// pipe. Called by quillmark-watch's main() alone; uses Qt D-Bus, as a
// separate tool may.
#pragma once

#include <string>

// Prints one event (its code and its UTF-8 text) as the pipe watcher prints
// the pipe's.
typedef void (*PFNPRINTBUSEVENT)(int code, const std::string& text);

// --bus --list: one line per running download, "NAME STATE URL", NAME being
// what --bus takes to follow it (its -p name, else its process id). The exit
// status: 0, or 1 without a session bus.
int ListBusDownloads();

// --bus [NAME|PID]: prints the download's state as the events it would have
// carried (URL, FILE, LENGTH, TRANSFERRED, AVERAGE, CURRENT, ELAPSED,
// REMAINING, ERROR, FINISHED, as far as known), then every Event until the
// program's name goes away. A NAME is waited for (at most secTimeout seconds
// when that is not below 0); without one the only running download is
// followed, and several are listed on standard error. The exit status: 0 when
// the name went away after QUITTING, else 1.
int FollowBusDownload(const char* pszName, double secTimeout, PFNPRINTBUSEVENT pfnPrint);
