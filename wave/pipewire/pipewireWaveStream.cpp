#include "pipewireWaveStream.h"

#include <unistd.h>

#include <sched.h>
#include <spa/param/audio/format-utils.h>
#include <spa/pod/builder.h>
#include <spa/utils/result.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "pipewireConnection.h"

namespace {
// How long a release waits for a real-time callback in progress to leave: it copies one cycle's sound,
// far less than this; the bound only keeps a stuck data thread from hanging a close.
constexpr auto kRealTimeLeaveBound = std::chrono::milliseconds(200);

// Every open stream of the process (a handful): the shared look finds its siblings here.
std::mutex streamsMutex;
std::vector<pipewireWaveStream*>& openStreams() {
  static std::vector<pipewireWaveStream*> streams;
  return streams;
}
// The most siblings a look visits (far more than the engine ever opens on one connection).
constexpr size_t kMostSiblings = 16;

void setChannelPositions(spa_audio_info_raw& info) {
  if (info.channels == 1) {
    info.position[0] = SPA_AUDIO_CHANNEL_MONO;
  } else if (info.channels == 2) {
    info.position[0] = SPA_AUDIO_CHANNEL_FL;
    info.position[1] = SPA_AUDIO_CHANNEL_FR;
  } else {
    info.flags |= SPA_AUDIO_FLAG_UNPOSITIONED;
  }
}
}  // namespace

pipewireWaveStream::pipewireWaveStream(pipewireConnection& connection, std::shared_ptr<pipewireWaveErrors> errors,
                                       bool capture)
    : connection_(connection), errors_(std::move(errors)), capture_(capture) {}

pipewireWaveStream::~pipewireWaveStream() {
  pipewireLoopLock lock(connection_);
  releaseStreamLocked();
}

pw_properties* pipewireWaveStream::makeProperties() const {
  // The convention of PipeWire's own loopback: the program as application and node description, the
  // media naming what is monitored, no media.role (a role may make the session manager cork or duck
  // other streams for ours). The latency asks the graph for cycles of the engine's chunk while the
  // stream exists; the graph's quantum is never forced.
  pw_properties* props = pw_properties_new(
      PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, capture_ ? "Capture" : "Playback", PW_KEY_APP_NAME, "Tonvell",
      PW_KEY_APP_ICON_NAME, "tonvell", PW_KEY_NODE_DESCRIPTION, "Tonvell", PW_KEY_NODE_NAME,
      capture_ ? "tonvell.capture" : "tonvell.playback", PW_KEY_MEDIA_NAME, settings_.mediaName.c_str(), nullptr);
  // Every stream of this program in one group, as PipeWire's own loopback does with its two: the
  // graph then runs the capture and the playback in the same cycles of one driver, so a chunk that
  // came in one cycle is played from the next, at the same phase on every start.
  pw_properties_setf(props, PW_KEY_NODE_GROUP, "tonvell-%d", int(getpid()));
  if (settings_.latencyFrames > 0)
    pw_properties_setf(props, PW_KEY_NODE_LATENCY, "%u/%u", settings_.latencyFrames, settings_.rate);
  if (!settings_.targetNode.empty()) {
    pw_properties_set(props, PW_KEY_TARGET_OBJECT, settings_.targetNode.c_str());
    // The user's card: when its node goes the stream ends instead of moving to another card.
    pw_properties_set(props, PW_KEY_NODE_DONT_RECONNECT, "true");
  }
  return props;
}

MMRESULT pipewireWaveStream::open(const pipewireWaveStreamSettings& settings) {
  settings_ = settings;
  setQueueFormat(settings.frameBytes, settings.rate, settings.event);
  ring_.allocate(ringBytesFor(settings_));
  pipewireConnection& c = connection_;
  if (!c.connected() && !c.connect(settings_.openTimeoutMs)) {
    errors_->note(MMSYSERR_NODRIVER, kPipewireTextNoServer, nullptr);
    return MMSYSERR_NODRIVER;
  }
  pipewireLoopLock lock(c);
  pw_core* core = c.core();
  loop_ = c.loopLoop();
  if (!core || !loop_) {
    errors_->note(MMSYSERR_NODRIVER, kPipewireTextServerGone, nullptr);
    return MMSYSERR_NODRIVER;
  }
  stream_ = pw_stream_new(core, settings_.mediaName.c_str(), makeProperties());
  if (!stream_) {
    errors_->note(MMSYSERR_NOMEM, "pw_stream_new", nullptr);
    return MMSYSERR_NOMEM;
  }
  static const pw_stream_events events = [] {
    pw_stream_events e{};
    e.version = PW_VERSION_STREAM_EVENTS;
    e.destroy = &pipewireWaveStream::onDestroy;
    e.state_changed = &pipewireWaveStream::onStateChanged;
    e.process = &pipewireWaveStream::onProcess;
    return e;
  }();
  pw_stream_add_listener(stream_, &listener_, &events, this);
  wake_ = pw_loop_add_event(loop_, &pipewireWaveStream::onWake, this);
  registerLocked();
  rtOpen_.store(true);
  if (const int r = connectLocked(); r < 0) {
    errors_->note(MMSYSERR_NODRIVER, "pw_stream_connect", spa_strerror(r));
    releaseStreamLocked();
    return MMSYSERR_NODRIVER;
  }
  pw_stream* s = stream_;
  const bool answered = c.waitLocked(
      [&] {
        if (stream_ != s) return true;  // destroyed meanwhile (the core went)
        const pw_stream_state st = pw_stream_get_state(s, nullptr);
        return st == PW_STREAM_STATE_PAUSED || st == PW_STREAM_STATE_STREAMING || st == PW_STREAM_STATE_ERROR ||
               failed_;
      },
      settings_.openTimeoutMs);
  if (!answered) {
    char what[96];
    std::snprintf(what, sizeof what, "the sound server did not answer within %u ms", settings_.openTimeoutMs);
    errors_->note(MMSYSERR_NOTENABLED, what, nullptr);
    releaseStreamLocked();
    return MMSYSERR_NOTENABLED;
  }
  if (stream_ != s || failed_ || pw_stream_get_state(s, nullptr) == PW_STREAM_STATE_ERROR) {
    const char* error = nullptr;
    if (stream_ == s) pw_stream_get_state(s, &error);
    if (!failed_) errors_->note(MMSYSERR_NODRIVER, kPipewireTextStreamEnded, error);
    const MMRESULT code = failed_ ? failCode_ : MMSYSERR_NODRIVER;
    releaseStreamLocked();
    return code;
  }
  return MMSYSERR_NOERROR;
}

int pipewireWaveStream::connectLocked() {
  uint8_t buffer[1024];
  spa_pod_builder builder;
  spa_pod_builder_init(&builder, buffer, sizeof buffer);
  spa_audio_info_raw info{};
  info.format = SPA_AUDIO_FORMAT_S16_LE;
  info.rate = settings_.rate;
  info.channels = settings_.channels;
  setChannelPositions(info);
  const spa_pod* params[1] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
  // Linked by the session manager (to the target, or to the default), buffers mapped into our memory,
  // and the process callback on the data thread, where the graph's cycle runs: no hop per cycle.
  auto flags = pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS);
  if (!settings_.targetNode.empty()) flags = pw_stream_flags(flags | PW_STREAM_FLAG_DONT_RECONNECT);
  return pw_stream_connect(stream_, capture_ ? PW_DIRECTION_INPUT : PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1);
}

void pipewireWaveStream::releaseStreamLocked() {
  rtOpen_.store(false);
  // A callback that began before the store may still copy: let it leave. It never waits itself.
  const auto until = std::chrono::steady_clock::now() + kRealTimeLeaveBound;
  while (rtInside_.load() > 0 && std::chrono::steady_clock::now() < until) sched_yield();
  if (stream_) {
    spa_hook_remove(&listener_);
    listener_ = spa_hook{};
    pw_stream_destroy(stream_);
    stream_ = nullptr;
  }
  if (wake_ && loop_) pw_loop_destroy_source(loop_, wake_);
  wake_ = nullptr;
  unregisterLocked();
  // The playback streams' looks came with this capture's wakes: they wake for themselves again.
  if (capture_) lookAtPlaybacksLocked();
}

void pipewireWaveStream::registerLocked() {
  std::lock_guard<std::mutex> guard(streamsMutex);
  auto& streams = openStreams();
  if (std::find(streams.begin(), streams.end(), this) == streams.end()) streams.push_back(this);
}

void pipewireWaveStream::unregisterLocked() {
  std::lock_guard<std::mutex> guard(streamsMutex);
  std::erase(openStreams(), this);
}

uint64_t pipewireWaveStream::lookMarkLocked(uint64_t end) const {
  // The ring runs dry at its write position: a mark past it would never be reached.
  const uint64_t written = ring_.writePosition();
  if (written <= end) return end;
  return std::min(end + lateLookBytesLocked(), written);
}

uint64_t pipewireWaveStream::lateLookBytesLocked() const {
  const uint64_t chunk = uint64_t(settings_.chunkFrames) * settings_.frameBytes;
  if (chunk == 0 || settings_.rate == 0 || !liveLocked()) return 0;
  std::lock_guard<std::mutex> guard(streamsMutex);
  for (const pipewireWaveStream* s : openStreams()) {
    if (s == this || &s->connection_ != &connection_ || !s->capture_ || !s->liveLocked()) continue;
    // It looks at least once in each of our chunks (its chunk no longer than ours, in time).
    const bool often =
        uint64_t(s->settings_.chunkFrames) * settings_.rate <= uint64_t(settings_.chunkFrames) * s->settings_.rate;
    if (often && s->looksEachChunkLocked()) return chunk + chunk / 2 / settings_.frameBytes * settings_.frameBytes;
  }
  return 0;
}

void pipewireWaveStream::lookAtPlaybacksLocked() {
  // Copied out first: a look finishes buffers, and nothing of it may run under the registry's mutex.
  pipewireWaveStream* playbacks[kMostSiblings];
  size_t n = 0;
  {
    std::lock_guard<std::mutex> guard(streamsMutex);
    for (pipewireWaveStream* s : openStreams())
      if (s != this && !s->capture_ && &s->connection_ == &connection_ && n < kMostSiblings) playbacks[n++] = s;
  }
  for (size_t i = 0; i < n; ++i)
    if (playbacks[i]->liveLocked()) playbacks[i]->onWakeLocked();
}

void pipewireWaveStream::onDestroy(void* data) {
  // The core went and took the stream with it: nothing of it may be touched again.
  auto* self = static_cast<pipewireWaveStream*>(data);
  self->rtOpen_.store(false);
  spa_hook_remove(&self->listener_);
  self->listener_ = spa_hook{};
  self->stream_ = nullptr;
  if (!self->closed_) self->failLocked(MMSYSERR_NODRIVER, kPipewireTextServerGone);
}

void pipewireWaveStream::onStateChanged(void* data, pw_stream_state, pw_stream_state state, const char* error) {
  auto* self = static_cast<pipewireWaveStream*>(data);
  if (state == PW_STREAM_STATE_PAUSED || state == PW_STREAM_STATE_STREAMING) {
    self->everConnected_ = true;
    if (self->liveLocked()) self->onConnectedLocked();
  }
  const bool lost = state == PW_STREAM_STATE_ERROR || (state == PW_STREAM_STATE_UNCONNECTED && self->everConnected_);
  if (lost && !self->closed_) {
    // The daemon's loss reaches the stream too: the text says which it was.
    const bool serverGone = !self->connection_.core();
    self->failLocked(MMSYSERR_NODRIVER, serverGone ? kPipewireTextServerGone : kPipewireTextStreamEnded,
                     serverGone ? nullptr : error);
  }
  self->connection_.signalLocked();
}

void pipewireWaveStream::onProcess(void* data) {
  auto* self = static_cast<pipewireWaveStream*>(data);
  realTimeScope scope(*self);
  if (!scope) return;
  self->cycles_.fetch_add(1, std::memory_order_relaxed);
  self->processRt();
}

void pipewireWaveStream::onWake(void* data, uint64_t) {
  auto* self = static_cast<pipewireWaveStream*>(data);
  // Cleared before the look: sound that comes during it wakes the loop again.
  self->wakePending_.store(false, std::memory_order_release);
  if (!self->closed_) self->onWakeLocked();
}

void pipewireWaveStream::wakeLoopRt() {
  if (wakePending_.exchange(true, std::memory_order_acq_rel)) return;
  wakes_.fetch_add(1, std::memory_order_relaxed);
  pw_loop_signal_event(loop_, wake_);
}

// The loop lock is recursive: the loop thread holds it already while it runs callbacks, and a caller
// holding a pipewireLoopLock may call the queue.
void pipewireWaveStream::lockQueue() { pw_thread_loop_lock(connection_.loop()); }
void pipewireWaveStream::unlockQueue() { pw_thread_loop_unlock(connection_.loop()); }

void pipewireWaveStream::onClosingLocked() { releaseStreamLocked(); }

void pipewireWaveStream::serverLostLocked() {
  if (closed_) return;
  failLocked(MMSYSERR_NODRIVER, kPipewireTextServerGone);
  // The stream belongs to the core that is gone (see pipewireConnection.h).
  releaseStreamLocked();
}

void pipewireWaveStream::failWithLocked(MMRESULT code, const char* what) {
  if (!closed_) failLocked(code, what);
}

void pipewireWaveStream::failLocked(MMRESULT code, const char* what, const char* detail) {
  if (failed_) return;
  errors_->note(code, what, detail && *detail ? detail : nullptr);
  failQueueLocked(code);
}

uint32_t pipewireWaveStream::nodeIdLocked() const { return stream_ ? pw_stream_get_node_id(stream_) : PW_ID_ANY; }

pipewireWaveStreamStats pipewireWaveStream::stats() {
  pipewireLoopLock lock(connection_);
  pipewireWaveStreamStats s;
  s.bytes = bytes_.load();
  s.buffersDone = buffersDone_;
  s.wakes = wakes_.load();
  s.cycles = cycles_.load();
  s.nodeId = nodeIdLocked();
  s.failure = failCode_;
  return s;
}
