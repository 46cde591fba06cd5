// pulsePlaybackStream: the playing side of the sound-server backend.
//
// Queued buffers are written to the server as far as it asks for sound (its target length is what
// the engine keeps queued), on the caller's thread when there is room and on the loop thread when the
// server asks for more. A buffer is finished when its last frame has been played: the position played
// is what was written less what the server reports still waiting (carried forward between its timing
// reports), and one time event on the loop fires when the oldest buffer's end is due. A pause corks
// the stream; a device the server suspends simply makes no progress - the buffers wait, nothing
// fails.
//
// PipeWire plays a stream only in whole pieces of its graph's cycle: the last few ms of a sound wait
// for more sound, even after a trigger, and the last buffer would never finish. When all is written,
// the stream was triggered and still nothing plays, silence is written after the sound to make the
// piece whole; the position does not count that silence.
#pragma once

#include <atomic>

#include "pulseRateFollower.h"
#include "pulseWaveStream.h"

class pulsePlaybackStream final : public pulseWaveStream {
public:
  pulsePlaybackStream(pulseConnection& connection, std::shared_ptr<pulseWaveErrors> errors);

  MMRESULT pause();
  MMRESULT restart();

  // The stream's own volume on the server: low word left, high word right, 0xFFFF unity.
  MMRESULT setVolume(uint32_t volume);
  MMRESULT getVolume(uint32_t* volume);

  // Underflows at the server with sound still to write, or with more sound queued after it (any
  // thread, without the loop's lock: the playback worker asks before every buffer).
  uint64_t underflowCount() const { return underflows_.load(); }
  // The base's counters, and the rate the server plays the stream at now (the stream's own where it
  // does not follow its level: see pulseRateFollower).
  pulseWaveStreamStats stats();

protected:
  int connectLocked(const char* device) override;
  pa_buffer_attr bufferAttrFor(uint32_t chunkBytes) const override;
  void onQueuedLocked(WAVEHDR* pwh) override;
  void onResetLocked() override;
  void onStoppedLocked() override;
  uint64_t positionFramesLocked() override;

private:
  static void writeCallback(pa_stream* s, size_t nbytes, void* userdata);
  static void underflowCallback(pa_stream* s, void* userdata);
  static void finishTimerCallback(pa_mainloop_api* api, pa_time_event* e, const struct timeval* tv, void* userdata);
  // Writes queued sound up to what the server asks for.
  void writeLocked();
  // Bytes played so far (never less than before, never more than written).
  uint64_t playedLocked();
  // Finishes the buffers whose last byte has been played.
  void completeLocked();
  // Sets the time event for the oldest buffer's end (or stops it when there is nothing to wait for).
  void armFinishLocked();
  void disarmFinishLocked();
  // Asks the server for a fresh timing report (the answer comes on the loop).
  void requestTimingLocked();
  // True when sound written has not played though the device is not suspended (the caller knows
  // that the stream does not move).
  bool tailHeldLocked();
  // Writes silence after the held end (the silence is not our position).
  void padTailLocked();
  // Bytes of written silence played so far since the last reset.
  uint64_t paddingPlayedLocked(uint64_t played) const;
  void applyVolumeLocked();
  // Feeds the follower the level at the server while the stream plays, and passes its rate on.
  void followLevelLocked();

  WAVEHDR* cursor_ = nullptr;      // first queued buffer not yet written completely
  uint32_t cursorOffset_ = 0;      // bytes of it already written
  uint64_t queuedEnd_ = 0;         // stream position after the last queued byte
  uint64_t written_ = 0;           // stream position after the last byte written to the server
  uint64_t played_ = 0;            // stream position played (as last judged)
  uint64_t positionBase_ = 0;      // played_ at the last reset
  uint64_t padsBehind_ = 0;        // silence written before the last pad, since the last reset
  uint64_t padStart_ = 0;          // stream position of the last pad of silence
  uint64_t padBytes_ = 0;          // its length
  uint64_t positionReported_ = 0;  // the position never goes back between resets
  uint64_t paddedSinceMoved_ = 0;  // silence written since the stream last moved
  bool paused_ = false;
  pa_time_event* finishTimer_ = nullptr;
  uint64_t playedAtLastTimer_ = 0;
  uint64_t writtenAtLastTimer_ = 0;
  unsigned stalledTimers_ = 0;  // timer runs in a row without progress: the next one comes later
  uint32_t volume_ = 0xFFFFFFFF;
  std::atomic<uint64_t> underflows_{0};
  bool ranDryEmpty_ = false;   // the server ran dry with nothing of ours left (loop lock)
  bool followsLevel_ = false;  // short chunks: the stream's rate follows its level at the server
  pulseRateFollower follower_;
};
