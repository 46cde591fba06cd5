// The private PipeWire of scripts/with-test-pipewire.sh in its native mode (TONVELL_TEST_PIPEWIRE_PULSE=0)
// for the tests that talk to the daemon itself: the guard, the daemon's current id, whether it answers,
// its metadata (pw-metadata), a variable set for one test, and a bare daemon of a test's own (no session
// manager, no audio nodes) for what must hold on a PipeWire that carries no sound.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "testProcess.h"
#include "testSoundServer.h"
#include "testTiming.h"

// True when the private PipeWire runs without pipewire-pulse (the script's native mode).
inline bool testPipewireNativeRunning() {
  const char* pulse = std::getenv("TONVELL_TEST_PIPEWIRE_PULSE");
  return std::getenv("TONVELL_TEST_PIPEWIRE") != nullptr && pulse != nullptr && std::string(pulse) == "0";
}

// Skips the test when the native private PipeWire is not there, except under CI, where its absence is
// a failure.
#define REQUIRE_TEST_PIPEWIRE_NATIVE()                                                                    \
  do {                                                                                                    \
    if (!testPipewireNativeRunning()) {                                                                   \
      if (testRunsUnderCi())                                                                              \
        FAIL() << "no native test PipeWire under CI: run through "                                        \
                  "TONVELL_TEST_PIPEWIRE_PULSE=0 scripts/with-test-pipewire.sh";                          \
      GTEST_SKIP() << "needs the private PipeWire without pipewire-pulse (TONVELL_TEST_PIPEWIRE_PULSE=0 " \
                      "scripts/with-test-pipewire.sh)";                                                   \
    }                                                                                                     \
  } while (0)

// Node properties for a node a test removes again. The session manager suspends a node that has been
// idle for 5 s; wireplumber 0.4 keeps that timer when the node goes and then crashes on it, taking the
// session manager from whatever test runs 5 s later (its streams stay unlinked). Such nodes are never
// suspended.
inline constexpr const char* kTestNodeNeverSuspended = "session.suspend-timeout-seconds=0";

// The id of the daemon running now (the script starts it again when it ends), or 0.
inline pid_t testPipewireDaemonPid() {
  long pid = 0;
  if (const char* file = std::getenv("TONVELL_TEST_PIPEWIRE_PID_FILE")) std::ifstream(file) >> pid;
  if (pid <= 0) {
    const char* text = std::getenv("TONVELL_TEST_PIPEWIRE_PID");
    pid = text ? std::atol(text) : 0;
  }
  return pid > 0 ? pid_t(pid) : 0;
}

// True when a daemon accepts a connection on the socket of the runtime directory (PIPEWIRE_RUNTIME_DIR,
// else XDG_RUNTIME_DIR) now: the moment a daemon that was started again answers.
inline bool testPipewireSocketAnswers() {
  const char* dir = std::getenv("PIPEWIRE_RUNTIME_DIR");
  if (!dir) dir = std::getenv("XDG_RUNTIME_DIR");
  if (!dir) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = std::string(dir) + "/pipewire-0";
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool answers = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return answers;
}

// Sends the daemon SIGSTOP for the scope, SIGCONT however it ends: a daemon that hangs.
class testPipewireDaemonHeld {
public:
  explicit testPipewireDaemonHeld(pid_t pid) : pid_(pid) { kill(pid_, SIGSTOP); }
  ~testPipewireDaemonHeld() { kill(pid_, SIGCONT); }
  testPipewireDaemonHeld(const testPipewireDaemonHeld&) = delete;
  testPipewireDaemonHeld& operator=(const testPipewireDaemonHeld&) = delete;

private:
  pid_t pid_;
};

// What pw-metadata prints for the given arguments ("" when it could not run).
inline std::string pwMetadata(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"pw-metadata"};
  argv.insert(argv.end(), args.begin(), args.end());
  return processOutput(argv);
}

// Sets the user's choice of a default node ("default.configured.audio.sink" or ".source") to name.
inline void setConfiguredDefault(const char* key, const std::string& name) {
  pwMetadata({"-n", "default", "0", key, "{ \"name\": \"" + name + "\" }", "Spa:String:JSON"});
}

// An environment variable set (or removed, with a null value) for a scope, restored at its end.
class scopedEnvironment {
public:
  scopedEnvironment(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~scopedEnvironment() {
    if (old_)
      setenv(name_.c_str(), old_->c_str(), 1);
    else
      unsetenv(name_.c_str());
  }
  scopedEnvironment(const scopedEnvironment&) = delete;
  scopedEnvironment& operator=(const scopedEnvironment&) = delete;

private:
  std::string name_;
  std::optional<std::string> old_;
};

// A PipeWire daemon of the test's own in a fresh temporary directory, with no session manager and no
// audio node: PipeWire as it runs beside PulseAudio for screen sharing. Stopped and its directory removed
// by the destructor. Clients reach it with PIPEWIRE_RUNTIME_DIR=runtimeDir().
class testPipewireDaemon {
public:
  // Makes the directory; start() starts the daemon (at once unless told otherwise).
  explicit testPipewireDaemon(bool startNow = true) {
    std::string pattern = (std::filesystem::temp_directory_path() / "tonvell-bare-pipewire.XXXXXX").string();
    if (!mkdtemp(pattern.data())) return;
    dir_ = pattern;
    for (const char* sub : {"/runtime", "/config", "/home", "/state"}) mkdir((dir_ + sub).c_str(), 0700);
    if (startNow) start();
  }
  void start() {
    if (dir_.empty() || daemon_) return;
    daemon_.emplace(std::vector<std::string>{"pipewire"}, serverOptions("daemon"));
  }
  // Starts PipeWire's pulse server (pipewire-pulse) on the daemon, as a desktop whose sound PipeWire
  // carries has it; stopped before the daemon.
  void startPulseServer() {
    if (dir_.empty() || pulseServer_) return;
    pulseServer_.emplace(std::vector<std::string>{"pipewire-pulse"}, serverOptions("pulse"));
  }
  ~testPipewireDaemon() {
    if (pulseServer_) pulseServer_->stop(3000);
    pulseServer_.reset();
    if (daemon_) daemon_->stop(3000);
    daemon_.reset();
    if (!dir_.empty()) processOutput({"rm", "-rf", dir_});
  }
  testPipewireDaemon(const testPipewireDaemon&) = delete;
  testPipewireDaemon& operator=(const testPipewireDaemon&) = delete;

  std::string runtimeDir() const { return dir_ + "/runtime"; }
  // Waits at most timeoutMs until the daemon accepts connections.
  bool waitUntilAnswering(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    if (!daemon_ || !daemon_->started()) return false;
    scopedEnvironment at("PIPEWIRE_RUNTIME_DIR", runtimeDir().c_str());
    return eventually([&] { return testPipewireSocketAnswers(); }, timeout, std::chrono::milliseconds(10));
  }

private:
  testProcess::options serverOptions(const char* logName) const {
    testProcess::options how;
    how.stderrFile = dir_ + "/" + logName + ".log";
    how.extraEnv = {"PIPEWIRE_RUNTIME_DIR=" + runtimeDir(),
                    "XDG_RUNTIME_DIR=" + runtimeDir(),
                    "HOME=" + dir_ + "/home",
                    "XDG_CONFIG_HOME=" + dir_ + "/config",
                    "XDG_STATE_HOME=" + dir_ + "/state",
                    "DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir_ + "/no-bus"};
    how.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY", "PIPEWIRE_CONFIG_DIR", "PIPEWIRE_REMOTE", "PULSE_SERVER"};
    return how;
  }

  std::string dir_;
  std::optional<testProcess> daemon_;
  std::optional<testProcess> pulseServer_;
};
