// pm_qt.h: for tests only: the Qt widget behind a window, so a test can find
// controls and drive them with QTest as a user would. Main thread.
#pragma once

#include "platform/pm.h"

class QWidget;
class QString;

QWidget* PmWidgetOfWindow(HWND hwnd);
HWND PmWindowOfWidget(const QWidget* widget);
// The text a multi-line entry field holds, whichever widget shows it.
QString PmQueryMleText(HWND hwnd);
