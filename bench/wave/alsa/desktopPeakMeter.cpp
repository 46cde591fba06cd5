// desktopPeakMeter SOURCE... - level meters as a desktop's volume control opens them, one per source,
// until SIGTERM/SIGINT: a record stream with the server's peak detection at 25 values a second, a
// fragment of one value and an adjusted latency. Such a stream asks the source for its shortest
// latency, so every other client of that source gets its sound in the smallest pieces the server
// has. The pass-through harness runs it beside a contender in its shared-desktop mode.
#include <pulse/pulseaudio.h>
#include <signal.h>

#include <cstdio>
#include <vector>

namespace {

pa_mainloop* loop = nullptr;

void onSignal(pa_mainloop_api*, pa_signal_event*, int, void*) { pa_mainloop_quit(loop, 0); }

void readPeaks(pa_stream* s, size_t, void*) {
  const void* data = nullptr;
  size_t bytes = 0;
  while (pa_stream_readable_size(s) > 0 && pa_stream_peek(s, &data, &bytes) == 0 && bytes > 0) pa_stream_drop(s);
}

void openMeters(pa_context* c, int count, char** sources) {
  pa_sample_spec format{PA_SAMPLE_FLOAT32NE, 25, 1};
  pa_buffer_attr attr{};
  attr.maxlength = uint32_t(-1);
  attr.fragsize = sizeof(float);
  for (int i = 0; i < count; ++i) {
    pa_stream* s = pa_stream_new(c, "Peak detect", &format, nullptr);
    if (!s) continue;
    pa_stream_set_read_callback(s, readPeaks, nullptr);
    const auto flags = pa_stream_flags_t(PA_STREAM_DONT_MOVE | PA_STREAM_PEAK_DETECT | PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_record(s, sources[i], &attr, flags) < 0)
      std::fprintf(stderr, "desktopPeakMeter: %s: %s\n", sources[i], pa_strerror(pa_context_errno(c)));
  }
}

void contextState(pa_context* c, void* userdata) {
  auto* args = static_cast<std::pair<int, char**>*>(userdata);
  switch (pa_context_get_state(c)) {
    case PA_CONTEXT_READY:
      openMeters(c, args->first, args->second);
      break;
    case PA_CONTEXT_FAILED:
      std::fprintf(stderr, "desktopPeakMeter: %s\n", pa_strerror(pa_context_errno(c)));
      pa_mainloop_quit(loop, 1);
      break;
    default:
      break;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s SOURCE...\n", argv[0]);
    return 2;
  }
  loop = pa_mainloop_new();
  pa_signal_init(pa_mainloop_get_api(loop));
  pa_signal_new(SIGTERM, onSignal, nullptr);
  pa_signal_new(SIGINT, onSignal, nullptr);
  pa_context* c = pa_context_new(pa_mainloop_get_api(loop), "Volume Control");
  std::pair<int, char**> args{argc - 1, argv + 1};
  pa_context_set_state_callback(c, contextState, &args);
  if (pa_context_connect(c, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    std::fprintf(stderr, "desktopPeakMeter: %s\n", pa_strerror(pa_context_errno(c)));
    return 1;
  }
  int result = 0;
  pa_mainloop_run(loop, &result);
  pa_context_disconnect(c);
  pa_context_unref(c);
  pa_mainloop_free(loop);
  return result;
}
