// The pass-through of tonvell-loop: a capture component whose every buffer goes into a playback
// component on the same card, as in the tray program, plus the figures its status line shows.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "feedbackGuard.h"
#include "soundQuality.h"
#include "unaVCIDE.h"

namespace tonvell {

struct LoopStats {
  double levelDbfs = -200;  // loudest channel's level (RMS); -200 for digital silence
  double delayMs = 0;       // sound waiting in the program: playback queue plus one capture chunk
  // Gaps the listener hears, each once: playback ran dry (our queue or the server's buffer, an ALSA
  // xrun), capture lost sound (an overrun), captured blocks refused by a full playback input. One
  // gap seen several ways (a stalled server: input refused, then the playback dry) counts once.
  uint64_t dropouts = 0;
  uint64_t catchUps = 0;       // backlogs cut by the playback device to bring the delay back (no gap)
  uint64_t repeats = 0;        // a few ms played twice by the playback device to bring the delay up (no gap)
  uint64_t passedBytes = 0;    // bytes handed to playback
  double passedSeconds = 0;    // the same as sound time, at the rate the devices opened at
  double chunkMs = 0;          // length of one capture chunk (2.667 for 128 frames at 48 kHz)
  bool feedbackMuted = false;  // the feedback guard has muted the monitor
};

class LoopSession {
public:
  struct Settings {
    int32_t device = -1;  // card number; -1: the system default
    LatencyMode latency = LatencyMode::standard;
    uint32_t volumePercent = 100;
    bool feedbackGuard = true;                 // mute when the input stays at full scale for a second
    uint32_t sampleRate = kDefaultSampleRate;  // 0: the capture device's own rate
  };

  // service: the wave service (none: the process default); it must outlive the session.
  explicit LoopSession(unaWaveService* service = nullptr);
  ~LoopSession();
  LoopSession(const LoopSession&) = delete;
  LoopSession& operator=(const LoopSession&) = delete;

  // Opens playback, then capture. Empty on success, else what failed, in words; nothing stays open.
  std::string open(const Settings& settings);
  // Capture first, so nothing writes into a closing playback device.
  void close();
  // Why a device that was open has failed (the card vanished, the server died); empty while healthy.
  std::string deviceLost() const;
  LoopStats stats() const;
  // The rate the devices were last opened at.
  uint32_t sampleRate() const { return sampleRate_.load(); }

  static constexpr uint32_t kSamplesPerSec = kDefaultSampleRate;
  static constexpr uint32_t kChannels = 2;
  static constexpr uint32_t kFrameBytes = kChannels * 2;

private:
  void passThrough(void* data, uint32_t len);
  static std::string openError(const char* what, int32_t device, unavclInOutWavePipe& pipe);

  unaWaveService& service_;
  TunavclWaveInDevice waveIn_;
  TunavclWaveOutDevice waveOut_;
  std::atomic<bool> guardOn_{true};
  std::atomic<uint32_t> sampleRate_{kSamplesPerSec};
  FeedbackGuard guard_{kSamplesPerSec, kChannels};
  // The capture worker's: what the devices counted at its last look, the refusal before, and when a
  // dropout was last seen; dropouts_ is the gaps counted from them.
  void noteDropouts(bool refused);
  uint64_t seenEvents_ = 0, refusedRuns_ = 0, lastDropoutAt_ = 0;
  bool refusing_ = false;
  std::atomic<uint64_t> dropouts_{0};
  std::atomic<uint64_t> passedBytes_{0};
  bool opened_ = false;
};

}  // namespace tonvell
