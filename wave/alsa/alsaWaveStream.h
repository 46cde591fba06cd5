// alsaWaveStream: one open wave handle of the ALSA backend - a queue of the caller's buffers and a
// thread that owns the PCM and moves sound between the two.
//
// The thread opens, drives and closes the snd_pcm_t; no other thread calls ALSA on it. The thread
// never touches a caller's buffer outside the stream lock: it reads and writes ALSA through a scratch
// area of its own and copies to and from the queued buffers under the lock. So reset, stop and close
// can hand every buffer back at once, without waiting for an ALSA call that may hang on a dead sound
// server, and a thread stuck in ALSA is left to finish on its own ("forced close") without ever
// touching a returned buffer or the caller's event again.
//
// The queue is a list threaded through WAVEHDR::lpNext; WAVEHDR::reserved holds the position (in
// frames) at which a playback buffer's last frame leaves ALSA. Nothing is allocated while it runs.
#pragma once

#include <chrono>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <poll.h>

#include "alsaDeviceNames.h"
#include "alsaErrorText.h"
#include "alsaPcm.h"
#include "unaWaveService.h"

class unaEvent;

struct alsaWaveStreamSettings {
  alsaPcmNames names;
  alsaPcmFormat format;
  alsaPcmTiming timing;
  bool direct = false;
  unaEvent* event = nullptr;       // signalled once per finished buffer
  uint32_t openTimeoutMs = 5000;   // bound on the thread's open of the PCM
  uint32_t closeTimeoutMs = 2000;  // bound on the thread's close before it is left to itself
};

class alsaWaveStream : public std::enable_shared_from_this<alsaWaveStream> {
public:
  virtual ~alsaWaveStream();
  alsaWaveStream(const alsaWaveStream&) = delete;
  alsaWaveStream& operator=(const alsaWaveStream&) = delete;

  // Starts the thread and waits (bounded) until it has opened and configured the PCM.
  MMRESULT open(const alsaWaveStreamSettings& settings);

  MMRESULT prepareHeader(WAVEHDR* pwh, uint32_t cbwh);
  MMRESULT unprepareHeader(WAVEHDR* pwh, uint32_t cbwh);
  MMRESULT addBuffer(WAVEHDR* pwh, uint32_t cbwh);

  // Hands every queued buffer back done and drops what ALSA holds; the position restarts at 0.
  MMRESULT reset();

  // WAVERR_STILLPLAYING while buffers are queued; otherwise stops the thread (bounded) and releases
  // the PCM. The event is never signalled after close returns.
  MMRESULT close();

  // The loss notice: `event` is signalled (besides the open's event) when the stream fails.
  void setLossEvent(unaEvent* event);
  // 0 while the stream works, else the code its queue calls return; any thread, without the lock.
  MMRESULT lostCode() const { return lost_.load(std::memory_order_acquire); }

  MMRESULT position(MMTIME* pmmt, uint32_t cbmmt);
  alsaWaveStreamStats stats();

protected:
  alsaWaveStream(snd_pcm_stream_t direction, std::shared_ptr<alsaErrorDetails> details);

  using clock = std::chrono::steady_clock;

  // ---- for the derived streams, called with mutex_ held ----
  // Unlinks the head buffer and returns it (nullptr when the queue is empty).
  WAVEHDR* popHeadLocked();
  // Publishes WHDR_DONE (after the data and dwBytesRecorded) and signals the event.
  void finishLocked(WAVEHDR* pwh);
  // Finishes every queued buffer as it stands.
  void finishAllLocked();
  // Enters the failed state: notes the error, finishes every buffer.
  void failLocked(int alsaError, const char* what);
  // Bytes of a buffer the stream uses: whole frames only.
  uint32_t usableBytes(const WAVEHDR* pwh) const;

  // ---- for the derived streams, on the thread ----
  // Waits for a wake-up (a caller's request) or, with withPcm, for the PCM to be ready; at most
  // timeoutMs. True when the PCM reported ready.
  bool waitIo(bool withPcm, int timeoutMs);
  // Recovers from an xrun or suspend (counts it when counted is set); fails the stream otherwise.
  // True when the PCM is usable again.
  bool recoverOrFail(int alsaError, const char* what, bool counted);
  void fail(int alsaError, const char* what);
  int framesToMs(uint64_t frames) const;
  // The normal poll time-out while the PCM runs: a few periods, at least 20 ms.
  int pcmTimeoutMs() const;
  // A device that moves nothing (a suspended sink, a stopped or busy server) is only waiting: it
  // resumes when the sound moves again. It has failed only when ALSA says so - an error from a call,
  // or the disconnected state, which a plugin reports once its server has gone. True when failed.
  bool failIfDisconnected(const char* what);

  // The thread's work after the PCM is open; returns when quit_ is set.
  virtual void ioLoop() = 0;
  // A new buffer is being queued (lock held): the derived stream may note it.
  virtual void onQueuedLocked(WAVEHDR* pwh) {}
  // The queue was emptied by reset, stop or failure (lock held).
  virtual void onQueueClearedLocked() {}
  // reset was called (lock held), after the queue was emptied: restart the position.
  virtual void onResetLocked() = 0;
  // Checked by addBuffer before queueing (lock held).
  virtual MMRESULT checkBufferLocked(const WAVEHDR* pwh) { return MMSYSERR_NOERROR; }
  // Frames for the position (lock held).
  virtual uint64_t positionFramesLocked() = 0;

  void wake();

  const snd_pcm_stream_t direction_;
  std::shared_ptr<alsaErrorDetails> details_;
  alsaWaveStreamSettings settings_;
  alsaPcm pcm_;                // the thread's
  std::vector<char> scratch_;  // the thread's: one ALSA buffer of sound
  snd_pcm_uframes_t scratchFrames_ = 0;

  std::mutex mutex_;
  WAVEHDR* head_ = nullptr;  // the queue, oldest first
  WAVEHDR* tail_ = nullptr;
  bool quit_ = false;
  bool failed_ = false;
  MMRESULT failCode_ = MMSYSERR_NOERROR;
  bool dropRequested_ = false;  // the thread drops what ALSA holds at its next step
  uint64_t generation_ = 0;     // bumped by every stop and reset: older sound is stale
  uint64_t positionBase_ = 0;
  // The thread is about to wait with nothing of the queue left to take (set before its wait): the next
  // queued buffer wakes it. Otherwise queueing wakes nobody.
  bool waitingForBuffer_ = false;
  alsaWaveStreamStats stats_;

private:
  void threadMain(std::shared_ptr<alsaWaveStream> self);
  int openPcm(const char** what, const char** name);
  bool validHeader(const WAVEHDR* pwh, uint32_t cbwh) const;
  void finishThread(bool joinInTime);

  unaEvent* event_ = nullptr;      // cleared by close: never signalled afterwards
  unaEvent* lossEvent_ = nullptr;  // likewise
  std::atomic<MMRESULT> lost_{MMSYSERR_NOERROR};
  int wakeFd_ = -1;
  std::vector<pollfd> pollFds_;  // the thread's: the wake-up descriptor, then the PCM's
  unsigned quickWakes_ = 0;      // the thread's: polls in a row that returned at once
  std::thread thread_;
  std::condition_variable stateChanged_;
  bool opened_ = false;  // the thread has finished its open attempt
  MMRESULT openResult_ = MMSYSERR_NOERROR;
  bool exited_ = false;
  bool closed_ = false;
};
