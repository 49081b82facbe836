// log.h: the log file "quillmrk.log": created at the very start in the
// directory current then, written by the command line, every downloader start
// and the output parser, closed at shut-down. Every call does nothing while no
// log is open. Any thread may write; each call is one stdio write.
#pragma once

#include <cstddef>
#include <string>

// Creates (or empties) "quillmrk.log" in the current directory.
void OpenLog();
void CloseLog();
void LogPrintf(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));
void LogWrite(const char* pch, size_t cb);
void LogChar(char ch);

// The text as the log may show it: the password of every URL in it
// (scheme://user:password@host) replaced by "*password*", as the downloader
// shows such URLs itself, and so is the value of a password setting handed
// to the downloader ("password=...", "--ftp-password=...").
std::string MaskPasswords(const char* pszText);
// A refusal the program carries on after (a status pipe, the log, the
// settings, a directory, the downloader): one line "quillmark: WHAT: WHY" on
// standard error (the diagnostics) and "WHAT: WHY" in the log, so that a
// script learns why. Any thread.
void SayRefusal(const char* pszWhat, const char* pszWhy);
