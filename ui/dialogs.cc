#include "ui/dialogs.h"

// The Settings and About dialogs are not part of the program yet: their
// commands open nothing.
void RunSettingsDialog(HWND) {}
void RunAboutDialog(HWND) {}
