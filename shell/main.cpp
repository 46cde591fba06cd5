// tonvell: hears the sound card's input on its output, from the system tray.
#include <QApplication>

#include <memory>

#include "TMicForm.h"
#include "programServices.h"
#include "signalExitBridge.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tonvell"));
  QApplication::setDesktopFileName(QStringLiteral("tonvell"));
  // The dialog is the only window and hiding it must not end the program: only the exit command does.
  QApplication::setQuitOnLastWindowClosed(false);

  auto form = std::make_unique<tonvell::TMicForm>(tonvell::programServices());
  tonvell::SignalExitBridge exitOnSignal([&form] { form->ID_ExitClick(nullptr); });
  QObject::connect(form.get(), &tonvell::TMicForm::exitRequested, &app, &QApplication::quit, Qt::QueuedConnection);
  QApplication::exec();
  form.reset();  // the tray icon goes first, then capture, then playback, each closing its device
  return 0;
}
