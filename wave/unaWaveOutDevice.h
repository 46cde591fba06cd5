// The playback device: cuts its input stream into chunks, fills buffers with them and keeps a short
// queue at the wave service: it starts once two chunks are waiting and queues at most four.
#pragma once

#include <atomic>

#include <vector>

#include "unaPlaybackCatchUp.h"
#include "unaWaveDevice.h"

class unaWaveOutDevice : public unaWaveDevice {
public:
  static constexpr uint32_t preFill = 2;
  static constexpr uint32_t queueCeiling = 4;

  unaWaveOutDevice(int32_t deviceId = WAVE_MAPPER, bool mapped = false, bool direct = false, uint32_t overNum = 0,
                   unaWaveService& service = defaultWaveService());
  ~unaWaveOutDevice() override;

  MMRESULT doOpen(uint32_t flags) override;
  MMRESULT doClose(uint32_t timeout) override;
  MMRESULT afterOpen() override;
  void beforeExecute() override;
  void afterExecute() override;
  MMRESULT prepareHeader(unaMsAcmDeviceHeader* header) override;
  MMRESULT unprepareHeader(unaMsAcmDeviceHeader* header) override;
  MMRESULT addHeader(unaMsAcmDeviceHeader* header) override;
  uint64_t getPosition() override;
  // "<code> (<service text>)" when the service has a text, else "<code>: <text>.".
  std::string getErrorText(MMRESULT code) override;
  // Discards queued input, leaving at most one chunk, while the worker runs.
  bool flush() override;
  bool deviceFormatIsSrc() override { return true; }
  bool onHeaderDone(unaMsAcmDeviceHeader* header, bool fromDevice) override;

  // ---- statistics (any thread; every open starts them afresh) ----
  // Refill attempts that found nothing queued and too little input.
  uint64_t underrunCount() const { return underruns_.load(); }
  // Catch-ups: times a backlog above the target was cut, and the bytes dropped.
  uint64_t catchUpCount() const { return catchUps_.load(); }
  uint64_t catchUpBytes() const { return catchUpBytes_.load(); }
  // Starts that dropped input: after a dry spell, more input waiting than the pre-fill (the target);
  // or sound that piled up while the service took its time to start playing. Counted among the
  // catch-ups as well.
  uint64_t startTrimCount() const { return startTrims_.load(); }
  // Stretches: times a few ms were repeated because the delay fell below the target, and the bytes.
  uint64_t stretchCount() const { return stretches_.load(); }
  uint64_t stretchBytes() const { return stretchBytes_.load(); }
  // Times the service's own buffer ran dry while buffers were queued with it (as far as the service
  // can tell); each is followed by the catch-up's close watch, as after a dry spell of the queue.
  uint64_t serviceUnderflowCount() const { return serviceUnderflows_.load(); }
  // Dropouts: the gaps a listener hears on the playback side, each counted once - the queue ran dry,
  // or the service's own buffer did. One gap is often seen both ways (the server runs dry, then our
  // queue once the late sound is due), a little apart: what comes within ten chunks (at least
  // 400 ms) of the last one seen is that same gap. Catch-ups are not among them.
  uint64_t dropoutCount() const { return dropouts_.load(); }
  // The current delay from capture to loudspeaker, in ms: the input waiting in the stream, the queued
  // buffers and the service's own delay (bytes handed to the service minus its position). 0 closed.
  uint32_t delayMs();
  // The delay the catch-up holds: where the start settled (the pre-fill plus the service's own delay
  // while it plays; a chunk plus the service's margin where that is less than a chunk), learnt over
  // the first second of playing (half a second for such a service); 0 until known.
  uint32_t targetMs() const;
  // The catch-up rule's settings (see unaPlaybackCatchUp); change them while closed.
  unaPlaybackCatchUp& catchUp() { return catchUp_; }

  // ---- monitor volume ----
  // 0..100 (larger is taken as 100). Set through the service's stream volume where it has one, else
  // the samples are scaled on their way to the service; 100 leaves them unchanged, bit for bit.
  // Applies at once, and to every later open.
  void setVolumePercent(uint32_t percent);
  uint32_t volumePercent() const { return volumePercent_.load(); }
  // Whether the service itself applies the volume (known once the device is open).
  bool serviceVolume() const { return serviceVolume_.load(); }

  const WAVEOUTCAPSW& caps() const { return caps_; }

  // A buffer has been queued (its block and the bytes taken from the input stream) / has come back
  // played (its block and length). Called in the worker thread.
  unaDeviceDataEvent onFeedChunk;
  unaDeviceDataEvent onFeedDone;

protected:
  unaEvent& nextWait(uint32_t& timeoutMs) override;
  void waited(bool woke) override;
  MMRESULT serviceFailure() override { return service_.waveOutGetFailure(handle()); }

private:
  HWAVEOUT handle() const { return reinterpret_cast<HWAVEOUT>(handleValue()); }
  // Fills and queues one buffer when the queue rules allow; false when nothing was queued.
  bool queueOne();
  // Before the first buffer of a start after a dry spell: drops the oldest input beyond the
  // pre-fill (the target once known), so that the run goes on at the delay it started with; avail
  // is what is left.
  void trimStart(uint32_t& avail, uint32_t chunk);
  // The delay a start is cut to: the pre-fill, or the target once it is known.
  uint64_t startDelayBytes(uint32_t chunk) const;
  // After the first start has handed the service its pre-fill: true while nothing more is to be
  // queued because the service has not begun to play yet (bounded by startHoldMs).
  bool holdingStart(uint32_t queued, uint32_t avail, uint32_t chunk);
  // The longest a start is held (the catch-up's setting).
  uint32_t startHoldMs() const;
  // The hold has ended with the service playing: plans the cut of what piled up meanwhile.
  void planStartCut(uint32_t avail, uint32_t chunk);
  // Fills a buffer of at most chunk bytes from the input, cutting or repeating a stretch when the
  // catch-up says so; bytes filled.
  uint32_t fill(uint8_t* block, uint32_t chunk, uint32_t avail, uint32_t queued);
  // Bytes from capture to loudspeaker: inputBytes plus what the service has not played yet.
  uint64_t delayBytes(uint32_t inputBytes);
  // A new underflow inside the service: the catch-up watches the delay closely for a while.
  void noteServiceUnderflows();
  // A gap seen from our queue or from the service: counted unless it is the one counted just before.
  void noteDropout();
  // Takes one sample of the delay while the target is being learnt.
  void learnTarget(uint64_t delay);
  // The least the delay may run at: the chunk, what the service needs beyond it, and the headroom
  // that underflows have added.
  uint64_t floorBytes(uint32_t chunk);
  // Whether the service needs less than a whole chunk beyond the chunk (see floorBytes).
  bool tightService(uint32_t chunk);
  // A tight service's flow started again (it ran dry, or our queue did): the target is learnt
  // afresh; raise: the service ran dry by itself, and the floor goes a little higher.
  void relearn(uint32_t chunk, bool raise);
  // Hands the volume to the service; false when it has no stream volume.
  bool applyServiceVolume(uint32_t percent);

  WAVEOUTCAPSW caps_{};
  std::atomic<uint64_t> underruns_{0}, serviceUnderflows_{0}, dropouts_{0};
  std::atomic<uint64_t> catchUps_{0}, catchUpBytes_{0}, stretches_{0}, stretchBytes_{0}, startTrims_{0};
  // Bytes handed to the service since open (the position counts against it), and the format facts
  // that turn bytes into frames and ms.
  std::atomic<uint64_t> serviceBytes_{0};
  std::atomic<uint32_t> blockAlign_{0}, bytesPerSecond_{0};
  std::atomic<uint32_t> volumePercent_{100};
  std::atomic<uint32_t> targetBytes_{0};
  unaPlaybackCatchUp catchUp_;
  // The worker's (set by afterOpen before it starts).
  std::vector<uint8_t> scratch_;
  uint64_t lowestDelay_ = 0;
  uint32_t targetSamples_ = 0;
  uint32_t headroomBytes_ = 0;    // added to the floor by the underflows of a tight service
  bool playing_ = false;          // queued since the last pre-fill, not run dry since
  bool ranDry_ = false;           // the queue ran dry: the next start trims its input
  uint64_t lastDropoutAt_ = 0;    // time mark of the last dropout counted; 0 none
  bool draining_ = false;         // no input came while buffers were out: wait for them instead
  bool waitingForInput_ = false;  // the last wait was for input
  bool firstBack_ = false;        // a buffer has come back played since the open
  bool startHeld_ = false;        // the first start waits for the service to play (see holdingStart)
  uint64_t startHeldSince_ = 0;   // time mark of the hold's first look; 0 before it
  uint32_t startHeldAt_ = 0;      // the service's position then
  uint32_t startHeldInput_ = 0;   // the input waiting then, which is never cut
  uint32_t startCutBytes_ = 0;    // to be cut from the next buffer, with a crossfade
  std::atomic<bool> serviceVolume_{false};
};
