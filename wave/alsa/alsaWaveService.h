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
#include <vector>

#include "alsaWaveTypes.h"
#include "unaWaveService.h"

class alsaCaptureStream;
class alsaPlaybackStream;
class alsaErrorDetails;
struct alsaWaveStreamSettings;

class alsaWaveService : public unaWaveService {
public:
  alsaWaveService();
  // Closes whatever is still open (after a reset).
  ~alsaWaveService() override;

  // ALSA period and buffer sizes asked for new handles. Defaults: 40 ms periods - one chunk of the
  // engine - in a 200 ms capture buffer (a large capture buffer costs no delay: sound is taken as
  // soon as a period is in) and an 80 ms playback buffer (ALSA never holds more than that of what
  // is queued). Over PulseAudio, 20 ms periods cost 60 % more CPU and 10 ms twice as much again,
  // with no lower latency (measured with bench/wave/alsa).
  // Sizes set here win over the engine's chunk hint.
  void setTiming(const alsaPcmTiming& capture, const alsaPcmTiming& playback);
  // One ALSA period per engine chunk: 10 ms chunks get 10 ms periods and a playback buffer of two
  // of them; the capture buffer keeps its size (it costs no delay).
  void setChunkDurationHint(uint32_t microseconds) override;

  // Counters of an open handle; false for an unknown handle.
  bool streamStats(HWAVEIN hwi, alsaWaveStreamStats& stats);
  bool streamStats(HWAVEOUT hwo, alsaWaveStreamStats& stats);
  // Playback xruns with sound still waiting; capture xruns (overruns).
  uint64_t waveOutGetUnderflowCount(HWAVEOUT hwo) override;
  uint64_t waveInGetOverflowCount(HWAVEIN hwi) override;

  uint32_t waveInGetNumDevs() override;
  MMRESULT waveInOpen(HWAVEIN* phwi, int32_t deviceId, const WAVEFORMATEX* pwfx, unaEvent* callback, uintptr_t instance,
                      uint32_t flags) override;
  MMRESULT waveInPrepareHeader(HWAVEIN hwi, WAVEHDR* pwh, uint32_t cbwh) override;
  MMRESULT waveInUnprepareHeader(HWAVEIN hwi, WAVEHDR* pwh, uint32_t cbwh) override;
  MMRESULT waveInAddBuffer(HWAVEIN hwi, WAVEHDR* pwh, uint32_t cbwh) override;
  MMRESULT waveInStart(HWAVEIN hwi) override;
  MMRESULT waveInStop(HWAVEIN hwi) override;
  MMRESULT waveInReset(HWAVEIN hwi) override;
  MMRESULT waveInClose(HWAVEIN hwi) override;
  MMRESULT waveInGetPosition(HWAVEIN hwi, MMTIME* pmmt, uint32_t cbmmt) override;
  MMRESULT waveInGetErrorTextA(MMRESULT code, char* text, uint32_t cchText) override;

  uint32_t waveOutGetNumDevs() override;
  MMRESULT waveOutGetDevCapsW(int32_t deviceId, WAVEOUTCAPSW* pwoc, uint32_t cbwoc) override;
  MMRESULT waveOutOpen(HWAVEOUT* phwo, int32_t deviceId, const WAVEFORMATEX* pwfx, unaEvent* callback,
                       uintptr_t instance, uint32_t flags) override;
  MMRESULT waveOutPrepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, uint32_t cbwh) override;
  MMRESULT waveOutUnprepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, uint32_t cbwh) override;
  MMRESULT waveOutWrite(HWAVEOUT hwo, WAVEHDR* pwh, uint32_t cbwh) override;
  MMRESULT waveOutPause(HWAVEOUT hwo) override;
  MMRESULT waveOutRestart(HWAVEOUT hwo) override;
  MMRESULT waveOutReset(HWAVEOUT hwo) override;
  MMRESULT waveOutClose(HWAVEOUT hwo) override;
  MMRESULT waveOutGetPosition(HWAVEOUT hwo, MMTIME* pmmt, uint32_t cbmmt) override;
  MMRESULT waveOutGetErrorTextA(MMRESULT code, char* text, uint32_t cchText) override;
  // The PCM starts on the first frame written, but what plays it may take it only later (a sound
  // server on its next cycle); the position stays put until it does (see alsaPlaybackStream).
  bool waveOutStartsAtPreFill() override { return true; }
  void waveInSetLossEvent(HWAVEIN hwi, unaEvent* event) override;
  void waveOutSetLossEvent(HWAVEOUT hwo, unaEvent* event) override;
  MMRESULT waveInGetFailure(HWAVEIN hwi) override;
  MMRESULT waveOutGetFailure(HWAVEOUT hwo) override;
  // The card's preferred rate, or the rate its shared PCM runs at.
  uint32_t waveInGetDeviceRate(int32_t deviceId) override;
  uint32_t waveOutGetDeviceRate(int32_t deviceId) override;

private:
  // Checks the arguments of an open and fills the stream settings; MMSYSERR_NOERROR when a stream
  // may be opened (or, for a query, when the format is accepted).
  MMRESULT prepareOpen(int32_t deviceId, const WAVEFORMATEX* pwfx, unaEvent* callback, uint32_t flags, bool capture,
                       alsaWaveStreamSettings& settings);
  std::shared_ptr<alsaCaptureStream> findIn(HWAVEIN hwi);
  std::shared_ptr<alsaPlaybackStream> findOut(HWAVEOUT hwo);
  template <class Stream>
  void forget(std::vector<std::shared_ptr<Stream>>& list, const Stream* stream);

  std::shared_ptr<alsaErrorDetails> details_;
  std::mutex mutex_;
  alsaPcmTiming captureTiming_{40000, 200000};
  alsaPcmTiming playbackTiming_{40000, 80000};
  bool timingSet_ = false;
  uint32_t chunkHintUs_ = 0;
  std::vector<std::shared_ptr<alsaCaptureStream>> captures_;
  std::vector<std::shared_ptr<alsaPlaybackStream>> playbacks_;
};
