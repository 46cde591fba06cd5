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

  // Installed before the window opens its devices: a SIGTERM or SIGINT that arrives during start-up
  // waits in the bridge and runs the exit command as soon as the message loop starts.
  std::unique_ptr<tonvell::TMicForm> form;
  tonvell::SignalExitBridge exitOnSignal([&form] {
    if (form) form->ID_ExitClick(nullptr);
  });
  form = std::make_unique<tonvell::TMicForm>(tonvell::programServices());
  // exit(), not quit(): quit() asks every window to close first and the status window that stands in
  // for a missing tray refuses, which would keep the program running.
  QObject::connect(
      form.get(), &tonvell::TMicForm::exitRequested, &app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
  QApplication::exec();
  form.reset();  // the tray icon goes first, then capture, then playback, each closing its device
  return 0;
}
