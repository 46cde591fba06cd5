// One QApplication for every test of the binary, on Qt's offscreen platform unless told otherwise.
// Without a session's runtime folder (XDG_RUNTIME_DIR: a build machine, a container) Qt would make
// and leave /tmp/runtime-$USER: the tests get one of their own, removed at their end.
#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "testTempDir.h"

namespace {

class QtEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")) {
      runtimeDir_ = std::make_unique<testTempDir>("tonvell-runtime");
      if (!runtimeDir_->path().empty()) setenv("XDG_RUNTIME_DIR", runtimeDir_->string().c_str(), 1);
    }
    app_ = new QApplication(argc_, argv_);
    QApplication::setQuitOnLastWindowClosed(false);
  }
  void TearDown() override {
    delete app_;
    if (runtimeDir_) unsetenv("XDG_RUNTIME_DIR");
    runtimeDir_.reset();
  }

private:
  int argc_ = 1;
  char name_[16] = "shell_ui_tests";
  char* argv_[2] = {name_, nullptr};
  QApplication* app_ = nullptr;
  std::unique_ptr<testTempDir> runtimeDir_;
};

[[maybe_unused]] auto* const g_environment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace
