// pm_controlstyle.h: how the controls of the templates look: their colours
// (as palettes, or a push button's style sheet, set aside under high
// contrast) and the group box's frame. Owner thread of the control. Only the
// .cc files of the windows room include it.
#pragma once

#include <QGroupBox>

#include "platform/windows/pm_windows_internal.h"

class QPushButton;

namespace pm {

// Gives a control of the kind its template's colours (0: none).
void ApplyColors(QWidget* wid, ULONG kind, ULONG fg, ULONG bg);

// A push button with colours of its own; its border, focus, pressed and
// disabled colours are presentation parameters.
struct ButtonExtra {
  ULONG fg = 0;
  ULONG bg = 0;
};
void ApplyButtonColors(QPushButton* b, HWND hwnd, ULONG fg, ULONG bg);

// A group box: a frame line round its rectangle with the title set into the
// top line, the line running through the middle of the text; without a title
// the line runs along the top edge. The title lies
// inside the rectangle, so the box stands where its template puts it.
class GroupBox : public QGroupBox {
 public:
  GroupBox(const QString& title, QWidget* parent) : QGroupBox(title, parent) {}

 protected:
  void paintEvent(QPaintEvent*) override;
};

}  // namespace pm
