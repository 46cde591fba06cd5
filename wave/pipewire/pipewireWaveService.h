// pipewireWaveService: the wave service on PipeWire's own client library (libpipewire).
//
// Device -1 is the default source and sink, followed when the default changes; device i is card i of
// the sound card list (pipewireCardMap: the same numbering as the mixer service and the card list),
// whose streams never move to another card. Each open handle is a pipewireCaptureStream or
// pipewirePlaybackStream: one pw_stream on the shared connection (clients/pipewire), whose sound is
// moved on libpipewire's real-time data thread and whose buffers are handed back on the connection's
// loop thread; there is no thread of ours per handle.
//
// Streams run at the engine's rate and channels in 16 bits; the device's own rate is the graph's, so
// a stream opened at it is not resampled. A stream asks the graph for cycles of the engine's chunk
// (node.latency); the lowest mode's chunk is the graph's quantum at the time of open
// (serverPeriodFrames), so that its node.latency is that quantum and the graph keeps its own period.
// The quantum is never forced.
//
// A stream PipeWire ends, a card node that goes, or a daemon that goes away finishes every queued
// buffer and fails later queue calls with MMSYSERR_NODRIVER and a text that says which it was; reset
// and close still work at once. The change handler hears when the daemon is back, a card or node
// comes or goes, or a default changes, so that the devices open again at once.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "pipewireCaptureStream.h"
#include "pipewirePlaybackStream.h"
#include "waveBackendService.h"

class pipewireConnection;
struct pipewireChange;
struct pipewireGraphSnapshot;

// The graph's period in frames at `rate`: a forced quantum (clock.force-quantum) as it is; else the
// quantum the graph runs at once our stream asks for its 5 ms: the power of two of frames nearest 5
// ms (256 at 48 kHz, 128 at 22050 Hz), never above clock.quantum, the longest the graph runs at by
// itself. The graph's frames are scaled to `rate` and rounded up. 0 when the graph tells no rate.
uint32_t pipewirePeriodFrames(const pipewireGraphSnapshot& graph, uint32_t rate);

class pipewireWaveService
    : public waveBackendService<pipewireWaveService, pipewireCaptureStream, pipewirePlaybackStream> {
public:
  // Uses the process's shared connection unless given another.
  explicit pipewireWaveService(pipewireConnection* connection = nullptr);
  // Closes whatever is still open (after a reset), before the listener's members go.
  ~pipewireWaveService() override;

  void setChunkDurationHint(uint32_t microseconds) override;

  // Counters of an open handle; false for an unknown handle.
  bool streamStats(HWAVEIN hwi, pipewireWaveStreamStats& stats);
  bool streamStats(HWAVEOUT hwo, pipewireWaveStreamStats& stats) { return statsOf(hwo, stats); }

  MMRESULT waveOutGetDevCapsW(int32_t deviceId, WAVEOUTCAPSW* pwoc, uint32_t cbwoc) override;
  // A playback stream starts once the engine's pre-fill of two buffers is in.
  bool waveOutStartsAtPreFill() override { return true; }

  void setChangeHandler(changeHandler handler, void* context) override;

  // The graph's rate: every node runs at it.
  uint32_t waveInGetDeviceRate(int32_t deviceId) override { return graphRate(); }
  uint32_t waveOutGetDeviceRate(int32_t deviceId) override { return graphRate(); }

  // The graph's quantum now (pipewirePeriodFrames); 0 when no daemon answers.
  uint32_t serverPeriodFrames(uint32_t rate) override;

private:
  friend waveBackendService;
  // The skeleton's calls. Both directions count the cards of pipewireCardMap; the texts are the
  // errors noted by the service and its streams.
  uint32_t deviceCount(bool capture);
  MMRESULT errorText(MMRESULT code, char* text, uint32_t cchText) { return errors_->text(code, text, cchText); }
  using streamSettings = pipewireWaveStreamSettings;
  // Either direction, once the checks passed: the capture's look for a loop of our own before its
  // stream is made, the stream's open, the handle (and the playback's look at the captures open).
  template <class Stream, class Handle>
  MMRESULT openStream(Handle* handle, const pipewireWaveStreamSettings& settings);
  // The snapshot once connected (bounded wait); false when no daemon answers.
  bool currentGraph(pipewireGraphSnapshot& graph);
  uint32_t graphRate();
  // Checks the arguments of an open and fills the stream settings; MMSYSERR_NOERROR when a stream
  // may be opened (or, for a query, when the format is accepted).
  MMRESULT prepareOpen(int32_t deviceId, const WAVEFORMATEX* pwfx, unaEvent* callback, uint32_t flags, bool capture,
                       pipewireWaveStreamSettings& settings);
  // On the loop thread (locked).
  void onChange(const pipewireChange& change);
  void notifyHandler();
  // Never a loop of our own: a capture that records the monitor of a sink one of our playback
  // streams plays into fails (loop locked). Run when a stream opens and when a default changes.
  void checkOwnOutputLocked();
  bool recordsOwnOutputLocked(uint32_t captureTargetId);  // kPipewireNoId: the default
  // The sinks, cards and devices as the sound card list sees them: a change is news for the handler.
  std::vector<uint32_t> endpointsLocked() const;

  pipewireConnection& connection_;
  std::shared_ptr<pipewireWaveErrors> errors_;
  uint64_t listenerId_ = 0;
  std::vector<uint32_t> endpoints_;  // loop lock

  std::mutex mutex_;  // taken after the loop lock, never before it
  uint32_t chunkHintUs_ = 0;

  std::mutex handlerMutex_;  // taken after the loop lock, never before it
  changeHandler handler_ = nullptr;
  void* handlerContext_ = nullptr;
};
