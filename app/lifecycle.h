// lifecycle.h: the program's main procedure (start-up, message loop,
// shut-down), the composition root on top of ui, engine, report and core.
// Called by main() and by tests that run the whole program in-process.
#pragma once

// Runs the program and returns its exit code.
int QuillmarkMain(int argc, char** argv);
