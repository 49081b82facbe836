// pipename.h: which pipe the status pipe of "-p NAME" is, one rule for the
// program and for quillmark-watch, so that both find the same pipe for the
// same NAME: the NAME cut to its first CCHMAXPIPENAME bytes (what the run
// state's name field holds), between "\PIPE\" and "_INFO". The cut name must
// stay inside the pipe directory (not empty, "." or "..", no "/").
// Callable from any thread; uses nothing but the platform's name rule.
#pragma once

#include "platform/pm.h"

#define CCHMAXPIPENAME 63
// Room for the longest pipe name with its NUL.
#define CCHSTATUSPIPE (CCHMAXPIPENAME + 16)

// Writes the pipe's name for pszName into pszPipe; FALSE (and "") when the
// name gives no pipe or cbPipe is too small.
BOOL QueryStatusPipeName(PCSZ pszName, char* pszPipe, ULONG cbPipe);
