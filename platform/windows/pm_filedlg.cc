// pm_filedlg.cc: the file dialog: Qt's own (not the desktop portal's, which
// may be missing), application-modal, run in a nested message loop so that
// sends and posted messages are served while it is open.

#include <string.h>

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>

#include <string>

#include "platform/windows/pm_windows_internal.h"

namespace {

// "*.txt;*.lst" as a filter of its patterns, then one for every file: the
// program's patterns were made for another system (a downloader here has no
// ".exe"), so the user may always look at everything.
QStringList FiltersOf(const QString& initial, QString* pDir) {
  QString name = initial;
  int slash = name.lastIndexOf('/');
  if (slash >= 0) {
    *pDir = name.left(slash + 1);
    name = name.mid(slash + 1);
  }
  QStringList filters;
  if (name.contains('*') || name.contains('?')) {
    QStringList patterns = name.split(';', Qt::SkipEmptyParts);
    filters << QString("%1 (%2)").arg(patterns.join(' '), patterns.join(' '));
  }
  filters << QString("All files (*)");
  return filters;
}

// Takes the chosen path, when one was chosen; a path cut to fit would name
// another file.
void TakeChosen(FILEDLG* pfild, bool ok, const std::string& chosen) {
  if (ok && !chosen.empty() && chosen.size() < CCHMAXPATH) {
    memcpy(pfild->szFullFile, chosen.c_str(), chosen.size() + 1);
    pfild->lReturn = DID_OK;
  } else if (ok) {
    PmWarning("the chosen path is longer than %d bytes; nothing was chosen", CCHMAXPATH - 1);
  }
}

}  // namespace

using namespace pm;

HWND WinFileDlg(HWND, HWND hwndOwner, FILEDLG* pfild) {
  if (!pfild || !OnMainThread()) return 0;
  pfild->lReturn = DID_CANCEL;
  // A hook that answers in place of the user gets no dialog built: nobody
  // would see it, and its model would start scanning the disk on a thread.
  char buf[CCHMAXPATH + 1] = {};
  strncpy(buf, pfild->pszTitle ? pfild->pszTitle : "", CCHMAXPATH);
  LONG answer = CallModalHook(PMMODAL_FILEDLG, hwndOwner, buf);
  if (answer != -1) {
    buf[CCHMAXPATH] = '\0';
    TakeChosen(pfild, answer == 1, buf);
    return hwndOwner ? hwndOwner : HWND_DESKTOP;
  }
  QWidget* owner = WidgetOf(hwndOwner);
  QFileDialog dlg(owner ? owner->window() : nullptr);
  dlg.setOption(QFileDialog::DontUseNativeDialog);
  dlg.setWindowModality(Qt::ApplicationModal);
  dlg.setWindowTitle(QString::fromUtf8(pfild->pszTitle ? pfild->pszTitle : ""));
  if (pfild->fl & FDS_OPEN_DIALOG) {
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setFileMode(QFileDialog::ExistingFile);
  } else {
    dlg.setAcceptMode(QFileDialog::AcceptSave);
  }
  if (pfild->pszOKButton) dlg.setLabelText(QFileDialog::Accept, QString::fromUtf8(pfild->pszOKButton));
  QString dir;
  QString initial = QString::fromUtf8(pfild->szFullFile, (qsizetype)strnlen(pfild->szFullFile, CCHMAXPATH));
  dlg.setNameFilters(FiltersOf(initial, &dir));
  dlg.setDirectory(dir.isEmpty() ? QDir::currentPath() : dir);

  bool done = false;
  QObject::connect(&dlg, &QDialog::finished, [&done] { EndModalLoop(&done); });
  dlg.show();
  RunModalLoop(&done);
  std::string chosen;
  bool ok = dlg.result() == QDialog::Accepted && !dlg.selectedFiles().isEmpty();
  if (ok) chosen = QFileInfo(dlg.selectedFiles().first()).absoluteFilePath().toUtf8().toStdString();
  dlg.hide();
  TakeChosen(pfild, ok, chosen);
  return hwndOwner ? hwndOwner : HWND_DESKTOP;
}
