// pulseWaveService: the wave service over a sound server's own protocol (libpulse): PulseAudio, or
// PipeWire through pipewire-pulse.
//
// Device -1 is the server's default source and sink; device i is card i of the sound card list (see
// pulseDeviceNames.h). Each open handle is a pulseCaptureStream or pulsePlaybackStream: one pa_stream
// driven by the shared connection's one event-loop thread - there is no thread per handle.
//
// The server's buffering follows the engine's buffers (the first buffer queued says how large a chunk
// is). A device the server suspends or corks is paused, not failed. A stream the server ends, or a
// server that goes away, finishes every queued buffer and fails later queue calls with
// MMSYSERR_NODRIVER and a text that says which it was; reset and close still work at once, and a new
// open works as soon as a server answers again (the connection reconnects by itself and then calls the
// change handler).
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "pulseCaptureStream.h"
#include "pulsePlaybackStream.h"
#include "pulseWaveStream.h"
#include "waveBackendService.h"

class pulseConnection;
struct pulseChange;

class pulseWaveService : public waveBackendService<pulseWaveService, pulseCaptureStream, pulsePlaybackStream> {
public:
  // Uses the process's shared connection unless given another.
  explicit pulseWaveService(pulseConnection* connection = nullptr);
  // Closes whatever is still open (after a reset), before the streams' hooks would find it gone.
  ~pulseWaveService() override;

  // The chunk the server's buffering is set for at open, until the first queued buffer says otherwise
  // (default 40 ms, the engine's default chunk).
  void setInitialChunkMs(uint32_t ms);
  // The engine's chunk time: a capture buffer may be finished short only where that time is
  // no whole number of frames (see pulseCaptureStream.h).
  void setChunkDurationHint(uint32_t microseconds) override;

  // Counters of an open handle; false for an unknown handle.
  bool streamStats(HWAVEIN hwi, pulseWaveStreamStats& stats) { return statsOf(hwi, stats); }
  bool streamStats(HWAVEOUT hwo, pulseWaveStreamStats& stats) { return statsOf(hwo, stats); }
  // The server's index of the handle's source output or sink input; PA_INVALID_INDEX when unknown.
  uint32_t serverIndex(HWAVEIN hwi);
  uint32_t serverIndex(HWAVEOUT hwo);

  MMRESULT waveOutGetDevCapsW(int32_t deviceId, WAVEOUTCAPSW* pwoc, uint32_t cbwoc) override;
  // The stream's pre-buffer is the engine's pre-fill of two chunks.
  bool waveOutStartsAtPreFill() override { return true; }

  void setChangeHandler(changeHandler handler, void* context) override;

  // The source's or sink's own rate on the server.
  uint32_t waveInGetDeviceRate(int32_t deviceId) override { return deviceRate(deviceId, true); }
  uint32_t waveOutGetDeviceRate(int32_t deviceId) override { return deviceRate(deviceId, false); }

private:
  friend waveBackendService;
  using streamSettings = pulseWaveStreamSettings;
  // An open of either direction, once the checks passed: the stream's open, the look at its source or
  // sink, the handle.
  template <class Stream, class Handle>
  MMRESULT openStream(Handle* handle, const pulseWaveStreamSettings& settings);
  // Both directions count the cards of the sound card list.
  uint32_t deviceCount(bool capture);
  MMRESULT errorText(MMRESULT code, char* text, uint32_t cchText) { return errors_->text(code, text, cchText); }
  uint32_t deviceRate(int32_t deviceId, bool capture);
  // Checks the arguments of an open and fills the stream settings; MMSYSERR_NOERROR when a stream
  // may be opened (or, for a query, when the format is accepted).
  MMRESULT prepareOpen(int32_t deviceId, const WAVEFORMATEX* pwfx, unaEvent* callback, uint32_t flags, bool capture,
                       pulseWaveStreamSettings& settings);
  // On the loop thread (locked): the server went away, came back, or its devices changed.
  void onChange(const pulseChange& change);
  // Never a loop of our own: a capture whose source is the monitor of a sink that one of our playback
  // streams plays into is failed. Asks the server about each capture's source without waiting (loop
  // locked); run whenever a stream opens or the server moves one.
  void checkOwnOutputLocked();
  // The sinks our live playback streams play into (loop locked).
  std::vector<uint32_t> playbackSinksLocked();

  pulseConnection& connection_;
  std::shared_ptr<pulseWaveErrors> errors_;
  uint64_t listenerId_ = 0;

  std::mutex mutex_;  // the sizes below; taken after the loop lock, never before it
  uint32_t initialChunkMs_ = 40;
  uint32_t chunkHintUs_ = 0;  // 0: none given

  std::mutex handlerMutex_;  // taken after the loop lock, never before it
  changeHandler handler_ = nullptr;
  void* handlerContext_ = nullptr;
};
