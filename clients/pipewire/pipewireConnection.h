// pipewireConnection: the process's one connection to the PipeWire daemon, shared by the wave and the
// mixer backends.
//
// One pw_thread_loop (its thread is named "tonvell-pw") drives one pw_context and its pw_core: every
// stream, proxy and listener of the process runs on that thread. On it the connection keeps a copy of
// the graph (pipewireGraphSnapshot) from the registry, from the info of every audio node and device
// (each bound for that), and from the "default" and "settings" metadata.
//
// Locking: everything libpipewire does for the core or its proxies and streams must happen with the
// loop locked. Callbacks run on the loop thread with the loop locked already; any other thread takes a
// pipewireLoopLock. Callbacks must never wait (the loop cannot answer while they run).
//
// Losing the daemon: when the core reports its connection broken (an error on the core, -EPIPE) the
// connection empties its graph copy, tells its listeners (serverLost), drops the core (every proxy and stream made on it is
// dead then: their owners must drop theirs in the serverLost listener or at the latest when the
// generation has changed) and tries again every reconnect interval (200 ms) until a daemon answers;
// once the new core has read the graph it tells its listeners serverBack.
//
// Bounded waits only: every wait of this class has a time limit (pw_thread_loop_timed_wait_full).
#pragma once

#include <pipewire/pipewire.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "pipewireGraphSnapshot.h"

// What a listener is told.
enum class pipewireChangeKind {
  serverLost,  // the core's connection broke (or disconnect() was called while connected)
  serverBack,  // a daemon answers after it was lost or after attempts found none; the graph is read
  node,        // an audio node was added, removed or changed (id)
  device,      // an audio device was added, removed or changed (id)
  defaults,    // the default source or sink changed (in the "default" metadata)
  settings,    // the graph's rate or quantum changed (in the "settings" metadata)
};

struct pipewireChange {
  pipewireChangeKind kind = pipewireChangeKind::node;
  uint32_t id = kPipewireNoId;  // for node and device changes: the global id; else kPipewireNoId
  bool removed = false;         // for node and device changes: the object went
};

struct pipewireConnectionState;  // the objects of one core (private to pipewireConnection.cpp)

class pipewireConnection {
public:
  // Called on the loop thread with the loop locked; must only take note and return (never wait).
  using listener = std::function<void(const pipewireChange&)>;

  // The process's connection (made on first use; it connects only when connect() is called).
  static pipewireConnection& shared();

  pipewireConnection();
  ~pipewireConnection();
  pipewireConnection(const pipewireConnection&) = delete;
  pipewireConnection& operator=(const pipewireConnection&) = delete;

  // Starts the loop thread if needed and connects to the daemon (never starting one); waits at most
  // timeoutMs for it to answer and for the graph to be read. True when connected. After a first call
  // the connection keeps itself connected (reconnecting in the background) until disconnect(). Must
  // not be called on the loop thread.
  bool connect(uint32_t timeoutMs);

  // Drops the core and stops reconnecting; the loop thread stays (idle). Listeners stay. On the loop
  // thread (a listener) the core is dropped right after the callback, not inside it.
  void disconnect();

  // True while the core is connected and its graph has been read. Any thread, no lock needed.
  bool connected() const { return ready_.load(std::memory_order_acquire); }

  // Counts the cores made so far: a proxy or stream made on an older one is dead.
  uint64_t coreGeneration() const { return generation_.load(std::memory_order_acquire); }

  // Counts the attempts to reach a daemon so far (each pw_context_connect, refused or not): while no
  // daemon answers, one per reconnect interval; none once the connection is dropped.
  uint64_t attemptCount() const { return attempts_.load(std::memory_order_acquire); }

  // A copy of the graph as last read (empty while not connected: emptied when the daemon is lost or the
  // connection dropped, before the listeners hear of it, and filled again whole once a daemon's graph
  // has been read). Any
  // thread, no lock needed (not on the real-time path: it allocates).
  pipewireGraphSnapshot snapshot() const;
  // Counts the changes of the graph copy: a caller can see whether its copy is still current.
  uint64_t snapshotVersion() const { return snapshotVersion_.load(std::memory_order_acquire); }

  // Waits (never on the loop thread, lock not held) at most timeoutMs until done(snapshot) is true
  // for the graph copy; true when it is. For callers that have just asked for a change.
  bool waitForGraph(const std::function<bool(const pipewireGraphSnapshot&)>& done, uint32_t timeoutMs);

  // ---- for callers that hold the loop lock ----
  pw_thread_loop* loop() const { return loop_.load(std::memory_order_acquire); }
  pw_loop* loopLoop() const { return loop() ? pw_thread_loop_get_loop(loop()) : nullptr; }
  pw_context* context() const;    // made with the loop thread; null before connect()
  pw_core* core() const;          // the connected core, or null (lock held)
  pw_registry* registry() const;  // the registry of core(), or null (lock held)
  // The graph copy itself (lock held: the loop thread changes it only with the lock held).
  const pipewireGraphSnapshot& graphLocked() const { return graph_; }
  // True when the calling thread is the loop thread.
  bool inLoopThread() const { return loop() && pw_thread_loop_in_thread(loop()); }

  // Wakes every waitLocked (lock held). Callbacks call it when something a waiter may wait for happened.
  void signalLocked();

  // Waits (lock held, never on the loop thread) until done() is true or timeoutMs has passed; true
  // when done(). The loop runs meanwhile.
  bool waitLocked(const std::function<bool()>& done, uint32_t timeoutMs);

  // A round trip to the daemon (lock held, never on the loop thread): true when the daemon has
  // answered within timeoutMs, so every request sent before has been handled and its events seen.
  bool syncLocked(uint32_t timeoutMs);

  // ---- change listeners ----
  // Returns an id for removeListener. May be called from any thread, also on the loop thread.
  uint64_t addListener(listener fn);
  // After it returns (off the loop thread) the listener is not running and is never called again.
  void removeListener(uint64_t id);

  // Time between reconnection attempts after a loss (default 200 ms): it bounds how long after the
  // daemon's return sound resumes; an attempt while nothing answers is a connect refused at once.
  void setReconnectInterval(uint32_t ms) { reconnectIntervalMs_.store(ms); }

private:
  friend struct pipewireConnectionState;
  bool startLoop();
  void makeCoreLocked();
  void dropCoreLocked();
  void scheduleReconnectLocked(uint32_t delayMs);  // a reconnection attempt, while one is wanted
  void armTimerLocked(uint32_t delayMs);           // the timer drops a dead core, then reconnects if wanted
  void coreLostLocked();
  void graphReadLocked();
  void notifyLocked(const pipewireChange& change);
  void graphChangedLocked();
  void forgetGraphLocked();  // empties the copy (the daemon is gone or dropped)
  static void reconnectTimerFired(void* data, uint64_t expirations);

  std::mutex startMutex_;                       // the loop's creation
  std::atomic<pw_thread_loop*> loop_{nullptr};  // set once, never changed while in use
  pw_context* context_ = nullptr;               // made with the loop, lives as long

  // Guarded by the loop lock.
  std::unique_ptr<pipewireConnectionState> state_;  // the current core and its proxies, or null
  struct spa_source* reconnectTimer_ = nullptr;
  bool reconnectArmed_ = false;
  bool wanted_ = false;  // connect() was called and disconnect() not since
  bool lostSinceReady_ = false;
  uint64_t failedAttempts_ = 0;  // cores that failed or broke: a connect() waiting for an answer stops
  pipewireGraphSnapshot graph_;  // written on the loop thread with the lock and graphMutex_ held
  mutable std::mutex graphMutex_;
  struct listenerEntry {
    uint64_t id;
    listener fn;
  };
  std::vector<listenerEntry> listeners_;
  std::vector<listenerEntry> pendingListeners_;  // added while the listeners were being called
  bool dispatching_ = false;
  uint64_t nextListenerId_ = 1;

  std::atomic<bool> ready_{false};
  std::atomic<uint64_t> generation_{0};
  std::atomic<uint64_t> attempts_{0};
  std::atomic<uint64_t> snapshotVersion_{0};
  std::atomic<uint32_t> reconnectIntervalMs_{200};
};

// Locks the loop of a connection for the scope (nothing when called on the loop thread, which holds it).
class pipewireLoopLock {
public:
  explicit pipewireLoopLock(pipewireConnection& connection);
  ~pipewireLoopLock();
  pipewireLoopLock(const pipewireLoopLock&) = delete;
  pipewireLoopLock& operator=(const pipewireLoopLock&) = delete;

private:
  pw_thread_loop* loop_ = nullptr;
};
