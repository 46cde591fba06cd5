// alsaWaveService: the wave service over ALSA (libasound).
//
// Device -1 is ALSA's "default" PCM (PipeWire or PulseAudio where one runs); device i is the i-th sound
// card in snd_card_next order (see alsaDeviceNames.h). Each open handle is an alsaWaveStream: a thread
// that owns one snd_pcm_t and moves sound between it and the caller's queued buffers.
//
// Every ALSA failure becomes a non-zero result code; the error-text calls add what ALSA said about the
// last failure with that code. A sound server that dies or a device that vanishes finishes every
// queued buffer and fails later queue calls; reset and close still work and return promptly.
#pragma once

#include <memory>
#include <mutex>

#include "alsaCaptureStream.h"
#include "alsaPlaybackStream.h"
#include "alsaWaveTypes.h"
#include "waveBackendService.h"

class alsaErrorDetails;
struct alsaWaveStreamSettings;

class alsaWaveService : public waveBackendService<alsaWaveService, alsaCaptureStream, alsaPlaybackStream> {
public:
  alsaWaveService();

  // ALSA period and buffer sizes asked for new handles. Defaults: 40 ms periods - one chunk of the
  // engine - in a 200 ms capture buffer (a large capture buffer costs no delay: sound is taken as
  // soon as a period is in) and an 80 ms playback buffer (ALSA never holds more than that of what
  // is queued). Over a sound server shorter periods cost more CPU for no lower latency: every
  // period is a wake of the plugin's thread and of ours.
  // Sizes set here win over the engine's chunk hint.
  void setTiming(const alsaPcmTiming& capture, const alsaPcmTiming& playback);
  // One ALSA period per engine chunk: 10 ms chunks get 10 ms periods and a playback buffer of two
  // of them; the capture buffer keeps its size (it costs no delay).
  void setChunkDurationHint(uint32_t microseconds) override;

  // Counters of an open handle; false for an unknown handle.
  bool streamStats(HWAVEIN hwi, alsaWaveStreamStats& stats) { return statsOf(hwi, stats); }
  bool streamStats(HWAVEOUT hwo, alsaWaveStreamStats& stats) { return statsOf(hwo, stats); }
  // Playback xruns with sound still waiting; capture xruns (overruns).
  uint64_t waveOutGetUnderflowCount(HWAVEOUT hwo) override;
  uint64_t waveInGetOverflowCount(HWAVEIN hwi) override;

  MMRESULT waveOutGetDevCapsW(int32_t deviceId, WAVEOUTCAPSW* pwoc, uint32_t cbwoc) override;
  // The PCM starts on the first frame written, but what plays it may take it only later (a sound
  // server on its next cycle); the position stays put until it does (see alsaPlaybackStream).
  bool waveOutStartsAtPreFill() override { return true; }
  // The card's preferred rate, or the rate its shared PCM runs at.
  uint32_t waveInGetDeviceRate(int32_t deviceId) override;
  uint32_t waveOutGetDeviceRate(int32_t deviceId) override;

private:
  friend waveBackendService;
  // Both directions count the sound cards.
  uint32_t deviceCount(bool capture);
  MMRESULT errorText(MMRESULT code, char* text, uint32_t cchText);
  // Checks the arguments of an open and fills the stream settings; MMSYSERR_NOERROR when a stream
  // may be opened (or, for a query, when the format is accepted).
  MMRESULT prepareOpen(int32_t deviceId, const WAVEFORMATEX* pwfx, unaEvent* callback, uint32_t flags, bool capture,
                       alsaWaveStreamSettings& settings);
  using streamSettings = alsaWaveStreamSettings;
  // An open of either direction, once the checks passed: the stream's open, the handle.
  template <class Stream, class Handle>
  MMRESULT openStream(Handle* handle, const alsaWaveStreamSettings& settings);

  std::shared_ptr<alsaErrorDetails> details_;
  std::mutex mutex_;  // the sizes below
  alsaPcmTiming captureTiming_{40000, 200000};
  alsaPcmTiming playbackTiming_{40000, 80000};
  bool timingSet_ = false;
  uint32_t chunkHintUs_ = 0;
};
