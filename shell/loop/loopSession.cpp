#include "loopSession.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "unaTimeMark.h"

namespace tonvell {
namespace {

double dbfs(uint32_t rms) { return rms == 0 ? -200.0 : 20.0 * std::log10(double(rms) / 32768.0); }

}  // namespace

LoopSession::LoopSession(unaWaveService* service)
    : service_(service != nullptr ? *service : defaultWaveService()),
      waveIn_(nullptr, &service_),
      waveOut_(nullptr, &service_) {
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
  seenEvents_ = refusedRuns_ = lastDropoutAt_ = 0;
  refusing_ = false;
  dropouts_.store(0);
  passedBytes_.store(0);
  guardOn_.store(settings.feedbackGuard);
  guard_.rearm();
  waveIn_.setDeviceId(settings.device);
  waveOut_.setDeviceId(settings.device);
  const uint32_t chunksPerSecond = chunksPerSecondFor(settings.latency);
  waveIn_.setChunksPerSecond(chunksPerSecond);
  waveOut_.setChunksPerSecond(chunksPerSecond);
  // The lowest latency: chunks of the server's own period, asked by each device as it opens.
  waveIn_.setChunkFollowsServerPeriod(chunkFollowsServerPeriod(settings.latency));
  waveOut_.setChunkFollowsServerPeriod(chunkFollowsServerPeriod(settings.latency));
  // Only the device's own rate asks the card (or the sound server) about it.
  const bool ownRate = settings.sampleRate == kDeviceOwnRate || settings.latency == LatencyMode::lowest;
  const uint32_t rate = effectiveSampleRate(settings.sampleRate, settings.latency,
                                            ownRate ? service_.waveInGetDeviceRate(settings.device) : 0);
  waveIn_.setPcm_samplesPerSec(rate);
  waveOut_.setPcm_samplesPerSec(rate);
  guard_.setSampleRate(rate);
  sampleRate_.store(rate);
  // The playback stream's own volume where the service has one (the system volume stays); else the
  // playback device scales the samples on their way.
  waveOut_.setVolumePercent(settings.volumePercent);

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

std::string LoopSession::deviceLost() const {
  if (!opened_) return {};
  if (waveIn_.deviceFailure() != 0) return "capture failed: " + waveIn_.deviceFailureText();
  if (waveOut_.deviceFailure() != 0) return "playback failed: " + waveOut_.deviceFailureText();
  if (!waveIn_.isActive() || !waveOut_.isActive()) return "a device closed by itself";
  return {};
}

void LoopSession::passThrough(void* data, uint32_t len) {
  // Once the guard has fired the monitor plays silence: the playback stream keeps running, so no
  // dropouts are counted and unmuting needs no reopen.
  if (guardOn_.load(std::memory_order_relaxed)) {
    guard_.inspect(data, len);
    if (guard_.fired()) std::memset(data, 0, len);
  }
  // A refused block means playback holds its most already: it is dropped, a gap the listener hears.
  const bool refused = waveOut_.write(data, len, nullptr) != int32_t(len);
  if (!refused) passedBytes_.fetch_add(len, std::memory_order_relaxed);
  noteDropouts(refused);
}

void LoopSession::noteDropouts(bool refused) {
  // Once a block: whatever the devices counted since the last block, and a run of refused blocks,
  // is one gap, unless it comes within ten chunks (at least 400 ms) of the last one seen - the same
  // gap seen another way (a server that stopped: our input refused as its sound comes at once, then
  // its buffer or ours ran dry).
  if (refused && !refusing_) ++refusedRuns_;
  refusing_ = refused;
  uint64_t events = refusedRuns_ + waveOut_.dropoutCount();
  if (const unaWaveInDevice* device = waveIn_.waveInDevice()) events += device->overflowCount();
  if (events == seenEvents_) return;
  seenEvents_ = events;
  const unaWaveInDevice* capture = waveIn_.waveInDevice();
  const uint64_t chunkUs = capture ? capture->chunkUs() : 40000;
  const uint64_t sameGapMs = std::max<uint64_t>(10 * chunkUs / 1000, 400);
  if (lastDropoutAt_ == 0 || msSinceMark64(lastDropoutAt_) > sameGapMs) dropouts_.fetch_add(1);
  lastDropoutAt_ = readTimeMark() | 1;
}

LoopStats LoopSession::stats() const {
  LoopStats s;
  s.passedBytes = passedBytes_.load();
  s.passedSeconds = double(s.passedBytes) / (double(std::max<uint32_t>(sampleRate_.load(), 1)) * kFrameBytes);
  s.feedbackMuted = guard_.fired();
  if (unaWaveInDevice* capture = waveIn_.waveInDevice()) {
    s.levelDbfs = dbfs(std::max(capture->getVolume(0), capture->getVolume(1)));
    s.chunkMs = capture->chunkUs() / 1000.0;
  }
  s.dropouts = dropouts_.load();
  s.catchUps = waveOut_.catchUpCount();
  s.repeats = waveOut_.stretchCount();
  // The playback side's delay plus the capture chunk that is filling before anything moves.
  s.delayMs = waveOut_.delayMs() + s.chunkMs;
  return s;
}

}  // namespace tonvell
