// The desktop as the program meets it: programs on PATH started detached with an argument list,
// links opened by the desktop's default handler, errors shown in a message box.
#pragma once

#include "micFormPorts.h"

namespace tonvell {

class QtDesktopServices : public DesktopPort {
public:
  bool isInstalled(const QString& program) override;
  bool startDetached(const QString& program, const QStringList& arguments) override;
  bool openUrl(const QUrl& url) override;
  void showError(QWidget* parent, const QString& message) override;
};

}  // namespace tonvell
