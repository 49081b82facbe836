// settings.h: the settings store. The user profile records the start
// directory once, at the first run ("Tavrek" / "Directory"); the private
// profile "quillmrk.ini" in that directory keeps RUNSTATE's two settings
// records whole, as little-endian bytes ("Quillmark" / "runtimeSettings", 20
// bytes, and "execSettings", 532 bytes). Start-up loads them; start-up (after
// the URL dialog) and shut-down store them; nothing else touches the profiles.
// Main thread.
#pragma once

#include "platform/pm.h"

// Settles RUNSTATE.szStartDir through the user profile (it must hold the
// current directory on entry), sets szIniFile, opens the private profile and
// loads both records, or gives them their defaults and stores them when the
// file is new; then a downloader path that is not used becomes "wget.exe".
// Returns the open private profile (NULLHANDLE when it cannot be opened: the
// records keep the values they have and storing does nothing).
HINI LoadSettings(HAB hab);
// Writes "runtimeSettings" and then "execSettings" to the private profile.
void StoreSettings(HINI hiniPrivate);

// 1 when the file can be opened for reading (PmOpenFile: a regular file,
// through no planted link), else 0.
int FileExists(const char* pszPath);
