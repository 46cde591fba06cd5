// pulseWaveStream: one open wave handle of the sound-server backend - a queue of the caller's buffers
// and one pa_stream, both driven by the shared connection's event loop (no thread of its own).
//
// Everything here is guarded by the loop lock: the loop thread runs the stream's callbacks with it
// held, the caller's calls take it (pulseLoopLock). The lock is only ever held for a short copy or a
// non-blocking libpulse call, never across a wait for the server except in open, whose wait is bounded
// and lets the loop run. So reset and close return at once even with a dead server.
//
// The queue is a list threaded through WAVEHDR::lpNext; WAVEHDR::reserved holds, for playback, the
// stream position (bytes) at which the buffer's last byte ends. Nothing is allocated while it runs.
#pragma once

#include <pulse/pulseaudio.h>

#include <cstdint>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "pulseSampleFormat.h"
#include "pulseWaveErrors.h"
#include "unaWaveService.h"

class pulseConnection;
class unaEvent;

struct pulseWaveStreamSettings {
  // The server's source or sink; empty: the server's default, which the server may move the stream
  // away from (the user changed the default). A named device is the user's choice of card: its
  // stream stays on it (PA_STREAM_DONT_MOVE), and when the card goes the server ends the stream
  // rather than passing the sound through another card.
  std::string deviceName;
  pulseSampleFormat format;
  unaEvent* event = nullptr;      // signalled once per finished buffer
  uint32_t chunkMs = 40;          // the engine's chunk until its first buffer says otherwise
  uint32_t chunkUs = 0;           // the engine's chunk time exactly, when it said (0: not said)
  uint32_t openTimeoutMs = 3000;  // bound on the server's answer to the open
};

// What a handle has seen since it was opened; for diagnostics, tests and benchmarks.
struct pulseWaveStreamStats {
  uint64_t bytes = 0;         // bytes moved through the server
  uint64_t droppedBytes = 0;  // recorded while no buffer was queued
  uint64_t buffersDone = 0;   // buffers handed back
  uint64_t underflows = 0;    // playback ran dry at the server (filled in by the service)
  uint64_t overflows = 0;     // capture: the server had to drop sound
  uint32_t chunkBytes = 0;    // the buffering asked of the server, in bytes of one chunk
  bool suspended = false;     // the device is suspended by the server (a pause, not a failure)
  MMRESULT failure = 0;       // non-zero once the device has failed
};

class pulseWaveStream {
public:
  virtual ~pulseWaveStream();
  pulseWaveStream(const pulseWaveStream&) = delete;
  pulseWaveStream& operator=(const pulseWaveStream&) = delete;

  // Creates and connects the pa_stream; waits (bounded) for the server to accept it.
  MMRESULT open(const pulseWaveStreamSettings& settings);

  MMRESULT prepareHeader(WAVEHDR* pwh, uint32_t cbwh);
  MMRESULT unprepareHeader(WAVEHDR* pwh, uint32_t cbwh);
  MMRESULT addBuffer(WAVEHDR* pwh, uint32_t cbwh);

  // Hands every queued buffer back done and drops what the server holds; the position restarts at 0.
  MMRESULT reset();

  // WAVERR_STILLPLAYING while buffers are queued; otherwise lets go of the pa_stream at once. The event
  // is never signalled after close returns.
  MMRESULT close();

  MMRESULT position(MMTIME* pmmt, uint32_t cbmmt);
  pulseWaveStreamStats stats();

  // The server is gone (called by the service with the loop locked): fail unless closed.
  void serverLostLocked();
  // Fails the stream with the code and text (loop locked), unless it is closed or failed already.
  void failWithLocked(MMRESULT code, const char* what);
  // The loss notice: `event` is signalled (besides the open's event) when the stream fails.
  void setLossEvent(unaEvent* event);
  // 0 while the stream works, else the code its queue calls return; any thread, without the lock.
  MMRESULT lostCode() const { return lost_.load(std::memory_order_acquire); }
  // Called on the loop thread (locked) when the server moves the stream to another device.
  void setMovedHook(std::function<void()> hook) { movedHook_ = std::move(hook); }
  // The server's index of the source or sink the stream runs on (loop locked); PA_INVALID_INDEX when
  // it does not run.
  uint32_t deviceIndexLocked() const;

  // The server's index of the stream (sink input or source output), PA_INVALID_INDEX when not open.
  uint32_t serverIndex();

protected:
  pulseWaveStream(pulseConnection& connection, std::shared_ptr<pulseWaveErrors> errors, bool capture);

  // ---- for the derived streams, all with the loop locked ----
  // Connects stream_ to the device with the flags and buffering of the direction.
  virtual int connectLocked(const char* device) = 0;
  // The buffering asked of the server for chunks of chunkBytes.
  virtual pa_buffer_attr bufferAttrFor(uint32_t chunkBytes) const = 0;
  // A new buffer is being queued.
  virtual void onQueuedLocked(WAVEHDR* pwh) {}
  // reset was called, after the queue was emptied: restart the position.
  virtual void onResetLocked() = 0;
  // The stream failed or is being released: stop timers.
  virtual void onStoppedLocked() {}
  virtual uint64_t positionFramesLocked() = 0;

  WAVEHDR* popHeadLocked();
  // Publishes WHDR_DONE (after the data and dwBytesRecorded) and signals the event.
  void finishLocked(WAVEHDR* pwh);
  void finishAllLocked();
  // Enters the failed state with code and text (and libpulse's error, when not 0); finishes every buffer.
  void failLocked(MMRESULT code, const char* what, int paError);
  uint32_t usableBytes(const WAVEHDR* pwh) const;
  // True while the stream runs on the server (connected, not failed, not closed).
  bool liveLocked() const { return stream_ && !failed_ && !closed_; }
  // Fires and forgets an operation (its result is not needed).
  static void forget(pa_operation* op);

  pulseConnection& connection_;
  std::shared_ptr<pulseWaveErrors> errors_;
  const bool capture_;
  pulseWaveStreamSettings settings_;
  pa_stream* stream_ = nullptr;
  WAVEHDR* head_ = nullptr;  // the queue, oldest first
  WAVEHDR* tail_ = nullptr;
  bool failed_ = false;
  bool closed_ = false;
  MMRESULT failCode_ = MMSYSERR_NOERROR;
  uint32_t chunkBytes_ = 0;  // the chunk the server's buffering is set for
  pulseWaveStreamStats stats_;

private:
  static void stateCallback(pa_stream* s, void* userdata);
  static void suspendedCallback(pa_stream* s, void* userdata);
  static void movedCallback(pa_stream* s, void* userdata);
  bool validHeader(const WAVEHDR* pwh, uint32_t cbwh) const;
  // The engine's chunk is the size of the buffers it queues: set the server's buffering from it.
  void followChunkLocked(uint32_t bytes);
  void releaseStreamLocked();

  unaEvent* event_ = nullptr;      // cleared by close: never signalled afterwards
  unaEvent* lossEvent_ = nullptr;  // likewise
  std::atomic<MMRESULT> lost_{MMSYSERR_NOERROR};
  std::function<void()> movedHook_;
};
