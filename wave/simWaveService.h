// The simulated wave service: a virtual sound card for tests and benchmarks.
//
// It opens capture and playback streams on the device numbers it is configured with, takes the
// caller's buffers into per-stream queues and finishes them on its own clock thread, paced at the
// real rate of the stream's format (or faster, or unpaced). Capture buffers are filled from bytes a
// test feeds and then from a generator (silence by default); what playback buffers carry is kept for
// the test to read. A test can make it finish buffers out of order, hold them until reset (or until
// the test finishes them one by one), refuse a chosen call with a chosen code, or keep buffers on
// reset like a broken driver. It signals the stream's event once per finished buffer and returns
// every queued buffer on reset.
//
// Like every stream backend it keeps only its opens and its stream types (simWaveStream.h): the
// handles and the calls that pass on to a stream are waveStreamService's.
//
// Every method is thread-safe; one mutex guards all state, and the event is signalled under it.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "simWaveStream.h"
#include "waveBackendService.h"

// Calls a test can make fail.
enum class simWaveCall : uint32_t {
  open,       // waveInOpen / waveOutOpen (also with WAVE_FORMAT_QUERY)
  prepare,    // waveInPrepareHeader / waveOutPrepareHeader
  unprepare,  // waveInUnprepareHeader / waveOutUnprepareHeader
  queue,      // waveInAddBuffer / waveOutWrite
  start,      // waveInStart
  reset,      // waveInReset / waveOutReset
  close,      // waveInClose / waveOutClose
  count_
};

class simWaveService : public waveBackendService<simWaveService, simCaptureStream, simPlaybackStream> {
public:
  // Fills len bytes of capture data; offset counts the bytes the stream produced before.
  using generator = std::function<void(uint8_t* data, uint32_t len, uint64_t offset)>;
  using clock = simWaveStream::clock;

  static constexpr uint32_t forever = 0xFFFFFFFFu;

  simWaveService();
  ~simWaveService() override;
  simWaveService(const simWaveService&) = delete;
  simWaveService& operator=(const simWaveService&) = delete;

  // ---- configuration (any time; affects what comes next) ----
  // Device numbers that open; others give MMSYSERR_BADDEVICEID. Default: WAVE_MAPPER and 0 for both.
  void setCaptureDevices(std::vector<int32_t> ids);
  void setPlaybackDevices(std::vector<int32_t> ids);
  // 1 = real time (default); 10 = ten times faster; 0 = unpaced (a buffer finishes as soon as the
  // clock thread sees it).
  void setSpeed(double timesRealTime);
  // Hold: nothing finishes by itself; buffers come back only by finishBuffer or reset.
  void setHoldBuffers(bool hold);
  // Out-of-order completion: queued buffers finish in groups of order.size(); within a group the
  // buffer at position order[0] finishes first, then order[1] ... (e.g. {1, 2, 0}). Empty: in order.
  void setCompletionOrder(std::vector<uint32_t> order);
  // Capture data after the fed bytes run out; none = silence.
  void setGenerator(generator gen);
  // Bytes the next capture buffers carry, in order, before the generator is asked.
  void feedCapture(const void* data, size_t len);
  // The next `times` calls of that kind fail with `code` (forever: until cleared with times 0).
  void failCall(simWaveCall call, MMRESULT code, uint32_t times = 1);
  // The open streams of a kind are lost (a card unplugged, a sound server gone): their queued
  // buffers come back unused, the loss notice is given, and later queue calls fail with `code`.
  void loseStreams(bool capture, MMRESULT code);
  // Whether a loss is told at once (default true) or only at the next queue call, as by a service
  // that cannot tell.
  void setLossNotices(bool notices);
  // A broken driver: reset leaves the queued buffers queued (default true: they come back).
  void setResetReturnsBuffers(bool returns);
  // Keep what playback receives for takePlayed (default true; benchmarks turn it off).
  void setKeepPlayed(bool keep);
  // Support bits (WAVECAPS_*) the playback capabilities report.
  void setPlaybackSupport(uint32_t support);
  // The rate the card says it works at by itself (default 48000; 0: it cannot tell).
  void setDeviceRate(uint32_t rate) { deviceRate_.store(rate); }
  uint32_t waveInGetDeviceRate(int32_t deviceId) override {
    return knownDevice(true, deviceId) ? deviceRate_.load() : 0;
  }
  uint32_t waveOutGetDeviceRate(int32_t deviceId) override {
    return knownDevice(false, deviceId) ? deviceRate_.load() : 0;
  }
  // The period a sound server would move sound in: `frames` at `rate` (default none, 0: a server
  // that tells no period, as the pulse protocol). serverPeriodFrames scales it to the caller's rate.
  void setServerPeriod(uint32_t frames, uint32_t rate) {
    periodFrames_.store(frames);
    periodRate_.store(rate);
  }
  uint32_t serverPeriodFrames(uint32_t rate) override {
    const uint64_t frames = periodFrames_.load(), at = periodRate_.load();
    return at ? uint32_t((frames * rate + at - 1) / at) : 0;
  }

  // ---- observation and control ----
  // Bytes played so far, oldest first; taken out of the store.
  std::vector<uint8_t> takePlayed();
  uint64_t playedBytes() const;
  uint64_t capturedBytes() const;
  // Buffers queued now in the open streams of one kind.
  uint32_t queuedBuffers(bool capture) const;
  uint32_t openStreams(bool capture) const;
  // Event signals given for finished buffers, over the service's life.
  uint64_t finishedBuffers(bool capture) const;
  // Calls made of a kind (successful or not).
  uint64_t callCount(simWaveCall call) const;
  // Flags of the last successful open (or query) of a kind.
  uint32_t lastOpenFlags(bool capture) const;
  // Finishes the buffer at queue position `index` of the most recently opened stream of that kind
  // (capture: filled as if recorded; playback: as if played). False when there is no such buffer.
  bool finishBuffer(bool capture, uint32_t index);
  // Waits until pred() holds (checked on every change) or the time-out passes; pred's result.
  bool waitUntil(const std::function<bool()>& pred, uint32_t timeoutMs);

  // ---- the service ----
  MMRESULT waveOutGetDevCapsW(int32_t deviceId, WAVEOUTCAPSW* pwoc, uint32_t cbwoc) override;
  // The simulated card plays what it is given at once (or when the test says so).
  bool waveOutStartsAtPreFill() override { return true; }
  // A card that pulls less than a chunk at a time: it declares the margin it needs beyond the chunk
  // (setStartMargin, bytes; kNoStartMargin, the default: a whole chunk, as a card of periods).
  static constexpr uint32_t kNoStartMargin = 0xFFFFFFFFu;
  void setStartMargin(uint32_t bytes) { startMargin_.store(bytes); }
  uint32_t waveOutGetStartMargin(HWAVEOUT, uint32_t chunkBytes) override {
    return std::min(startMargin_.load(), chunkBytes);
  }

private:
  friend waveBackendService;
  friend class simWaveStream;
  friend class simCaptureStream;
  friend class simPlaybackStream;
  using stream = simWaveStream;
  using lock_t = std::unique_lock<std::mutex>;

  // An open of either direction: the checks, the injected failure, the stream.
  template <class Stream, class Handle>
  MMRESULT openStream(Handle* handle, int32_t deviceId, const WAVEFORMATEX* pwfx, unaEvent* callback, uint32_t flags);
  // ---- what the streams pass on (each takes the lock) ----
  MMRESULT prepare(stream& s, WAVEHDR* pwh, uint32_t cbwh);
  MMRESULT unprepare(stream& s, WAVEHDR* pwh, uint32_t cbwh);
  MMRESULT queue(stream& s, WAVEHDR* pwh, uint32_t cbwh);
  MMRESULT reset(stream& s);
  MMRESULT close(stream& s);
  MMRESULT position(stream& s, MMTIME* pmmt, uint32_t cbmmt);
  MMRESULT setRunning(stream& s, bool running);
  void setLossEvent(stream& s, unaEvent* event);
  MMRESULT lostCode(const stream& s) const;
  // A stream that goes without a close leaves the clock.
  void forget(stream& s);
  // The devices of a kind that have a number (not the mapper).
  uint32_t deviceCount(bool capture);
  MMRESULT errorText(MMRESULT code, char* text, uint32_t cchText);

  bool injectedFailure(simWaveCall call, MMRESULT& code);
  // Takes the buffer at a queue position out, finished (done: filled or played) or returned unused.
  void finish(stream& s, size_t index, uint32_t bytesDone, bool done);
  // Takes the buffer out of the queue and hands it back: WHDR_DONE, then the event.
  void publish(stream& s, size_t index, bool played);
  void fillCapture(stream& s, WAVEHDR& hdr, uint32_t len);
  void schedule(stream& s, clock::time_point base);
  clock::duration durationOf(const stream& s, uint32_t bytes) const;
  void clockLoop();
  void changed();

  mutable std::mutex lock_;
  std::atomic<uint32_t> deviceRate_{48000};
  std::atomic<uint32_t> periodFrames_{0}, periodRate_{0};  // setServerPeriod
  std::atomic<uint32_t> startMargin_{kNoStartMargin};
  bool knownDevice(bool capture, int32_t deviceId) const;
  std::condition_variable wake_;     // the clock thread: new work or a new deadline
  std::condition_variable changed_;  // waitUntil callers
  bool quit_ = false;

  std::vector<int32_t> captureIds_{WAVE_MAPPER, 0};
  std::vector<int32_t> playbackIds_{WAVE_MAPPER, 0};
  double speed_ = 1.0;
  bool hold_ = false;
  std::vector<uint32_t> order_;
  generator generator_;
  std::vector<uint8_t> fed_;
  size_t fedOffset_ = 0;
  struct failure {
    MMRESULT code = 0;
    uint32_t times = 0;
  } failures_[size_t(simWaveCall::count_)];
  uint64_t calls_[size_t(simWaveCall::count_)] = {};
  bool resetReturnsBuffers_ = true;
  bool lossNotices_ = true;
  bool keepPlayed_ = true;
  uint32_t playbackSupport_ = 0;

  std::vector<stream*> streams_;  // the open streams, oldest first, for the clock
  bool ending_ = false;           // the service ends: its streams go without touching a buffer or event
  std::vector<uint8_t> played_;
  uint64_t playedBytes_ = 0;
  uint64_t capturedBytes_ = 0;
  uint64_t finished_[2] = {};  // [capture]
  uint32_t lastOpenFlags_[2] = {};

  std::thread clockThread_;  // last: starts after every field above exists
};
