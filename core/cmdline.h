// cmdline.h: reads the command line once at start-up. Takes out the front
// end's own options ("-p NAME", "-d DIR", "-acl", "-acl-", "-c"), found as
// substrings of an argument, records them in RUNSTATE, may change the current
// directory, and copies every other argument in order into
// RUNSTATE.apszUserArgs. Main thread; needs the log to be open already.
#pragma once

void ParseCommandLine(int argc, char** argv);
