#include "loopSession.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tonvell {
namespace {

// Engine features that newer pipe components offer; used when present.
template <class Pipe>
bool setLowLatency(Pipe& pipe) {
  if constexpr (requires { pipe.setChunksPerSecond(100u); }) {
    pipe.setChunksPerSecond(100u);  // 10 ms chunks
    return true;
  } else {
    return false;
  }
}

template <class Pipe>
bool setStreamVolume(Pipe& pipe, uint32_t percent) {
  if constexpr (requires { pipe.setVolumePercent(percent); }) {
    pipe.setVolumePercent(percent);
    return true;
  } else {
    return false;
  }
}

template <class Pipe>
uint64_t catchUpsOf(const Pipe& pipe) {
  if constexpr (requires { pipe.catchUpCount(); })
    return pipe.catchUpCount();
  else
    return 0;
}

double dbfs(uint32_t rms) { return rms == 0 ? -200.0 : 20.0 * std::log10(double(rms) / 32768.0); }

}  // namespace

void scaleSamples16(void* data, uint32_t len, uint32_t percent) {
  if (percent >= 100) return;
  auto* bytes = static_cast<uint8_t*>(data);
  const int32_t factor = int32_t(percent) * 65536 / 100;
  for (uint32_t i = 0; i + 1 < len; i += 2) {
    int16_t s;
    std::memcpy(&s, bytes + i, 2);
    s = int16_t((int32_t(s) * factor) >> 16);
    std::memcpy(bytes + i, &s, 2);
  }
}

LoopSession::LoopSession(unaWaveService* service) : waveIn_(nullptr, service), waveOut_(nullptr, service) {
  for (unavclInOutWavePipe* pipe :
       {static_cast<unavclInOutWavePipe*>(&waveIn_), static_cast<unavclInOutWavePipe*>(&waveOut_)}) {
    pipe->setPcm_samplesPerSec(kSamplesPerSec);
    pipe->setPcm_bitsPerSample(16);
    pipe->setPcm_numChannels(kChannels);
  }
  waveIn_.setCalcVolume(true);
  // Playback opens and closes with the session, not with the capture component.
  waveOut_.setAutoActivate(false);
  waveIn_.onDataAvailable = [this](unavclInOutPipe*, void* data, uint32_t len) { passThrough(data, len); };
}

LoopSession::~LoopSession() { close(); }

std::string LoopSession::openError(const char* what, int32_t device, unavclInOutWavePipe& pipe) {
  const MMRESULT code = pipe.lastOpenResult();
  std::string reason = "error " + std::to_string(code);
  if (unaWaveDevice* d = pipe.device()) reason = d->getErrorText(code);
  const std::string which = device < 0 ? std::string("the default device") : "card " + std::to_string(device);
  return std::string("cannot open ") + what + " on " + which + ": " + reason;
}

std::string LoopSession::open(const Settings& settings) {
  close();
  catchUps_.store(0);
  passedBytes_.store(0);
  guardOn_.store(settings.feedbackGuard);
  guard_.rearm();
  volumePercent_.store(std::min<uint32_t>(settings.volumePercent, 100));
  waveIn_.setDeviceId(settings.device);
  waveOut_.setDeviceId(settings.device);
  if (settings.lowLatency && !(setLowLatency(waveIn_) && setLowLatency(waveOut_)))
    return "low-latency mode is not available in this build";
  // The playback stream's own volume where the service has one (the system volume stays); else the
  // samples are scaled on their way.
  scaleSamples_.store(!setStreamVolume(waveOut_, volumePercent_.load()));

  waveOut_.setActive(true);
  if (!waveOut_.active()) {
    std::string error = openError("playback", settings.device, waveOut_);
    waveOut_.setActive(false);
    return error;
  }
  waveIn_.setActive(true);
  if (!waveIn_.active()) {
    std::string error = openError("capture", settings.device, waveIn_);
    close();
    return error;
  }
  opened_ = true;
  return {};
}

void LoopSession::close() {
  waveIn_.setActive(false);
  waveOut_.setActive(false);
  opened_ = false;
}

bool LoopSession::deviceLost() const { return opened_ && (!waveIn_.isActive() || !waveOut_.isActive()); }

void LoopSession::passThrough(void* data, uint32_t len) {
  // Once the guard has fired the monitor plays silence: the playback stream keeps running, so no
  // dropouts are counted and unmuting needs no reopen.
  if (guardOn_.load(std::memory_order_relaxed)) {
    guard_.inspect(data, len);
    if (guard_.fired()) std::memset(data, 0, len);
  }
  if (scaleSamples_.load(std::memory_order_relaxed)) scaleSamples16(data, len, volumePercent_.load());
  // A refused block means playback holds its most already: dropping it keeps the delay short.
  if (waveOut_.write(data, len, nullptr) != int32_t(len))
    catchUps_.fetch_add(1, std::memory_order_relaxed);
  else
    passedBytes_.fetch_add(len, std::memory_order_relaxed);
}

LoopStats LoopSession::stats() const {
  LoopStats s;
  s.catchUps = catchUps_.load() + catchUpsOf(waveOut_);
  s.passedBytes = passedBytes_.load();
  s.feedbackMuted = guard_.fired();
  if (unaWaveInDevice* capture = waveIn_.waveInDevice()) {
    s.levelDbfs = dbfs(std::max(capture->getVolume(0), capture->getVolume(1)));
    s.chunkMs = capture->chunksPerSecond() ? 1000 / capture->chunksPerSecond() : 0;
  }
  if (unaWaveOutDevice* playback = waveOut_.waveOutDevice()) {
    s.dropouts = playback->underrunCount();
    const uint64_t queued = playback->inBytes() + playback->getAvailableDataLen(true);
    const uint64_t played = playback->getPosition() * kFrameBytes;
    const uint64_t waiting = queued > played ? queued - played : 0;
    s.delayMs = double(waiting) * 1000.0 / (kSamplesPerSec * kFrameBytes) + s.chunkMs;
  }
  return s;
}

}  // namespace tonvell
