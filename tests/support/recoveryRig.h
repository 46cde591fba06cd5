// The tray program's window with its real components on the private test sound server, in the
// process of a test or a benchmark, and what they do to the server to take sound away and bring it
// back: null sinks unloaded and loaded again (a USB card unplugged and plugged back), the server
// killed or stopped and started again (TONVELL_TEST_PULSE_START). The window's events run on the
// calling thread (pump); blocking steps run on a thread of their own meanwhile (during), so that the
// window reacts as it would in the program. Needs a QApplication and links tonvell_shell.
#pragma once

#include <QCoreApplication>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TMicForm.h"
#include "pipeComponent.h"
#include "programServices.h"
#include "testSoundServer.h"
#include "trayIconHost.h"

namespace recoveryrig {

using clock_type = std::chrono::steady_clock;

inline double msBetween(clock_type::time_point a, clock_type::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// ---- the server ----

// The arguments the test server's script loads a sink of its own with (scripts/with-test-pulse.sh).
inline std::vector<std::string> scriptSinkModule(const std::string& name) {
  return {"module-null-sink",
          "sink_name=" + name,
          "rate=22050",
          "channels=2",
          "format=s16le",
          "norewinds=1",
          "sink_properties=device.description=" + name};
}

// The id of the module that made sink `name`, or "".
inline std::string sinkModuleId(const std::string& name) {
  for (const auto& row : shortList("modules"))
    if (row.size() > 2 && row[1] == "module-null-sink" && (row[2] + " ").find("sink_name=" + name + " ") == 0)
      return row[0];
  return {};
}

inline bool unloadSink(const std::string& name) {
  const std::string id = sinkModuleId(name);
  if (id.empty()) return false;
  pactl({"unload-module", id});
  return sinkModuleId(name).empty();
}

inline bool loadSink(const std::vector<std::string>& module) {
  std::vector<std::string> args{"load-module"};
  args.insert(args.end(), module.begin(), module.end());
  return std::atoi(pactl(args).c_str()) > 0;
}

inline bool serverAnswers() { return std::system("pactl info >/dev/null 2>&1") == 0; }

// Stops the server with `signal` and waits until it no longer answers (at most 10 s).
inline bool stopServer(int signal) {
  const pid_t pid = testSoundServerPid();
  if (pid <= 0 || ::kill(pid, signal) != 0) return false;
  for (int i = 0; i < 200 && serverAnswers(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return !serverAnswers();
}

// Starts it again; returns once it answers with its sinks (false when it could not).
inline bool startServer() {
  const char* start = std::getenv("TONVELL_TEST_PULSE_START");
  return start != nullptr && std::system(start) == 0;
}

// ---- the window ----

struct sample {
  clock_type::time_point at;
  bool working = false;  // both devices wanted, open and working
  double delayMs = -1;   // the playback device's delay estimate; -1 while it is not open
};

class recoveryRig {
public:
  // settings: lines of section [Common] ("LowLatency=1", "SoundCardName=..."); the device opens.
  explicit recoveryRig(const std::vector<std::string>& settings = {}) {
    std::string name = (std::filesystem::temp_directory_path() / "tonvell-rig.XXXXXX").string();
    if (::mkdtemp(name.data()) != nullptr) dir_ = name;
    {
      std::ofstream ini(dir_ / "Tonvellset.ini");
      ini << "[Common]\nOpenDevice=1\n";
      for (const std::string& line : settings) ini << line << "\n";
    }
    tonvell::MicFormServices services = tonvell::programServices();
    services.settingsPath = (dir_ / "Tonvellset.ini").string();
    services.trayAvailable = [] { return true; };
    form_ = std::make_unique<tonvell::TMicForm>(std::move(services));
  }
  ~recoveryRig() {
    form_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  tonvell::TMicForm& form() { return *form_; }

  bool working() const {
    using State = tonvell::DeviceRecovery::State;
    return form_->captureRecovery().state() == State::working && form_->playbackRecovery().state() == State::working &&
           form_->waveIn0->active() && form_->waveOut0->active();
  }

  double delayMs() const {
    auto* port = dynamic_cast<tonvell::PipeComponent<TunavclWaveOutDevice>*>(form_->waveOut0.get());
    auto* device = port ? dynamic_cast<unaWaveOutDevice*>(port->pipe().device()) : nullptr;
    return device && device->isOpen() ? double(device->delayMs()) : -1;
  }

  // Runs the window's events for ms, taking a sample every 20 ms and noting every balloon.
  void pump(double ms) {
    const auto end = clock_type::now() + std::chrono::microseconds(int64_t(ms * 1000));
    do {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      const auto now = clock_type::now();
      if (samples_.empty() || msBetween(samples_.back().at, now) >= 20) samples_.push_back({now, working(), delayMs()});
      const int count = form_->TrayIcon1->balloonCount();
      if (count != balloonCount_) {
        balloonCount_ = count;
        balloons_.push_back(form_->TrayIcon1->lastBalloonText().toStdString());
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (clock_type::now() < end);
  }

  // Pumps until pred() holds, at most ms; pred's result.
  bool pumpUntil(const std::function<bool()>& pred, double ms) {
    const auto end = clock_type::now() + std::chrono::microseconds(int64_t(ms * 1000));
    while (!pred() && clock_type::now() < end) pump(10);
    return pred();
  }

  // Runs a blocking step on a thread of its own while the window's events go on; its result.
  template <class F>
  auto during(F step) {
    auto result = std::async(std::launch::async, std::move(step));
    while (result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) pump(5);
    return result.get();
  }

  // The median of the delay samples taken from `from` on (the last `overMs` of pumping when none).
  double medianDelaySince(clock_type::time_point from) const {
    std::vector<double> d;
    for (const sample& s : samples_)
      if (s.at >= from && s.delayMs >= 0) d.push_back(s.delayMs);
    if (d.empty()) return -1;
    std::nth_element(d.begin(), d.begin() + ptrdiff_t(d.size() / 2), d.end());
    return d[d.size() / 2];
  }

  // Pumps for ms and gives the median delay over that time.
  double settledDelay(double ms) {
    const auto from = clock_type::now();
    pump(ms);
    return medianDelaySince(from);
  }

  // When both devices began to work again, after the last sample at which they did not: a moment
  // before `reference` when they came back before it (a card back while its load command was still
  // returning); a default time point when they never stopped working since the samples began.
  clock_type::time_point workingAgainAt() const {
    for (size_t i = samples_.size(); i-- > 0;)
      if (!samples_[i].working) return i + 1 < samples_.size() ? samples_[i + 1].at : clock_type::time_point{};
    return {};
  }

  const std::vector<std::string>& balloons() const { return balloons_; }

private:
  std::filesystem::path dir_;
  std::unique_ptr<tonvell::TMicForm> form_;
  std::vector<sample> samples_;
  int balloonCount_ = 0;
  std::vector<std::string> balloons_;
};

// ---- the ways sound goes and comes back ----

enum class loss {
  sinksCaptureSideFirst,   // src unloaded, then dst; src loaded again, then dst
  sinksPlaybackSideFirst,  // dst unloaded, then src; dst loaded again, then src
  serverKilled,            // SIGKILL, then started again
  closeRestartOpen,        // the user closes the device, the server is restarted, the user opens it
};

struct lossCase {
  const char* name;
  loss how;
};

inline const std::vector<lossCase>& lossCases() {
  static const std::vector<lossCase> cases{{"sinksCaptureSideFirst", loss::sinksCaptureSideFirst},
                                           {"sinksPlaybackSideFirst", loss::sinksPlaybackSideFirst},
                                           {"serverKilled", loss::serverKilled},
                                           {"closeRestartOpen", loss::closeRestartOpen}};
  return cases;
}

// Takes sound away and brings it back; the moment the server (or the last card) answered again, or
// a default time point when a step failed.
inline clock_type::time_point loseAndBringBack(recoveryRig& rig, loss how) {
  auto step = [&rig](std::function<bool()> f) { return rig.during(std::move(f)); };
  const auto away = std::chrono::milliseconds(1000);
  switch (how) {
    case loss::sinksCaptureSideFirst:
    case loss::sinksPlaybackSideFirst: {
      const bool captureFirst = how == loss::sinksCaptureSideFirst;
      const std::string first = captureFirst ? "src" : "dst", second = captureFirst ? "dst" : "src";
      if (!step([&] { return unloadSink(first); })) return {};
      rig.pump(300);
      if (!step([&] { return unloadSink(second); })) return {};
      rig.pump(double(away.count()));
      if (!step([&] { return loadSink(scriptSinkModule(first)); })) return {};
      rig.pump(300);
      if (!step([&] { return loadSink(scriptSinkModule(second)); })) return {};
      return clock_type::now();
    }
    case loss::serverKilled:
      if (!step([] { return stopServer(SIGKILL); })) return {};
      rig.pump(double(away.count()));
      if (!step([] { return startServer(); })) return {};
      return clock_type::now();
    case loss::closeRestartOpen: {
      rig.form().ID_CloseClick(rig.form().ID_Close);
      if (!step([] { return stopServer(SIGTERM); })) return {};
      rig.pump(double(away.count()));
      if (!step([] { return startServer(); })) return {};
      const auto back = clock_type::now();
      rig.form().ID_OpenClick(rig.form().ID_Open);
      return back;
    }
  }
  return {};
}

}  // namespace recoveryrig
