// pipewireWaveStream: one open wave handle of the PipeWire backend - a queue of the caller's buffers
// (queuedWaveStream) and one pw_stream on the shared connection's core.
//
// Two threads move its sound. The stream's process callback runs on libpipewire's real-time data
// thread once per graph cycle (PW_STREAM_FLAG_RT_PROCESS): it only copies between the graph's buffer
// and a ring (pipewireSampleRing), takes no lock, allocates nothing, logs nothing and never waits.
// Everything else - the caller's buffers, their flags, the events - belongs to the connection's loop
// thread ("tonvell-pw") and to the callers, under the loop lock (the queue's lock). The process
// callback tells the loop thread that there is work through an event source of the loop (an eventfd
// write), and only when a caller's buffer can be finished: once per chunk, not once per cycle.
//
// One look a chunk for both directions: while a capture stream of the same connection runs with a
// buffer queued, its wake (once a chunk) looks at the connection's playback streams too, so a playback
// stream lets its own wake wait up to one and a half of its chunks past a buffer's end, but never past
// the sound it holds (lookMarkLocked): in a pass-through the capture's look, or the caller's next
// write, finishes the buffer first and the loop thread wakes once a chunk instead of once for each
// stream; a playback that runs out of sound (the capture stalled) still wakes at its last buffer's
// end. A buffer is never finished before the graph has taken its last frame; when the capture stops,
// fails or goes, the playback streams are looked at again and wake for themselves.
//
// The stream fails - every buffer handed back, later queue calls refused with MMSYSERR_NODRIVER and
// a text that says why - when PipeWire ends it (its error or unconnected state), when the card's
// node goes (the service tells it), or when the daemon goes away (the service tells it, and the
// pw_stream is dropped at once: it belongs to the core that is gone). Reset and close work at once
// in every state. A device chosen by card is never moved onto another card (node.dont-reconnect);
// the system default (no target) follows the default source or sink.
#pragma once

#include <pipewire/pipewire.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "pipewireGraphSnapshot.h"
#include "pipewireSampleRing.h"
#include "pipewireWaveErrors.h"
#include "queuedWaveStream.h"
#include "unaWaveService.h"

class pipewireConnection;
class unaEvent;

struct pipewireWaveStreamSettings {
  // The node the stream links to (node.name); empty: the default source or sink, followed.
  std::string targetNode;
  uint32_t targetNodeId = kPipewireNoId;  // its id when given (the card's node)
  std::string mediaName;                  // what pw-top and the volume controls show for the stream
  uint32_t rate = 0;
  uint32_t channels = 0;
  uint32_t frameBytes = 0;
  unaEvent* event = nullptr;  // signalled once per finished buffer
  // The engine's chunk in frames: node.latency asks the graph for cycles of it, and playback starts
  // once two of them are in.
  uint32_t chunkFrames = 0;
  // node.latency in frames of `rate` (the chunk, or the graph's quantum in the lowest mode).
  uint32_t latencyFrames = 0;
  uint32_t openTimeoutMs = 3000;  // bound on PipeWire's answer to the open
};

// What a handle has seen since it was opened; for diagnostics, tests and benchmarks.
struct pipewireWaveStreamStats {
  uint64_t bytes = 0;        // bytes moved between the graph and the caller's buffers
  uint64_t buffersDone = 0;  // buffers handed back
  uint64_t underflows = 0;   // playback ran dry with sound still coming
  uint64_t overflows = 0;    // capture lost sound (no buffer, or the ring was full)
  uint64_t wakes = 0;        // times the real-time thread woke the loop thread
  uint64_t cycles = 0;       // graph cycles the stream took part in
  uint32_t nodeId = 0;       // the stream's node in the graph
  MMRESULT failure = 0;      // non-zero once the device has failed
};

class pipewireWaveStream : public queuedWaveStream {
public:
  ~pipewireWaveStream() override;

  // Creates and connects the pw_stream; waits (bounded) until PipeWire has made its node.
  MMRESULT open(const pipewireWaveStreamSettings& settings);

  pipewireWaveStreamStats stats();

  // The daemon is gone (loop locked): fail and let go of the pw_stream, unless closed.
  void serverLostLocked();
  // Fails the stream with the code and text (loop locked), unless it is closed or failed already.
  void failWithLocked(MMRESULT code, const char* what);
  // The node the stream was opened on (kPipewireNoId for the default).
  uint32_t targetNodeId() const { return settings_.targetNodeId; }
  const std::string& targetNode() const { return settings_.targetNode; }
  // The stream's own node id (loop locked); PW_ID_ANY before PipeWire has made it.
  uint32_t nodeIdLocked() const;
  bool liveLocked() const { return stream_ && !failed_ && !closed_; }

protected:
  pipewireWaveStream(pipewireConnection& connection, std::shared_ptr<pipewireWaveErrors> errors, bool capture);

  // ---- for the derived streams ----
  // The real-time part, once per graph cycle (the data thread; see the header).
  virtual void processRt() = 0;
  // On the loop thread (locked): the real-time thread said there is work.
  virtual void onWakeLocked() = 0;
  // The ring's size for the settings (at open, before the stream runs).
  virtual uint32_t ringBytesFor(const pipewireWaveStreamSettings& settings) const = 0;
  // On the loop thread (locked): the stream reached the paused or the streaming state (its node is
  // there, its format settled): what was set before may not have reached it yet.
  virtual void onConnectedLocked() {}
  // A capture stream that wakes the loop once a chunk now (running, a buffer queued): its wakes carry
  // the looks of the connection's playback streams (see the header).
  virtual bool looksEachChunkLocked() const { return false; }

  // Playback: the ring position at which its own wake comes for a buffer that ends at `end` (locked):
  // up to one and a half chunks later while a capture stream of the connection looks at least as
  // often, but never past the sound the ring holds; else `end` itself.
  uint64_t lookMarkLocked(uint64_t end) const;
  // Capture: the look of the connection's playback streams, from this stream's wake (locked).
  void lookAtPlaybacksLocked();

  void lockQueue() override;
  void unlockQueue() override;
  void onClosingLocked() override;
  // Real-time: wakes the loop thread (an eventfd write: no lock, no wait).
  void wakeLoopRt();
  // Enters the failed state with code and text; finishes every buffer.
  void failLocked(MMRESULT code, const char* what, const char* detail = nullptr);

  // A scope of the real-time callback: false once the stream is being let go, which waits for the
  // callback in progress to leave (it never waits for the callback to start).
  class realTimeScope {
  public:
    explicit realTimeScope(pipewireWaveStream& s) : s_(s) {
      // Sequentially consistent, as the release's store and look: either the release sees this
      // callback inside, or the callback sees the stream closed.
      s_.rtInside_.fetch_add(1);
      open_ = s_.rtOpen_.load();
    }
    ~realTimeScope() { s_.rtInside_.fetch_sub(1); }
    explicit operator bool() const { return open_; }

  private:
    pipewireWaveStream& s_;
    bool open_ = false;
  };

  pipewireConnection& connection_;
  std::shared_ptr<pipewireWaveErrors> errors_;
  const bool capture_;
  pipewireWaveStreamSettings settings_;
  pw_stream* stream_ = nullptr;  // set before the real-time callback can run, cleared after it cannot
  pipewireSampleRing ring_;
  std::atomic<bool> wakePending_{false};  // the real-time thread has woken the loop and it has not looked yet
  std::atomic<uint64_t> wakes_{0};
  std::atomic<uint64_t> cycles_{0};
  std::atomic<uint64_t> bytes_{0};

private:
  static void onStateChanged(void* data, pw_stream_state old, pw_stream_state state, const char* error);
  static void onProcess(void* data);
  static void onDestroy(void* data);
  static void onWake(void* data, uint64_t count);
  pw_properties* makeProperties() const;
  int connectLocked();
  // Stops the real-time callback (bounded wait for one in progress) and destroys the pw_stream.
  void releaseStreamLocked();

  // How far past a buffer's end a playback's own wake may wait (see lookMarkLocked).
  uint64_t lateLookBytesLocked() const;
  // The streams of every connection, for the shared look (its own mutex; a stream's fields are read
  // only by streams of the same connection, under its loop lock).
  void registerLocked();
  void unregisterLocked();

  spa_hook listener_{};
  spa_source* wake_ = nullptr;
  pw_loop* loop_ = nullptr;
  bool everConnected_ = false;  // reached paused or streaming: a later unconnected state is a loss
  std::atomic<bool> rtOpen_{false};
  std::atomic<int> rtInside_{0};
};
