/*
 * Passes each desktop request straight to the matching Qt call and returns Qt's answer, keeping no
 * state.
 */
#include "desktopServices.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>

namespace tonvell {

bool QtDesktopServices::isInstalled(const QString& program) {
  return !QStandardPaths::findExecutable(program).isEmpty();
}

bool QtDesktopServices::startDetached(const QString& program, const QStringList& arguments) {
  // The result tells only whether the program started; it runs on independently, and its exit code
  // is not seen here.
  return QProcess::startDetached(program, arguments);
}

bool QtDesktopServices::openUrl(const QUrl& url) { return QDesktopServices::openUrl(url); }

void QtDesktopServices::showError(QWidget* parent, const QString& message) {
  QMessageBox::critical(parent, QStringLiteral("Tonvell"), message);
}

}  // namespace tonvell
