// pm_msgbox.cc: the message box: one OK button, no icon, application-modal,
// in a nested message loop that a close request of the program also ends.

#include <QMessageBox>
#include <string>
#include <vector>

#include "platform/windows/pm_windows_internal.h"

using namespace pm;

ULONG WinMessageBox(HWND, HWND, PCSZ pszText, PCSZ pszCaption, ULONG, ULONG) {
  if (!OnMainThread()) return MBID_ERROR;
  if (PmCloseRequested()) return MBID_OK;
  QMessageBox box;
  box.setWindowTitle(VisibleText(pszCaption));
  box.setTextFormat(Qt::PlainText);
  box.setText(VisibleText(pszText));
  box.setIcon(QMessageBox::NoIcon);
  box.setStandardButtons(QMessageBox::Ok);
  box.setWindowModality(Qt::ApplicationModal);
  bool done = false;
  QObject::connect(&box, &QDialog::finished, [&done] { EndModalLoop(&done); });
  box.show();
  // Centred by Qt; a long text can make it taller than a short screen.
  PlaceTopLevel(&box, box.pos());
  std::string text(pszText ? pszText : "");
  std::vector<char> buf(text.begin(), text.end());
  buf.push_back('\0');
  LONG answer = CallModalHook(PMMODAL_MESSAGEBOX, 0, buf.data());
  if (answer == -1) RunModalLoop(&done);
  box.hide();
  return MBID_OK;
}
