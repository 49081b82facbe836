// cmdline.h: reads the command line once at start-up. Takes out the front
// end's own options ("-p NAME", "-d DIR", "-acl", "-acl-", "-c"), found as
// substrings of an argument, records them in RUNSTATE, may change the current
// directory, and copies every other argument in order into
// RUNSTATE.apszUserArgs. Main thread; needs the log to be open already.
#pragma once

void ParseCommandLine(int argc, char** argv);

// "--help" or "--version" as the only argument: prints the usage, or the
// version, to standard output and returns true; the program then ends with 0
// without a window and without needing a display. Any other command line
// returns false and is left to ParseCommandLine. Needs nothing set up.
bool AnswerHelpOrVersion(int argc, char** argv);
