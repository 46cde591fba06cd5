// Helpers for tests against the private test server of scripts/with-test-pulse.sh: a client
// connection of the test's own, and modules loaded through pactl that are unloaded after the test.
#pragma once

#include <pulse/pulseaudio.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace pulseTestServer {

// The output of a shell command (its standard output only).
inline std::string run(const std::string& command) {
  std::string out;
  if (FILE* p = popen((command + " 2>/dev/null").c_str(), "r")) {
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
  }
  return out;
}

// A unique name for something the test loads into the shared server.
inline std::string uniqueName(const std::string& stem) { return stem + "_" + std::to_string(getpid()); }

// The properties argument of a module, quoted for the shell and the module's argument parser:
// sink_properties='device.description="Some Card" alsa.card=7'.
inline std::string propertiesArgument(const std::string& key, const std::string& description, int alsaCard) {
  return "\"" + key + "='device.description=\\\"" + description + "\\\" alsa.card=" + std::to_string(alsaCard) + "'\"";
}

// A null sink that says it is ALSA card alsaCard.
inline std::string nullSinkModule(const std::string& name, const std::string& description, int alsaCard) {
  return "module-null-sink sink_name=" + name + " " + propertiesArgument("sink_properties", description, alsaCard);
}

// A recording source that says it is ALSA card alsaCard: null sources take no properties, so this is a
// source remapped from a monitor (which the server does not count as a monitor).
inline std::string cardSourceModule(const std::string& name, const std::string& master, const std::string& description,
                                    int alsaCard) {
  return "module-remap-source master=" + master + " source_name=" + name + " " +
         propertiesArgument("source_properties", description, alsaCard);
}

// Modules loaded for one test, unloaded in reverse order when it ends.
class loadedModules {
public:
  ~loadedModules() {
    for (auto it = modules_.rbegin(); it != modules_.rend(); ++it)
      std::system(("pactl unload-module " + *it + " >/dev/null 2>&1").c_str());
  }
  // "module-null-sink sink_name=..." -> true when the server loaded it.
  bool load(const std::string& moduleAndArguments) {
    const std::string out = run("pactl load-module " + moduleAndArguments);
    const int id = std::atoi(out.c_str());
    if (out.empty() || id <= 0) return false;
    modules_.push_back(std::to_string(id));
    return true;
  }

private:
  std::vector<std::string> modules_;
};

// A threaded main loop and a context connected to the test server (PULSE_SERVER), for the test alone.
class client {
public:
  client() {
    loop_ = pa_threaded_mainloop_new();
    if (!loop_) return;
    pa_threaded_mainloop_lock(loop_);
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "tonvell-test");
    const bool started = context_ && pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
    pa_threaded_mainloop_unlock(loop_);
    if (!started || pa_threaded_mainloop_start(loop_) < 0) return;
    // The loop's own wait has no time-out: poll the state, for at most 10 s on a loaded machine.
    for (int i = 0; i < 1000; ++i) {
      pa_threaded_mainloop_lock(loop_);
      const pa_context_state_t state = pa_context_get_state(context_);
      pa_threaded_mainloop_unlock(loop_);
      if (state == PA_CONTEXT_READY) {
        ready_ = true;
        return;
      }
      if (!PA_CONTEXT_IS_GOOD(state)) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~client() {
    if (!loop_) return;
    pa_threaded_mainloop_stop(loop_);
    if (context_) {
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    pa_threaded_mainloop_free(loop_);
  }
  client(const client&) = delete;
  client& operator=(const client&) = delete;

  bool ready() const { return ready_; }
  pa_threaded_mainloop* loop() const { return loop_; }
  pa_context* context() const { return context_; }

private:
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  bool ready_ = false;
};

}  // namespace pulseTestServer
