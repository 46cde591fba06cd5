// A panel that starts after the program: the watch sees its tray come and go on a private session
// bus with a StatusNotifierWatcher of the test's own, and the program itself, started 3 s before that
// tray, shows its icon there.
#include "fakeStatusNotifierWatcher.h"
#include "testProcess.h"
#include "trayHostWatch.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

std::string fileText(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Waits, with Qt's events running, until `condition` holds or `limitMs` has passed.
bool eventually(const std::function<bool()>& condition, int limitMs) {
  QElapsedTimer t;
  t.start();
  while (!condition()) {
    if (t.elapsed() > limitMs) return false;
    QTest::qWait(20);
  }
  return true;
}

// A session bus of the test's own in a temporary folder, ended with the test.
class PrivateBus {
public:
  PrivateBus() {
    std::string name = (fs::temp_directory_path() / "tvb.XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) return;
    dir_ = name;
    std::ofstream(dir_ / "bus.conf")
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>unix:dir="
        << dir_.string()
        << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
           "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
           "<allow own=\"*\"/></policy></busconfig>\n";
    testProcess::options o;
    o.stdoutFile = (dir_ / "address").string();
    daemon_ = std::make_unique<testProcess>(
        std::vector<std::string>{"dbus-daemon", "--config-file=" + (dir_ / "bus.conf").string(), "--nofork",
                                 "--nopidfile", "--print-address=1"},
        o);
    eventually([this] { return fileText(dir_ / "address").find('\n') != std::string::npos; }, 10000);
    address_ = fileText(dir_ / "address");
    if (!address_.empty()) address_.pop_back();
  }
  ~PrivateBus() {
    daemon_.reset();
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  const std::string& address() const { return address_; }
  const fs::path& dir() const { return dir_; }

private:
  fs::path dir_;
  std::unique_ptr<testProcess> daemon_;
  std::string address_;
};

TEST(TrayHostWatch, SeesAStatusNotifierHostComeGoAndComeBack) {
  PrivateBus bus;
  ASSERT_FALSE(bus.address().empty()) << "no private dbus-daemon";
  const QString address = QString::fromStdString(bus.address());
  QDBusConnection connection = QDBusConnection::connectToBus(address, QStringLiteral("watch-test"));
  ASSERT_TRUE(connection.isConnected());
  {
    tonvell::TrayHostWatch watch(connection);
    QSignalSpy changed(&watch, &tonvell::TrayHostWatch::changed);
    EXPECT_FALSE(watch.statusNotifierHost()) << "no panel yet";
    EXPECT_FALSE(watch.xembedHost()) << "no X11 here";

    auto panel = std::make_unique<shelltest::FakeStatusNotifierWatcher>(address);
    ASSERT_TRUE(panel->started());
    EXPECT_TRUE(eventually([&] { return watch.statusNotifierHost(); }, 5000)) << "the late panel was not seen";
    EXPECT_EQ(changed.count(), 1);

    panel->setHost(false);  // the tray plugin left the panel; the watcher stays
    EXPECT_TRUE(eventually([&] { return !watch.statusNotifierHost(); }, 5000));
    panel->setHost(true);
    EXPECT_TRUE(eventually([&] { return watch.statusNotifierHost(); }, 5000));
    panel.reset();  // the panel ended
    EXPECT_TRUE(eventually([&] { return !watch.statusNotifierHost(); }, 5000));
    EXPECT_EQ(changed.count(), 4);

    // A watcher that is already there when the watch starts is known at once, before the constructor
    // returns (the watch asks and waits; the panel answers from a thread of its own, as another
    // process would).
    QThread panelThread;
    panelThread.start();
    auto* again = new shelltest::FakeStatusNotifierWatcher(address);
    again->moveToThread(&panelThread);
    ASSERT_TRUE(eventually([&] { return watch.statusNotifierHost(); }, 5000));
    {
      tonvell::TrayHostWatch second(connection);
      EXPECT_TRUE(second.statusNotifierHost());
    }
    QMetaObject::invokeMethod(
        again, [again] { delete again; }, Qt::BlockingQueuedConnection);
    panelThread.quit();
    panelThread.wait();
  }
  QDBusConnection::disconnectFromBus(QStringLiteral("watch-test"));
}

// The desktop as an autostart entry meets it: the program starts on X11 before any panel; the panel's
// StatusNotifierItem tray comes 3 s later; the program's icon must be registered there.
TEST(LateTray, TheProgramStartedBeforeThePanelRegistersItsIconWhenTheTrayComes) {
  PrivateBus bus;
  ASSERT_FALSE(bus.address().empty()) << "no private dbus-daemon";
  testProcess::options xo;
  xo.stdoutFile = (bus.dir() / "display").string();
  testProcess x({"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "800x600x24"}, xo);
  if (!x.started()) GTEST_SKIP() << "no Xvfb";
  ASSERT_TRUE(eventually([&] { return fileText(bus.dir() / "display").find('\n') != std::string::npos; }, 15000))
      << "Xvfb did not start";
  std::string display = fileText(bus.dir() / "display");
  display.pop_back();

  fs::create_directories(bus.dir() / "runtime");
  fs::permissions(bus.dir() / "runtime", fs::perms::owner_all);
  std::ofstream(bus.dir() / "asound.conf") << "pcm.!default { type null }\n";
  testProcess::options o;
  o.extraEnv = {"QT_QPA_PLATFORM=xcb",
                "DISPLAY=:" + display,
                "DBUS_SESSION_BUS_ADDRESS=" + bus.address(),
                "XDG_RUNTIME_DIR=" + (bus.dir() / "runtime").string(),
                "XDG_CONFIG_HOME=" + (bus.dir() / "config").string(),
                "ALSA_CONFIG_PATH=/usr/share/alsa/alsa.conf:" + (bus.dir() / "asound.conf").string(),
                "PULSE_SERVER=unix:" + (bus.dir() / "no-server").string(),
                "QT_LOGGING_RULES=qt.qpa.tray*=true"};
  o.unsetEnv = {"WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP"};
  o.stdoutFile = (bus.dir() / "tonvell.log").string();
  o.stderrToStdout = true;
  testProcess tonvell({TONVELL_BINARY}, o);
  ASSERT_TRUE(tonvell.started());
  ASSERT_TRUE(
      eventually([&] { return fs::exists(bus.dir() / "runtime" / ("tonvell-_" + display + ".socket")); }, 30000))
      << "the program did not get through its start:\n"
      << fileText(bus.dir() / "tonvell.log");
  QTest::qWait(3000);

  shelltest::FakeStatusNotifierWatcher panel(QString::fromStdString(bus.address()));
  ASSERT_TRUE(panel.started());
  EXPECT_TRUE(eventually([&] { return !panel.items().isEmpty(); }, 10000)) << "no icon came to the late tray:\n"
                                                                           << fileText(bus.dir() / "tonvell.log");
  EXPECT_TRUE(tonvell.running());
  tonvell.signal(SIGTERM);
  const int status = tonvell.waitStatus(20000);
  ASSERT_NE(status, -1) << "no exit on SIGTERM";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
