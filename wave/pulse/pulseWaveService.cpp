#include "pulseWaveService.h"

#include <algorithm>
#include <type_traits>

#include "pulseCaptureStream.h"
#include "pulseConnection.h"
#include "pulseDeviceNames.h"
#include "pulseDeviceRate.h"
#include "pulseMonitoredSink.h"
#include "pulsePlaybackStream.h"

namespace {
// Bound on the server's answer to a device-list request.
constexpr uint32_t kListTimeoutMs = 2000;
// Bound on the server's answer about a capture's source at open.
constexpr uint32_t kSourceTimeoutMs = 2000;

// Whether a server event changes what the devices are (not merely a volume or a state).
bool changesDeviceSet(const pulseChange& change) {
  // After a reconnect the server may offer other devices than before, so this counts as a change
  // without looking at the event.
  if (change.kind == pulseChangeKind::serverBack) return true;
  if (change.kind != pulseChangeKind::device) return false;
  // The event packs what it concerns and what happened into one value. The "new" type is zero in
  // libpulse, so the type must be masked out and compared; a bit test would miss it. A new sink
  // gives true, while a sink whose volume moved has the "change" type and gives false.
  const auto facility = change.event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
  const auto type = change.event & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
  if (facility == PA_SUBSCRIPTION_EVENT_SERVER) return true;  // the default source or sink changed
  return type == PA_SUBSCRIPTION_EVENT_NEW || type == PA_SUBSCRIPTION_EVENT_REMOVE;
}
}  // namespace

pulseWaveService::pulseWaveService(pulseConnection* connection)
    : connection_(connection ? *connection : pulseConnection::shared()), errors_(std::make_shared<pulseWaveErrors>()) {
  // Registered in the body, when every member already exists, because onChange uses the mutexes,
  // lists and handler.
  listenerId_ = connection_.addListener([this](const pulseChange& change) { onChange(change); });
}

pulseWaveService::~pulseWaveService() {
  connection_.removeListener(listenerId_);
  closeAllStreams();
}

void pulseWaveService::onChange(const pulseChange& change) {
  if (change.kind == pulseChangeKind::serverLost) {
    // libpulse fails the streams of a failed context as well; this makes sure of it, with the text.
    for (auto& s : openCaptures()) s->serverLostLocked();
    for (auto& s : openPlaybacks()) s->serverLostLocked();
    return;
  }
  if (!changesDeviceSet(change)) return;
  std::lock_guard<std::mutex> lock(handlerMutex_);
  if (handler_) handler_(handlerContext_);
}

std::vector<uint32_t> pulseWaveService::playbackSinksLocked() {
  std::vector<uint32_t> sinks;
  for (auto& s : openPlaybacks())
    if (const uint32_t sink = s->deviceIndexLocked(); sink != PA_INVALID_INDEX) sinks.push_back(sink);
  return sinks;
}

void pulseWaveService::checkOwnOutputLocked() {
  const std::vector<uint32_t> sinks = playbackSinksLocked();
  if (sinks.empty()) return;
  const auto open = openCaptures();
  const std::vector<std::weak_ptr<pulseCaptureStream>> captures(open.begin(), open.end());
  for (auto& weak : captures) {
    auto capture = weak.lock();
    if (!capture) continue;
    // The answer comes a round trip later: a loop lasts that long at most, never a whole sound.
    pulseAskMonitoredSinkLocked(connection_, capture->deviceIndexLocked(), [weak, sinks](uint32_t sink) {
      auto c = weak.lock();
      if (c && sink != PA_INVALID_INDEX && std::find(sinks.begin(), sinks.end(), sink) != sinks.end())
        c->failWithLocked(MMSYSERR_ALLOCATED, kPulseTextOwnOutput);
    });
  }
}

void pulseWaveService::setChangeHandler(changeHandler handler, void* context) {
  // Function and context change under one lock, so onChange cannot pair a new function with an old
  // context.
  std::lock_guard<std::mutex> lock(handlerMutex_);
  handler_ = handler;
  handlerContext_ = context;
}

void pulseWaveService::setInitialChunkMs(uint32_t ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Zero is raised to 1 ms so that a chunk has some length. Streams already open keep their value,
  // as prepareOpen copies it into the settings of each new one.
  initialChunkMs_ = std::max<uint32_t>(ms, 1);
}

void pulseWaveService::setChunkDurationHint(uint32_t microseconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  chunkHintUs_ = microseconds;
}

uint32_t pulseWaveService::serverIndex(HWAVEIN hwi) {
  auto s = findIn(hwi);
  return s ? s->serverIndex() : PA_INVALID_INDEX;
}

uint32_t pulseWaveService::serverIndex(HWAVEOUT hwo) {
  auto s = findOut(hwo);
  return s ? s->serverIndex() : PA_INVALID_INDEX;
}

uint32_t pulseWaveService::deviceCount(bool) {
  std::vector<pulseDeviceEntry> devices;
  return pulseListDevices(connection_, devices, kListTimeoutMs) ? uint32_t(devices.size()) : 0;
}

uint32_t pulseWaveService::deviceRate(int32_t deviceId, bool capture) {
  std::string name;  // empty: the default source or sink
  if (deviceId >= 0) {
    std::vector<pulseDeviceEntry> devices;
    if (!pulseListDevices(connection_, devices, kListTimeoutMs) || uint32_t(deviceId) >= devices.size()) return 0;
    name = capture ? devices[size_t(deviceId)].sourceName : devices[size_t(deviceId)].sinkName;
    if (name.empty()) return 0;
  }
  return pulseDeviceRate(connection_, name, capture, kSourceTimeoutMs);
}

MMRESULT pulseWaveService::prepareOpen(int32_t deviceId, const WAVEFORMATEX* pwfx, unaEvent* callback, uint32_t flags,
                                       bool capture, pulseWaveStreamSettings& settings) {
  if (deviceId < WAVE_MAPPER) return MMSYSERR_BADDEVICEID;
  const MMRESULT format = pulseSampleFormatFrom(pwfx, settings.format);
  if (format != MMSYSERR_NOERROR) return format;
  if (deviceId >= 0) {
    std::vector<pulseDeviceEntry> devices;
    if (!pulseListDevices(connection_, devices, kListTimeoutMs)) {
      errors_->note(MMSYSERR_NODRIVER, kPulseTextNoServer, 0);
      return MMSYSERR_NODRIVER;
    }
    if (uint32_t(deviceId) >= devices.size()) return MMSYSERR_BADDEVICEID;
    const pulseDeviceEntry& device = devices[size_t(deviceId)];
    settings.deviceName = capture ? device.sourceName : device.sinkName;
    if (settings.deviceName.empty()) return MMSYSERR_BADDEVICEID;  // a card without this direction
  }
  settings.event = openEvent(callback, flags);
  std::lock_guard<std::mutex> lock(mutex_);
  settings.chunkMs = initialChunkMs_;
  settings.chunkUs = chunkHintUs_;
  return MMSYSERR_NOERROR;
}

template <class Stream, class Handle>
MMRESULT pulseWaveService::openStream(Handle* handle, const pulseWaveStreamSettings& settings) {
  constexpr bool capture = std::is_same_v<Stream, pulseCaptureStream>;
  auto stream = std::make_shared<Stream>(connection_, errors_);
  stream->setMovedHook([this] { checkOwnOutputLocked(); });
  const MMRESULT opened = stream->open(settings);
  if (opened != MMSYSERR_NOERROR) return opened;
  pulseLoopLock lock(connection_);
  if constexpr (capture) {
    // The source the server chose (the default may be the monitor of our own sink) is looked at
    // before a single buffer is recorded from it.
    const uint32_t monitored = pulseMonitoredSinkLocked(connection_, stream->deviceIndexLocked(), kSourceTimeoutMs);
    std::vector<uint32_t> sinks = playbackSinksLocked();
    if (monitored != PA_INVALID_INDEX && std::find(sinks.begin(), sinks.end(), monitored) != sinks.end()) {
      stream->failWithLocked(MMSYSERR_ALLOCATED, kPulseTextOwnOutput);
      stream->close();
      return MMSYSERR_ALLOCATED;
    }
    *handle = keep(stream);
  } else {
    *handle = keep(stream);
    // A capture already open may record the monitor of the sink this stream plays into.
    checkOwnOutputLocked();
  }
  return MMSYSERR_NOERROR;
}

MMRESULT pulseWaveService::waveOutGetDevCapsW(int32_t deviceId, WAVEOUTCAPSW* pwoc, uint32_t cbwoc) {
  return outputCaps(
      deviceId, pwoc, cbwoc, "Sound server default", WAVECAPS_VOLUME | WAVECAPS_LRVOLUME | WAVECAPS_SAMPLEACCURATE,
      [&](std::string& name) {
        std::vector<pulseDeviceEntry> devices;
        if (!pulseListDevices(connection_, devices, kListTimeoutMs) || uint32_t(deviceId) >= devices.size())
          return MMSYSERR_BADDEVICEID;
        name = devices[size_t(deviceId)].description;
        return MMSYSERR_NOERROR;
      });
}
