// lifecycle.h: the program's main procedure (start-up, message loop,
// shut-down) and the two small operations start-up uses. Called by main() and
// by tests that run the whole program in-process.
#pragma once

#include <cstddef>

// Runs the program and returns its exit code.
int QuillmarkMain(int argc, char** argv);

// The current directory as an absolute path; empty when it does not fit.
void QueryCurrentDir(char* pszOut, size_t cbOut);
// 1 when the file can be opened for reading, else 0.
int FileExists(const char* pszPath);
