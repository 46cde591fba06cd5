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
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>
#include <xcb/xcb.h>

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

// A private X server (Xvfb picks a free display number) for the program to show its windows on.
class PrivateDisplay {
public:
  explicit PrivateDisplay(const fs::path& dir) : file_(dir / "display") {
    testProcess::options o;
    o.stdoutFile = file_.string();
    x_ = std::make_unique<testProcess>(
        std::vector<std::string>{"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "800x600x24"}, o);
    if (!x_->started()) return;
    if (eventually([this] { return fileText(file_).find('\n') != std::string::npos; }, 15000)) {
      number_ = fileText(file_);
      number_.pop_back();
    }
  }
  // ":N", or empty when Xvfb did not start.
  std::string name() const { return number_.empty() ? std::string() : ":" + number_; }
  std::string number() const { return number_; }

private:
  fs::path file_;
  std::unique_ptr<testProcess> x_;
  std::string number_;
};

// The program on the private display and bus, started as an autostart entry starts it: no panel yet.
std::unique_ptr<testProcess> startBeforeThePanel(const PrivateBus& bus, const PrivateDisplay& display) {
  fs::create_directories(bus.dir() / "runtime");
  fs::permissions(bus.dir() / "runtime", fs::perms::owner_all);
  std::ofstream(bus.dir() / "asound.conf") << "pcm.!default { type null }\n";
  testProcess::options o;
  o.extraEnv = {"QT_QPA_PLATFORM=xcb",
                "DISPLAY=" + display.name(),
                "DBUS_SESSION_BUS_ADDRESS=" + bus.address(),
                "XDG_RUNTIME_DIR=" + (bus.dir() / "runtime").string(),
                "XDG_CONFIG_HOME=" + (bus.dir() / "config").string(),
                "ALSA_CONFIG_PATH=/usr/share/alsa/alsa.conf:" + (bus.dir() / "asound.conf").string(),
                "PULSE_SERVER=unix:" + (bus.dir() / "no-server").string(),
                "QT_LOGGING_RULES=qt.qpa.tray*=true"};
  o.unsetEnv = {"WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP"};
  o.stdoutFile = (bus.dir() / "tonvell.log").string();
  o.stderrToStdout = true;
  auto tonvell = std::make_unique<testProcess>(std::vector<std::string>{TONVELL_BINARY}, o);
  const fs::path socket = bus.dir() / "runtime" / ("tonvell-_" + display.number() + ".socket");
  if (!eventually([&] { return fs::exists(socket); }, 30000)) tonvell.reset();
  return tonvell;
}

void expectCleanExit(testProcess& tonvell) {
  EXPECT_TRUE(tonvell.running());
  tonvell.signal(SIGTERM);
  const int status = tonvell.waitStatus(20000);
  ASSERT_NE(status, -1) << "no exit on SIGTERM";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The desktop as an autostart entry meets it: the program starts on X11 before any panel, on a
// session bus with no StatusNotifierWatcher; the tray comes 3 s later.
class LateTray : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_FALSE(bus_.address().empty()) << "no private dbus-daemon";
    display_ = std::make_unique<PrivateDisplay>(bus_.dir());
    if (display_->name().empty()) GTEST_SKIP() << "no Xvfb";
    tonvell_ = startBeforeThePanel(bus_, *display_);
    ASSERT_TRUE(tonvell_) << "the program did not get through its start:\n" << log();
    QTest::qWait(3000);
  }
  void TearDown() override {
    if (tonvell_) expectCleanExit(*tonvell_);
  }
  std::string log() const { return fileText(bus_.dir() / "tonvell.log"); }

  PrivateBus bus_;
  std::unique_ptr<PrivateDisplay> display_;
  std::unique_ptr<testProcess> tonvell_;
};

// A StatusNotifierItem tray (XFCE's panel, waybar, KDE): the program's icon must be registered there.
TEST_F(LateTray, TheProgramStartedBeforeThePanelRegistersItsIconWhenTheTrayComes) {
  shelltest::FakeStatusNotifierWatcher panel(QString::fromStdString(bus_.address()));
  ASSERT_TRUE(panel.started());
  EXPECT_TRUE(eventually([&] { return !panel.items().isEmpty(); }, 10000)) << "no icon came to the late tray:\n"
                                                                           << log();
}

// An XEmbed tray (trayer, older panels): the test takes the tray's selection on the private X server,
// announces it as a tray does, and waits for the program's request to dock its icon.
TEST_F(LateTray, TheProgramStartedBeforeAnXEmbedTrayAsksItToDockItsIcon) {
  xcb_connection_t* x = xcb_connect(display_->name().c_str(), nullptr);
  ASSERT_EQ(xcb_connection_has_error(x), 0);
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
  auto atom = [x](const char* name) {
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t a = r == nullptr ? XCB_NONE : r->atom;
    free(r);
    return a;
  };
  const xcb_atom_t selection = atom("_NET_SYSTEM_TRAY_S0"), opcode = atom("_NET_SYSTEM_TRAY_OPCODE"),
                   manager = atom("MANAGER");
  const xcb_window_t tray = xcb_generate_id(x);
  xcb_create_window(x, XCB_COPY_FROM_PARENT, tray, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, 0, nullptr);
  xcb_set_selection_owner(x, tray, selection, XCB_CURRENT_TIME);
  xcb_client_message_event_t announce{};
  announce.response_type = XCB_CLIENT_MESSAGE;
  announce.format = 32;
  announce.window = screen->root;
  announce.type = manager;
  announce.data.data32[0] = XCB_CURRENT_TIME;
  announce.data.data32[1] = selection;
  announce.data.data32[2] = tray;
  xcb_send_event(x, 0, screen->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&announce));
  xcb_flush(x);

  bool asked = false;
  QElapsedTimer t;
  t.start();
  while (!asked && t.elapsed() < 10000) {
    while (xcb_generic_event_t* e = xcb_poll_for_event(x)) {
      if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
        auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
        constexpr uint32_t kRequestDock = 0;
        asked = asked || (m->type == opcode && m->data.data32[1] == kRequestDock);
      }
      free(e);
    }
    QTest::qWait(50);
  }
  xcb_disconnect(x);
  EXPECT_TRUE(asked) << "no request to dock came to the late tray:\n" << log();
}

}  // namespace
