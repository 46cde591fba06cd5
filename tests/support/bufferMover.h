// The program's pass-through in its barest form, for the tests of a wave service without the engine:
// a thread ("test-mover") that hands each recorded buffer, in order, to a free playback buffer and
// gives it back to capture. It copies and calls the service only, so a test that counts allocations
// on the audio path counts it too (onBufferMoverThread()).
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>

#include "testBuffers.h"
#include "unaEvent.h"
#include "unaWaveService.h"

// True on the mover's thread; safe inside operator new (a thread_local flag, nothing allocated).
inline thread_local bool onBufferMoverThreadFlag = false;
inline bool onBufferMoverThread() { return onBufferMoverThreadFlag; }

class bufferMover {
public:
  // The buffers must be prepared, the capture ones queued; inEvent is the capture stream's event.
  bufferMover(unaWaveService& svc, HWAVEIN in, HWAVEOUT out, testBuffers& inBuffers, testBuffers& outBuffers,
              unaEvent& inEvent)
      : svc_(svc), in_(in), out_(out), inBuffers_(inBuffers), outBuffers_(outBuffers), inEvent_(inEvent) {
    thread_ = std::thread([this] { run(); });
  }
  ~bufferMover() { stop(); }
  bufferMover(const bufferMover&) = delete;
  bufferMover& operator=(const bufferMover&) = delete;

  // Ends the thread within one wait of the event (100 ms).
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  uint64_t moved() const { return moved_.load(); }
  // Recorded buffers that found no free playback buffer: playback did not hand its buffers back in time.
  uint64_t lost() const { return lost_.load(); }
  // The last call of the service that failed, MMSYSERR_NOERROR when none did.
  MMRESULT error() const { return error_.load(); }

private:
  static bool recorded(const WAVEHDR* h) {
    return (h->dwFlags.load(std::memory_order_acquire) & (WHDR_DONE | WHDR_INQUEUE)) == WHDR_DONE;
  }
  WAVEHDR* freePlaybackBuffer() {
    for (size_t i = 0; i < outBuffers_.size(); ++i)
      if (!(outBuffers_[i]->dwFlags.load(std::memory_order_acquire) & WHDR_INQUEUE)) return outBuffers_[i];
    return nullptr;
  }
  void check(MMRESULT r) {
    if (r != MMSYSERR_NOERROR) error_ = r;
  }
  void move(WAVEHDR* rec) {
    if (WAVEHDR* play = freePlaybackBuffer()) {
      std::memcpy(play->lpData, rec->lpData, rec->dwBytesRecorded);
      play->dwBufferLength = rec->dwBytesRecorded;
      check(svc_.waveOutWrite(out_, play, sizeof(WAVEHDR)));
      moved_.fetch_add(1);
    } else {
      lost_.fetch_add(1);
    }
    check(svc_.waveInAddBuffer(in_, rec, sizeof(WAVEHDR)));
  }
  void run() {
    pthread_setname_np(pthread_self(), "test-mover");
    onBufferMoverThreadFlag = true;
    size_t next = 0;
    while (!stop_.load()) {
      inEvent_.waitFor(100);
      while (recorded(inBuffers_[next])) {
        move(inBuffers_[next]);
        next = (next + 1) % inBuffers_.size();
      }
    }
  }

  unaWaveService& svc_;
  HWAVEIN in_;
  HWAVEOUT out_;
  testBuffers& inBuffers_;
  testBuffers& outBuffers_;
  unaEvent& inEvent_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> moved_{0}, lost_{0};
  std::atomic<MMRESULT> error_{MMSYSERR_NOERROR};
  std::thread thread_;
};

// Prepares every buffer of both sets and queues the capture ones, as the mover expects them; the
// first call that failed, or MMSYSERR_NOERROR.
inline MMRESULT prepareForMoving(unaWaveService& svc, HWAVEIN in, HWAVEOUT out, testBuffers& inBuffers,
                                 testBuffers& outBuffers) {
  for (size_t i = 0; i < inBuffers.size(); ++i) {
    if (const MMRESULT r = svc.waveInPrepareHeader(in, inBuffers[i], sizeof(WAVEHDR)); r != MMSYSERR_NOERROR) return r;
    if (const MMRESULT r = svc.waveInAddBuffer(in, inBuffers[i], sizeof(WAVEHDR)); r != MMSYSERR_NOERROR) return r;
  }
  for (size_t i = 0; i < outBuffers.size(); ++i)
    if (const MMRESULT r = svc.waveOutPrepareHeader(out, outBuffers[i], sizeof(WAVEHDR)); r != MMSYSERR_NOERROR)
      return r;
  return MMSYSERR_NOERROR;
}

// After the mover has stopped: both streams reset, every buffer unprepared, both closed. The first
// reset or close that failed, or MMSYSERR_NOERROR (the rest is done all the same).
inline MMRESULT closeAfterMoving(unaWaveService& svc, HWAVEIN in, HWAVEOUT out, testBuffers& inBuffers,
                                 testBuffers& outBuffers) {
  MMRESULT first = MMSYSERR_NOERROR;
  const auto note = [&](MMRESULT r) {
    if (first == MMSYSERR_NOERROR) first = r;
  };
  note(svc.waveInReset(in));
  note(svc.waveOutReset(out));
  for (size_t i = 0; i < inBuffers.size(); ++i) svc.waveInUnprepareHeader(in, inBuffers[i], sizeof(WAVEHDR));
  for (size_t i = 0; i < outBuffers.size(); ++i) svc.waveOutUnprepareHeader(out, outBuffers[i], sizeof(WAVEHDR));
  note(svc.waveInClose(in));
  note(svc.waveOutClose(out));
  return first;
}
