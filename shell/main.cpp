// tonvell: hears the sound card's input on its output, from the system tray.
#include <QApplication>
#include <QStandardPaths>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>

#include "TMicForm.h"
#include "displayCheck.h"
#include "instanceCommand.h"
#include "programServices.h"
#include "signalExitBridge.h"
#include "singleInstance.h"
#include "tonvellVersion.h"
#include "translationSetup.h"

namespace {

// Said before the application exists, or while it fails to: the translation is looked up directly.
void sayNoDisplay() {
  std::fprintf(stderr, "%s\n",
               qUtf8Printable(tonvell::translateWithoutApplication(
                   "tonvell", QT_TRANSLATE_NOOP("tonvell", "Tonvell 需要图形桌面会话"))));
}

// Qt ends the process with a fatal message when the display named cannot be reached (a DISPLAY whose
// server is gone): say it in one line and end with 1 instead of an abort. Qt's own messages on the way
// there are held back, and passed on only when the platform did start.
QtMessageHandler g_qtHandler = nullptr;
QList<std::pair<QtMsgType, QString>>* g_heldMessages = nullptr;

void noDisplayIsFatal(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtFatalMsg) {
    sayNoDisplay();
    std::fflush(stderr);
    ::_exit(1);
  }
  g_heldMessages->append({type, message});
}

void passOnHeldMessages() {
  for (const auto& [type, message] : *g_heldMessages) qt_message_output(type, QMessageLogContext(), message);
  g_heldMessages->clear();
}

std::vector<std::string> argumentsOf(const QStringList& arguments) {
  std::vector<std::string> out;
  for (qsizetype i = 1; i < arguments.size(); ++i) out.push_back(arguments[i].toStdString());
  return out;
}

tonvell::SingleInstance sessionInstance() {
  return tonvell::SingleInstance(
      QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation),
      tonvell::displaySessionName([](const char* name) { return qEnvironmentVariable(name); }));
}

bool asksForCommand(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a.rfind("--", 0) == 0 &&
        tonvell::instanceCommandFromWord(a.substr(2)).value_or(tonvell::InstanceCommand::show) !=
            tonvell::InstanceCommand::show)
      return true;
  }
  return false;
}

int sayBadCommandLine(const tonvell::InstanceRequest& request) {
  const QString argument = QString::fromStdString(request.wrongArgument);
  const QString problem = request.problem == tonvell::InstanceRequestProblem::secondCommand
                              ? QCoreApplication::translate("tonvell", "一次只能给一个命令：%1").arg(argument)
                              : QCoreApplication::translate("tonvell", "未知的选项：%1").arg(argument);
  std::fprintf(stderr, "tonvell: %s\n%s\n", qUtf8Printable(problem),
               qUtf8Printable(QCoreApplication::translate(
                   "tonvell", "用法：tonvell [--toggle | --open | --close | --mute | --unmute]")));
  return 2;
}

// `tonvell --toggle` and its kin: handed to the program running in this display session, which
// carries the command out before it answers. No window and no tray: this process only passes it on.
int sendCommand(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  tonvell::installTranslation(app);
  const tonvell::InstanceRequest request = tonvell::instanceRequestFromArguments(argumentsOf(app.arguments()));
  if (!request.error.empty()) return sayBadCommandLine(request);
  tonvell::SingleInstance instance = sessionInstance();
  // Opening a device may take the running program a few seconds (a sound server that is slow to answer).
  constexpr int kAnswerTimeoutMs = 15000;
  if (instance.tellFirst(request.command, kAnswerTimeoutMs)) return 0;
  std::fprintf(stderr, "%s\n", qUtf8Printable(QCoreApplication::translate("tonvell", "Tonvell 没有在运行")));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Answered before the desktop is looked for: packaging scripts and bug reports ask without one.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("tonvell %s\n", TONVELL_VERSION);
    return 0;
  }
  if (!tonvell::displayNamed([](const char* name) { return std::getenv(name); })) {
    sayNoDisplay();
    return 1;
  }
  if (asksForCommand(argc, argv)) return sendCommand(argc, argv);
  QList<std::pair<QtMsgType, QString>> held;
  g_heldMessages = &held;
  g_qtHandler = qInstallMessageHandler(noDisplayIsFatal);
  QApplication app(argc, argv);
  qInstallMessageHandler(g_qtHandler);
  passOnHeldMessages();
  // Chinese texts for a Chinese locale, English for every other.
  tonvell::installTranslation(app);
  // Qt has taken its own options (-platform, -display ...) out by now; anything left is ours.
  if (const auto request = tonvell::instanceRequestFromArguments(argumentsOf(QApplication::arguments()));
      !request.error.empty())
    return sayBadCommandLine(request);
  QApplication::setApplicationName(QStringLiteral("Tonvell"));
  QApplication::setDesktopFileName(QStringLiteral("tonvell"));
  // The dialog is the only window and hiding it must not end the program: only the exit command does.
  QApplication::setQuitOnLastWindowClosed(false);

  // Installed before anything else is set up: a SIGTERM or SIGINT that arrives during start-up
  // waits in the bridge and runs the exit command as soon as the message loop starts.
  std::unique_ptr<tonvell::TMicForm> form;
  tonvell::SignalExitBridge exitOnSignal([&form] {
    if (form) form->ID_ExitClick(nullptr);
  });

  // One per user and display session: a second start asks the first to show itself and ends.
  tonvell::SingleInstance instance = sessionInstance();
  if (!instance.claim()) {
    instance.tellFirst();
    std::fprintf(stderr, "%s\n", qUtf8Printable(QCoreApplication::translate("tonvell", "Tonvell 已在运行")));
    return 0;
  }

  form = std::make_unique<tonvell::TMicForm>(tonvell::programServices());
  QObject::connect(&instance, &tonvell::SingleInstance::startedAgain, form.get(),
                   &tonvell::TMicForm::showAlreadyRunning);
  QObject::connect(&instance, &tonvell::SingleInstance::commandReceived, form.get(), &tonvell::TMicForm::runCommand);
  // exit(), not quit(): quit() asks every window to close first and the status window that stands in
  // for a missing tray refuses, which would keep the program running.
  QObject::connect(
      form.get(), &tonvell::TMicForm::exitRequested, &app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
  QApplication::exec();
  form.reset();  // the tray icon goes first, then capture, then playback, each closing its device
  return 0;
}
