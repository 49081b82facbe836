// dialogs.h: the modal dialogs the menu and the URL dialog open: Settings and
// About. Each runs modally with the desktop as parent and the given owner and
// returns when it is closed. Main thread.
#pragma once

#include "platform/pm.h"

void RunSettingsDialog(HWND hwndOwner);
void RunAboutDialog(HWND hwndOwner);
