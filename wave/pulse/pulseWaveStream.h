// pulseWaveStream: one open wave handle of the sound-server backend - a queue of the caller's buffers
// (queuedWaveStream) and one pa_stream, both driven by the shared connection's event loop (no thread
// of its own).
//
// Everything here is guarded by the loop lock: the loop thread runs the stream's callbacks with it
// held, the caller's calls take it (pulseLoopLock). The lock is only ever held for a short copy or a
// non-blocking libpulse call, never across a wait for the server except in open, whose wait is bounded
// and lets the loop run. So reset and close return at once even with a dead server.
//
// WAVEHDR::reserved holds, for playback, the stream position (bytes) at which the buffer's last byte
// ends.
#pragma once

#include <pulse/pulseaudio.h>

#include <cstdint>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "pulseSampleFormat.h"
#include "pulseWaveErrors.h"
#include "queuedWaveStream.h"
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
  uint32_t playRate = 0;      // playback: the rate the server plays the stream at (see pulseRateFollower)
};

class pulseWaveStream : public queuedWaveStream {
public:
  ~pulseWaveStream() override;

  // Creates and connects the pa_stream; waits (bounded) for the server to accept it.
  MMRESULT open(const pulseWaveStreamSettings& settings);

  pulseWaveStreamStats stats();

  // The server is gone (called by the service with the loop locked): fail unless closed.
  void serverLostLocked();
  // Fails the stream with the code and text (loop locked), unless it is closed or failed already.
  void failWithLocked(MMRESULT code, const char* what);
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
  // The stream failed or is being released: stop timers.
  virtual void onStoppedLocked() {}
  // A capture buffer must hold a frame; every buffer says how large the engine's chunk is.
  MMRESULT admitLocked(WAVEHDR* pwh) override;
  void onFailedLocked() override { onStoppedLocked(); }
  void onClosingLocked() override;
  void lockQueue() override;
  void unlockQueue() override;

  // Enters the failed state with code and text (and libpulse's error, when not 0); finishes every buffer.
  void failLocked(MMRESULT code, const char* what, int paError);
  // True while the stream runs on the server (connected, not failed, not closed).
  bool liveLocked() const { return stream_ && !failed_ && !closed_; }
  // Fires and forgets an operation (its result is not needed).
  static void forget(pa_operation* op);

  pulseConnection& connection_;
  std::shared_ptr<pulseWaveErrors> errors_;
  const bool capture_;
  pulseWaveStreamSettings settings_;
  pa_stream* stream_ = nullptr;
  uint32_t chunkBytes_ = 0;  // the chunk the server's buffering is set for
  pulseWaveStreamStats stats_;

private:
  static void stateCallback(pa_stream* s, void* userdata);
  static void suspendedCallback(pa_stream* s, void* userdata);
  static void movedCallback(pa_stream* s, void* userdata);
  // The engine's chunk is the size of the buffers it queues: set the server's buffering from it.
  void followChunkLocked(uint32_t bytes);
  void releaseStreamLocked();

  std::function<void()> movedHook_;
};
