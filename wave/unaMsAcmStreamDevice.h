// The threaded stream device: the lower layer of every sound device. A thread object that owns an
// input and an output chunk stream, the formats of the data entering and leaving it, the sizing of
// its buffers (chunks), the buffer headers with their in-order completion, the byte counters, the
// level measurement and silence gate, and the open / close protocol with its time-outs.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "unaAbstractStream.h"
#include "unaDeviceCallback.h"
#include "unaEvent.h"
#include "unaInProcessGate.h"
#include "unaObjectList.h"
#include "unaSilenceGate.h"
#include "unaThread.h"
#include "unaWaveFormat.h"
#include "unaWaveHeader.h"
#include "unaWaveService.h"

// sender: the device; data: a block valid only during the call; len: its length in bytes.
using unaDeviceDataEvent = unaDeviceCallback<unaMsAcmStreamDevice*, const void*, uint32_t>;
// sender: the device; code: the service's result code of the failure.
using unaDeviceFailedEvent = unaDeviceCallback<unaMsAcmStreamDevice*, MMRESULT>;

enum unaFindHeaderMode : uint32_t {
  unafhm_inOrder = 0,    // done and next in arming order; claims it
  unafhm_processed = 1,  // done and processed: free for reuse
  unafhm_release = 2,    // the service no longer holds it: may be destroyed
  unafhm_queued = 3,     // still in the service's queue
};

class unaMsAcmStreamDevice : public unaThread {
public:
  static constexpr uint32_t defChunksPerSecond = 25;
  // Time-outs of the protocol, in ms.
  static constexpr uint32_t deviceGateTimeout = 1100;
  static constexpr uint32_t threadGateTimeout = 1000;
  static constexpr uint32_t defaultTimeout = 10000;   // open / close confirmation, worker start
  static constexpr uint32_t streamLockTimeout = 100;  // the device's own streams
  static constexpr uint32_t headerListLockTimeout = 100;
  // Most time close spends waiting for the service to hand back its buffers. A service that keeps
  // buffers after a reset is broken; close then gives up on them instead of waiting without end.
  static constexpr uint32_t releaseHeadersTimeout = 2000;

  unaMsAcmStreamDevice(bool createInStream, bool createOutStream, uint32_t inOverNum, uint32_t outOverNum,
                       bool calcVolume);
  // Closes (10000 ms) and stops the worker. The most-derived device must call close() and stop() in
  // its own destructor too, since its hooks are gone by the time this one runs.
  ~unaMsAcmStreamDevice() override;

  // ---- the device's virtual operations ----
  // Stores a copy of the format for one side and sizes the device buffers for it. False (and nothing
  // changes) when the thread gate is busy for more than 1000 ms.
  virtual bool setFormat(bool isSrc, const WAVEFORMATEX* format);
  virtual MMRESULT doOpen(uint32_t flags);
  // Opens the device and starts its worker; 0 on success, 12 on a time-out of its own, else the
  // service's code. query: only ask whether the service accepts the format.
  virtual MMRESULT open(bool query = false, uint32_t timeout = defaultTimeout, uint32_t flags = 0);
  virtual MMRESULT doClose(uint32_t timeout);
  // "<code>: <text>." (the wave devices ask their service first).
  virtual std::string getErrorText(MMRESULT code);
  // Position in samples; 0 here.
  virtual uint64_t getPosition();
  // Level measurement and the silence gate's verdict for a block.
  virtual bool inspectData(const void* data, uint32_t len);
  virtual MMRESULT prepareHeader(unaMsAcmDeviceHeader* header) = 0;
  virtual MMRESULT unprepareHeader(unaMsAcmDeviceHeader* header) = 0;
  virtual MMRESULT afterOpen();
  virtual void afterClose(MMRESULT result);
  // Stops the worker, has the service hand back every buffer, releases them and closes the service
  // device. 0 on success (also when closed already), 12 on a time-out of its own, else the service's.
  virtual MMRESULT close(uint32_t timeout = defaultTimeout);
  virtual bool flush();
  // True when the device's own format is srcFormat (playback), false when dstFormat (capture).
  virtual bool deviceFormatIsSrc() = 0;

  // ---- thread hooks ----
  void beforeExecute() override;
  void afterExecute() override;
  bool canStop() override;

  // ---- data ----
  bool isOpen() const { return handle_.load(std::memory_order_acquire) != 0; }
  // Appends a block to the input stream (any thread, several at once); bytes accepted, 0 when refused:
  // closed or closing, over the limit (counted in inOverloadBytes), or the stream busy for waitTimeout.
  uint32_t write(const void* data, uint32_t len);
  // Takes bytes from the output stream; size 0 takes exactly the oldest chunk of a memory stream.
  uint32_t read(void* buffer, uint32_t size);
  // Bytes held by the input (true) or output (false) stream; 0 when absent.
  uint32_t getAvailableDataLen(bool isInput);

  // Replaces a stream (none allowed); the old one is destroyed when the device owned it. None when
  // the thread gate is busy. The byte limits and pool size are not applied to the new stream.
  unaAbstractStream* assignStream(bool isInput, unaAbstractStream* stream, bool owned);
  template <class StreamClass>
  unaAbstractStream* assignNewStream(bool isInput, bool owned) {
    return assignStream(isInput, new StreamClass(threadGateTimeout), owned);
  }

  // ---- level measurement and silence gate ----
  uint32_t getVolume(uint32_t channel) const { return volume_[channel % 256].load(std::memory_order_relaxed); }
  bool calcVolume() const { return calcVolume_.load(); }
  void setCalcVolume(bool value);
  uint32_t minVolumeLevel() const { return minVolumeLevel_.load(); }
  void setMinVolumeLevel(uint32_t level);
  uint32_t minActiveTime() const { return gate_.minActiveTime.load(); }
  void setMinActiveTime(uint32_t ms) { gate_.minActiveTime.store(ms); }
  unaWaveInSDMehtods silenceDetectionMode() const { return unaWaveInSDMehtods(gate_.mode.load()); }
  void setSilenceDetectionMode(unaWaveInSDMehtods mode) { gate_.mode.store(mode); }
  bool isSilent() const { return gate_.isSilent(); }
  unaSilenceGate& silenceGate() { return gate_; }

  // ---- callbacks (settable at any time, called in the worker thread) ----
  unaDeviceDataEvent onDataAvailable;
  // The device has failed (see failure()); called once per failure.
  unaDeviceFailedEvent onFailed;
  unaWaveInOnThresholdEvent& onThreshold() { return gate_.onThreshold; }

  // ---- limits ----
  uint32_t inOverNum() const { return inOverNum_.load(); }
  uint32_t outOverNum() const { return outOverNum_.load(); }
  void setInOverNum(uint32_t num);
  void setOutOverNum(uint32_t num);
  uint32_t inStreamLimit() const { return inStreamLimit_.load(); }
  uint32_t outStreamLimit() const { return outStreamLimit_.load(); }

  // ---- failure ----
  // 0 while the device is healthy; the service's code once it has failed (the service refused a queue
  // call, which is how it says that the stream or the server is gone). Stays until the next open.
  MMRESULT failure() const { return failure_.load(); }
  // The device's error text of failure(); empty while healthy.
  std::string failureText();

  // ---- state ----
  uint32_t chunkSize() const { return chunkSize_.load(); }
  // The least a chunk's time holds: where a chunk is no whole number of blocks (10 ms at 22050 Hz is
  // 220.5 frames), chunkSize() rounds up and a source delivers the chunk's time in whole blocks, some
  // a block short of chunkSize(); a sound server that another client makes record at that same short
  // latency hands over pieces one block shorter still (219 and 220 frames), and a capture passes each
  // on as it comes. So the least is two blocks short of chunkSize() there: waiting for the block that
  // a piece lacks would hold the chunk back until the next piece, and every chunk after it, one
  // piece later. Equal to chunkSize() where the chunk divides evenly.
  uint32_t chunkLeastSize() const { return chunkLeastSize_.load(); }
  // Chunks per second of the current sizing (the wanted count, or the nearest the format allows; for a
  // chunk by frames the nearest whole count).
  uint32_t chunksPerSecond() const { return chunksPerSecond_.load(); }
  // Chunks per second wanted: 25 (40 ms chunks, the default) or e.g. 100 (10 ms). Applied to the
  // sizing at once while closed, else at the next open.
  void setWantedChunksPerSecond(uint32_t cps);
  uint32_t wantedChunksPerSecond() const { return wantedChunksPerSecond_.load(); }
  // A chunk of this many frames of the device's own rate instead (a sound server's period: 128 frames
  // at 48 kHz are 2.667 ms, no whole number of chunks a second); 0 goes back to chunks per second.
  // At least 1 ms and at most 1 s of frames. Applied as setWantedChunksPerSecond is.
  void setWantedChunkFrames(uint32_t frames);
  uint32_t wantedChunkFrames() const { return wantedChunkFrames_.load(); }
  // The chunk's duration in microseconds, rounded down (a chunk by frames is rarely whole ms).
  uint32_t chunkUs() const { return chunkUs_.load(); }
  uint32_t waitTimeout() const { return waitTimeout_.load(); }
  uint32_t numInQueue() const { return numInQueue_.load(); }
  bool closing() const { return closing_.load(); }
  uint64_t inBytes() const { return inBytes_.load(); }
  uint64_t outBytes() const { return outBytes_.load(); }
  uint64_t skippedBytes() const { return skippedBytes_.load(); }
  uint64_t inOverloadBytes() const { return inOverloadBytes_.load(); }
  uint64_t outOverloadBytes() const { return outOverloadBytes_.load(); }
  int32_t armSeq() const { return armSeq_.load(); }
  int32_t doneSeq() const { return doneSeq_.load(); }
  uint32_t headerCount() const { return headers_.count(); }
  std::string srcFormatText() const;
  std::string dstFormatText() const;
  // Copies of the formats (none when unset); taken under the thread gate.
  unaWaveFormatPtr srcFormat();
  unaWaveFormatPtr dstFormat();

  // The next sequence number for a header being armed.
  int32_t nextArmSeq() { return armSeq_.fetch_add(1) + 1; }

protected:
  // Up to size bytes of input into buffer, through inspectData; 0 when none or refused.
  uint32_t readInput(void* buffer, uint32_t size);
  // A block of device output through inspectData to onDataAvailable and the output stream.
  void deliverOutput(const void* data, uint32_t len);
  // The first header of the list that matches the mode (see unaFindHeaderMode); none when none.
  unaMsAcmDeviceHeader* findHeader(unaFindHeaderMode mode);
  // Destroys every header the service has handed back, waiting at most releaseHeadersTimeout for
  // the others; true when the list is empty afterwards.
  bool releaseHeaders();
  // A header whose queue call failed. Its sequence number is given back when it is still the last one
  // armed (so the sequence stays without gaps); otherwise the in-order search steps over it.
  void headerRefused(unaMsAcmDeviceHeader* header);

  // Notes a failure of the service (any thread); the worker reports it once through onFailed.
  void noteFailure(MMRESULT code);
  // Calls onFailed for a failure noted since the last call; on the worker thread.
  void reportNewFailure();

  // A copy of the device's own format for a service open call; none when unset or the gate is busy.
  unaWaveFormatPtr deviceFormat() { return deviceFormatIsSrc() ? srcFormat() : dstFormat(); }
  uint32_t deviceBitsPerSample() const { return ownBits_.load(); }

  uintptr_t handleValue() const { return handle_.load(std::memory_order_acquire); }
  void setHandleValue(uintptr_t h) { handle_.store(h, std::memory_order_release); }

  unaEvent deviceEvent_{false, false};
  unaEvent openCloseEvent_{false, false};
  unaEvent inputDataEvent_{false, false};
  unaInProcessGate deviceGate_;
  // How long open and close wait for the device gate: deviceGateTimeout; a test may shorten it.
  uint32_t deviceGateWait_ = deviceGateTimeout;
  unaObjectList headers_{true};
  std::atomic<uint32_t> numInQueue_{0};
  std::atomic<bool> closing_{false};
  std::atomic<uint32_t> waitTimeout_{0};

private:
  // Sizes the chunks and stream limits of one side for its format and the wanted chunk rate; under
  // the thread gate.
  void sizeFor(bool isSrc, const WAVEFORMATEX& format);
  // sizeFor for a chunk of a number of frames of the device's own rate.
  void sizeForFrames(bool isSrc, const WAVEFORMATEX& format, uint32_t frames);
  // The chunk's own-side facts and the stream limit of one side, once its chunk is known.
  void storeSizing(bool isSrc, bool ownSide, uint32_t chunk, uint32_t least);
  // Re-sizes both sides after a change of the wanted chunk rate; false when the gate is busy.
  bool resize();
  // The sizing is for the wanted chunk (rate or frames) now / from now on.
  bool sizedAsWanted() const;
  void markSized();

  // Snapshot of the device's own format for the worker (the records themselves are replaced under
  // the thread gate, which the worker never takes).
  void updateOwnFormatFacts();

  std::atomic<uintptr_t> handle_{0};
  std::atomic<uint64_t> inBytes_{0}, outBytes_{0}, skippedBytes_{0}, inOverloadBytes_{0}, outOverloadBytes_{0};
  std::atomic<uint32_t> chunkSize_{0};
  std::atomic<uint32_t> chunkLeastSize_{0};
  std::atomic<uint32_t> chunksPerSecond_{defChunksPerSecond};
  std::atomic<uint32_t> wantedChunksPerSecond_{defChunksPerSecond};
  std::atomic<uint32_t> sizedForChunksPerSecond_{defChunksPerSecond};
  std::atomic<uint32_t> wantedChunkFrames_{0};
  std::atomic<uint32_t> sizedForChunkFrames_{0};
  std::atomic<uint32_t> chunkUs_{1000000 / defChunksPerSecond};
  std::atomic<MMRESULT> failure_{MMSYSERR_NOERROR};
  std::atomic<bool> failureUnreported_{false};
  std::atomic<uint32_t> inOverNum_{0}, outOverNum_{0}, inStreamLimit_{0}, outStreamLimit_{0};
  std::atomic<bool> calcVolume_{false};
  bool savedCalcVolume_ = false;
  std::atomic<uint32_t> minVolumeLevel_{0};
  std::mutex volumeSettingsLock_;  // setCalcVolume / setMinVolumeLevel pairs
  std::atomic<uint32_t> volume_[256] = {};
  std::atomic<int32_t> armSeq_{0};
  std::atomic<int32_t> doneSeq_{0};

  // Formats: replaced under the thread gate; the worker reads only the snapshot below.
  unaWaveFormatPtr srcFormat_, dstFormat_;
  mutable std::mutex formatTextLock_;
  std::string srcFormatText_, dstFormatText_;
  std::atomic<uint32_t> ownTag_{0}, ownChannels_{0}, ownBits_{0};

  // Streams: users hold streamsLock_ shared while they touch a stream, assignStream holds it
  // exclusively while it replaces one, so a stream is never destroyed under its user.
  struct streamSlot {
    unaAbstractStream* stream = nullptr;
    std::unique_ptr<unaAbstractStream> owner;  // set when the device owns the stream
    bool isMemory = false;
  };
  mutable std::shared_mutex streamsLock_;
  streamSlot in_, out_;
  void setPoolSize(streamSlot& slot, uint32_t size);

  // Set by every open, cleared when afterExecute has reset the service device.
  std::atomic<bool> needsReset_{false};

  unaSilenceGate gate_;
};
