// pm_clipboard.cc: the desktop clipboard's plain text through Qt's clipboard.
// Under X the text is asked of the program that owns the selection; Qt waits
// for its answer a bounded time.

#include <QApplication>
#include <QClipboard>

#include <string>

#include "platform/windows/pm_windows_internal.h"

namespace {

bool g_fOpen = false;       // main thread only
std::string g_text;         // main thread only: the text of the open clipboard
bool g_fHasText = false;    // main thread only

}  // namespace

using namespace pm;

BOOL WinOpenClipbrd(HAB) {
  if (!OnMainThread() || !QGuiApplication::clipboard() || g_fOpen) return FALSE;
  g_fOpen = true;
  QString text = QGuiApplication::clipboard()->text(QClipboard::Clipboard);
  g_fHasText = !text.isNull() && !text.isEmpty();
  g_text = g_fHasText ? text.toUtf8().toStdString() : std::string();
  return TRUE;
}

PCSZ WinQueryClipbrdData(HAB, ULONG fmt) {
  if (!OnMainThread() || !g_fOpen || fmt != CF_TEXT || !g_fHasText) return nullptr;
  return g_text.c_str();
}

BOOL WinCloseClipbrd(HAB) {
  if (!OnMainThread() || !g_fOpen) return FALSE;
  g_fOpen = false;
  g_fHasText = false;
  std::string().swap(g_text);
  return TRUE;
}
