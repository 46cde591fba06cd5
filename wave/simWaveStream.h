// simWaveStream: one open handle of the simulated wave service - the caller's queued buffers and the
// pacing of the card's clock for them. All its state is guarded by its service's one lock; every call
// passes on to the service, which finishes the buffers on its clock thread (see simWaveService.h).
// simCaptureStream and simPlaybackStream are its two directions.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "unaWaveService.h"

class simWaveService;
class unaEvent;

class simWaveStream {
public:
  using clock = std::chrono::steady_clock;

  simWaveStream(simWaveService& service, bool capture);
  // Leaves the service's clock (a stream dropped without a close, when the service ends).
  ~simWaveStream();
  simWaveStream(const simWaveStream&) = delete;
  simWaveStream& operator=(const simWaveStream&) = delete;

  MMRESULT prepareHeader(WAVEHDR* pwh, uint32_t cbwh);
  MMRESULT unprepareHeader(WAVEHDR* pwh, uint32_t cbwh);
  MMRESULT addBuffer(WAVEHDR* pwh, uint32_t cbwh);
  MMRESULT reset();
  MMRESULT close();
  MMRESULT position(MMTIME* pmmt, uint32_t cbmmt);
  void setLossEvent(unaEvent* event);
  MMRESULT lostCode() const;

protected:
  simWaveService& service_;

private:
  friend class simWaveService;

  // ---- guarded by the service's lock ----
  bool capture = false;
  bool closed = false;  // closed: a call through a handle still held elsewhere finds no stream
  WAVEFORMATEX format{};
  unaEvent* event = nullptr;
  uint32_t blockAlign = 1;
  uint32_t bytesPerSec = 1;
  std::vector<WAVEHDR*> queue;    // queueing order
  bool running = false;           // capture: started; playback: not paused
  bool dueSet = false;            // a finish is scheduled at `due`
  clock::time_point due{};        // when the head (or the head group) finishes
  clock::time_point headStart{};  // when the head began
  clock::time_point lastDue{};    // the previous finish, for gap-free pacing
  uint64_t positionBytes = 0;
  MMRESULT lost = MMSYSERR_NOERROR;  // the stream is gone: queue calls fail with this
  unaEvent* lossEvent = nullptr;
};

class simCaptureStream : public simWaveStream {
public:
  explicit simCaptureStream(simWaveService& service) : simWaveStream(service, true) {}
  MMRESULT start();
  MMRESULT stop();
};

class simPlaybackStream : public simWaveStream {
public:
  explicit simPlaybackStream(simWaveService& service) : simWaveStream(service, false) {}
  MMRESULT pause();
  MMRESULT restart();
};
