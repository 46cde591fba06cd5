// pulseConnection: the process's one connection to a sound server over the PulseAudio protocol
// (PulseAudio itself, or PipeWire through pipewire-pulse).
//
// One pa_threaded_mainloop (its thread is named "tonvell-pulse") drives one pa_context for the wave and
// mixer backends alike: every stream and every query of the process runs on that one thread, never a
// thread per stream. It cannot wake only once per chunk: libpulse runs every callback from the loop's
// own poll, one server message at a time, and offers no way to take the sound of a capture and the
// write request of a playback in one wake. So a chunk wakes it for each capture fragment the server
// sends (half a chunk each, two a chunk: see pulseCaptureStream), each write request of a playback
// (one a chunk at 40 ms chunks), each finish timer of a playback (libpulse tells nothing when a byte
// has been played, so a buffer is handed back on our own timer at its play-out time) and libpulse's own
// timing updates (PA_STREAM_AUTO_TIMING_UPDATE, on its own clock).
//
// Locking: everything libpulse does for a context or its streams must happen with the loop locked.
// Callbacks that libpulse makes run on the loop thread with the loop already locked; any other thread
// takes a pulseLoopLock. Callbacks must never wait (the loop cannot answer while they run).
//
// Losing the server: when the context fails or ends, the connection tells its listeners (serverLost),
// drops the context, and tries again every reconnectIntervalMs until a server answers; then it tells its
// listeners serverBack. Streams of the old context have already failed by then (libpulse fails every
// stream of a failed context), so the owners of streams learn it from their stream's state as well.
#pragma once

#include <pulse/pulseaudio.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

// What a listener is told.
enum class pulseChangeKind {
  serverLost,  // the context failed or ended: every stream is gone
  serverBack,  // a server answers after it was lost or after attempts found none (a new context, ready)
  device,      // a card, source or sink was added, removed or changed, or the server's defaults changed
};

struct pulseChange {
  pulseChangeKind kind = pulseChangeKind::device;
  // For device changes: the facility and type bits of the server's event (PA_SUBSCRIPTION_EVENT_*)
  // and the index of the object; 0 and PA_INVALID_INDEX for the other kinds.
  pa_subscription_event_type_t event = pa_subscription_event_type_t(0);
  uint32_t index = PA_INVALID_INDEX;
};

class pulseConnection {
public:
  // Called on the loop thread with the loop locked; must only take note and return.
  using listener = std::function<void(const pulseChange&)>;

  // The process's connection (made on first use; it connects only when connect() is called).
  static pulseConnection& shared();

  pulseConnection();
  ~pulseConnection();
  pulseConnection(const pulseConnection&) = delete;
  pulseConnection& operator=(const pulseConnection&) = delete;

  // Starts the loop thread if needed and connects to the server (never autospawning one); waits at most
  // timeoutMs for it to answer. True when the context is ready. After a first call the connection keeps
  // itself connected (reconnecting in the background) until disconnect(). Must not be called on the
  // loop thread.
  bool connect(uint32_t timeoutMs);

  // Drops the context and stops reconnecting; the loop thread stays (cheap, idle). Listeners stay.
  void disconnect();

  // True while the context is ready. May be called from any thread without the lock.
  bool connected() const { return ready_.load(std::memory_order_acquire); }

  // Counts the contexts made so far: a stream made on an older one is dead.
  uint64_t contextGeneration() const { return generation_.load(std::memory_order_acquire); }

  // ---- for callers that hold the loop lock ----
  pa_threaded_mainloop* mainloop() const { return loop_.load(std::memory_order_acquire); }
  pa_mainloop_api* api() const { return mainloop() ? pa_threaded_mainloop_get_api(mainloop()) : nullptr; }
  // The ready context, or nullptr (lock held).
  pa_context* contextLocked() const;
  // What the ready context's server said of itself (lock held): known once it answered, and whether
  // it is PipeWire's pulse server ("PulseAudio (on PipeWire ...)"), whose graph runs every device on
  // one clock and reports its timing in whole cycles.
  bool serverKnownLocked() const { return serverKnown_; }
  bool serverIsPipewireLocked() const { return serverIsPipewire_; }
  // True when the calling thread is the loop thread.
  bool inLoopThread() const { return mainloop() && pa_threaded_mainloop_in_thread(mainloop()); }

  // Wakes every waitLocked (lock held). Callbacks call it when something a waiter may wait for happened.
  void signalLocked();

  // Waits (lock held, never on the loop thread) until done() is true or timeoutMs has passed; the
  // loop's wait has no time-out of its own, so a time event on the loop bounds it. True when done().
  bool waitLocked(const std::function<bool()>& done, uint32_t timeoutMs);

  // Waits (lock held) until the operation is done or cancelled, at most timeoutMs; cancels it on
  // time-out and releases it. True when it completed. A null operation is false.
  bool waitOperationLocked(pa_operation* op, uint32_t timeoutMs);

  // ---- change listeners ----
  // Returns an id for removeListener. May be called from any thread, also on the loop thread.
  uint64_t addListener(listener fn);
  // After it returns (off the loop thread) the listener is not running and is never called again.
  void removeListener(uint64_t id);

  // Time between reconnection attempts after a loss (default 200 ms). The program's devices come back
  // once the connection does, so this bounds how long after a server's return sound resumes; an
  // attempt while nothing answers is a connect that is refused at once (a few per second cost nothing
  // that shows).
  void setReconnectInterval(uint32_t ms) { reconnectIntervalMs_.store(ms); }

private:
  bool startLoop();
  void makeContextLocked();
  void dropContextLocked();
  void scheduleReconnectLocked();
  void notifyLocked(const pulseChange& change);

  static void contextStateCallback(pa_context* c, void* userdata);
  static void subscribeCallback(pa_context* c, pa_subscription_event_type_t t, uint32_t idx, void* userdata);
  static void serverInfoCallback(pa_context* c, const pa_server_info* info, void* userdata);
  static void reconnectTimerCallback(pa_mainloop_api* api, pa_time_event* e, const struct timeval* tv, void* userdata);

  std::mutex startMutex_;                             // the loop's creation
  std::atomic<pa_threaded_mainloop*> loop_{nullptr};  // set once, never changed while in use

  // Guarded by the loop lock.
  pa_context* context_ = nullptr;
  pa_time_event* reconnectTimer_ = nullptr;
  bool wanted_ = false;  // connect() was called and disconnect() not since
  bool lostSinceReady_ = false;
  uint64_t failedAttempts_ = 0;  // contexts that failed or ended: a connect() waiting for an answer stops
  struct listenerEntry {
    uint64_t id;
    listener fn;
  };
  std::vector<listenerEntry> listeners_;
  std::vector<listenerEntry> pendingListeners_;  // added while the listeners were being called
  bool dispatching_ = false;
  uint64_t nextListenerId_ = 1;
  bool serverKnown_ = false;
  bool serverIsPipewire_ = false;

  std::atomic<bool> ready_{false};
  std::atomic<uint64_t> generation_{0};
  std::atomic<uint32_t> reconnectIntervalMs_{200};
};

// Locks the loop of a connection for the scope (nothing when called on the loop thread, which holds it).
class pulseLoopLock {
public:
  explicit pulseLoopLock(pulseConnection& connection);
  ~pulseLoopLock();
  pulseLoopLock(const pulseLoopLock&) = delete;
  pulseLoopLock& operator=(const pulseLoopLock&) = delete;

private:
  std::atomic<pa_threaded_mainloop*> loop_{nullptr};  // set once, never changed while in use
};
