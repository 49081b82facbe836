// resources.h: the program's resources as tables: the dialog templates of the
// notebook pages (Status 241, Console 243) and of the URL, Settings and About
// dialogs (300, 301, 302), the menu bar and accelerator table
// (232) and the icons. RegisterResources hands them to the window layer once,
// at start-up, before any window is made. Main thread.
#pragma once

#include "platform/pm.h"

void RegisterResources();

// The look the templates share.
#define RGB_LIGHTGREEN PMRGB(191, 255, 191)
#define RGB_BUTTONBACK PMRGB(34, 87, 34)
#define RGB_BUTTONTEXT PMRGB(255, 255, 40)
#define RGB_LABELTEXT PMRGB(0, 127, 0)
#define RGB_NEUTRALTEXT PMRGB(0, 0, 0)
#define RGB_BUTTONBORDER PMRGB(12, 40, 12)
#define RGB_BUTTONPRESSED PMRGB(20, 60, 20)
#define RGB_BUTTONDISABLEDTEXT PMRGB(200, 214, 200)
#define RGB_BUTTONDISABLEDBACK PMRGB(60, 84, 60)
#define RGB_DIVIDER PMRGB(128, 128, 128)  // dark grey, colour index 8

// The About dialog's texts of the author.
#define ABOUT_AUTHOR "Mirko Tavrek"
#define ABOUT_CONTACT "tavrek@example.org"
#define ABOUT_WHERE "quillmark.example.org"

extern const DLGTEMPLATE kDlgStatus;
extern const DLGTEMPLATE kDlgConsole;
