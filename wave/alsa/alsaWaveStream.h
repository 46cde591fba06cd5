// alsaWaveStream: one open wave handle of the ALSA backend - a queue of the caller's buffers
// (queuedWaveStream) and a thread that owns the PCM and moves sound between the two.
//
// The thread opens, drives and closes the snd_pcm_t; no other thread calls ALSA on it. The thread
// never touches a caller's buffer outside the stream lock: it reads and writes ALSA through a scratch
// area of its own and copies to and from the queued buffers under the lock. So reset, stop and close
// can hand every buffer back at once, without waiting for an ALSA call that may hang on a dead sound
// server, and a thread stuck in ALSA is left to finish on its own ("forced close") without ever
// touching a returned buffer or the caller's event again.
//
// WAVEHDR::reserved holds the position (in frames) at which a playback buffer's last frame leaves ALSA.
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
#include "queuedWaveStream.h"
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

class alsaWaveStream : public queuedWaveStream, public std::enable_shared_from_this<alsaWaveStream> {
public:
  ~alsaWaveStream() override;

  // Starts the thread and waits (bounded) until it has opened and configured the PCM.
  MMRESULT open(const alsaWaveStreamSettings& settings);

  alsaWaveStreamStats stats();

protected:
  alsaWaveStream(snd_pcm_stream_t direction, std::shared_ptr<alsaErrorDetails> details);

  using clock = std::chrono::steady_clock;

  // ---- for the derived streams, called with mutex_ held ----
  // Enters the failed state: notes the error, finishes every buffer.
  void failLocked(int alsaError, const char* what);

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
  // reset was called (lock held), after the queue was emptied: restart the position.
  virtual void onPositionResetLocked() = 0;

  void lockQueue() override { mutex_.lock(); }
  void unlockQueue() override { mutex_.unlock(); }
  void onResetLocked() override;
  void onClosingLocked() override { quit_ = true; }
  void afterCloseUnlocked() override { finishThread(true); }
  void wakeThread() override { wake(); }

  void wake();

  const snd_pcm_stream_t direction_;
  std::shared_ptr<alsaErrorDetails> details_;
  alsaWaveStreamSettings settings_;
  alsaPcm pcm_;                // the thread's
  std::vector<char> scratch_;  // the thread's: one ALSA buffer of sound
  snd_pcm_uframes_t scratchFrames_ = 0;

  std::mutex mutex_;  // the queue's lock
  bool quit_ = false;
  bool dropRequested_ = false;  // the thread drops what ALSA holds at its next step
  uint64_t generation_ = 0;     // bumped by every stop and reset: older sound is stale
  uint64_t positionBase_ = 0;
  alsaWaveStreamStats stats_;

private:
  void threadMain(std::shared_ptr<alsaWaveStream> self);
  int openPcm(const char** what, const char** name);
  void finishThread(bool joinInTime);

  int wakeFd_ = -1;
  std::vector<pollfd> pollFds_;  // the thread's: the wake-up descriptor, then the PCM's
  unsigned quickWakes_ = 0;      // the thread's: polls in a row that returned at once
  std::thread thread_;
  std::condition_variable stateChanged_;
  bool opened_ = false;  // the thread has finished its open attempt
  MMRESULT openResult_ = MMSYSERR_NOERROR;
  bool exited_ = false;
};
