// A client connection of a test's own to the private test server of scripts/with-test-pulse.sh
// (libpulse: a threaded main loop and a context), for tests that ask the server themselves. Only tests
// that link libpulse include it.
#pragma once

#include <pulse/pulseaudio.h>

#include <chrono>
#include <thread>

// A threaded main loop and a context connected to the test server (PULSE_SERVER), for the test alone.
class pulseTestClient {
public:
  pulseTestClient() {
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
  ~pulseTestClient() {
    if (!loop_) return;
    pa_threaded_mainloop_stop(loop_);
    if (context_) {
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    pa_threaded_mainloop_free(loop_);
  }
  pulseTestClient(const pulseTestClient&) = delete;
  pulseTestClient& operator=(const pulseTestClient&) = delete;

  bool ready() const { return ready_; }
  pa_threaded_mainloop* loop() const { return loop_; }
  pa_context* context() const { return context_; }

private:
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  bool ready_ = false;
};
