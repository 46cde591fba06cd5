// alsaPlaybackStream: the playing side of the ALSA backend.
//
// Queued buffers are copied into ALSA as far as its (small) buffer has room, so ALSA never holds more
// than its own buffer of sound beyond what the caller queued. A buffer is finished when its last frame
// has left ALSA - written and then played out, judged by snd_pcm_delay - not when it was copied.
// When the queue runs dry a card drains and stops, and the next buffer starts it again; over a sound
// server's plugin the server runs dry (an xrun from the plugin) and the next buffer goes on.
#pragma once

#include "alsaWaveStream.h"

class alsaPlaybackStream final : public alsaWaveStream {
public:
  explicit alsaPlaybackStream(std::shared_ptr<alsaErrorDetails> details);

  MMRESULT pause();
  MMRESULT restart();

protected:
  void ioLoop() override;
  void onQueuedLocked(WAVEHDR* pwh) override;
  void onQueueClearedLocked() override;
  void onPositionResetLocked() override;
  uint64_t positionFramesLocked() override;

private:
  // Copies queued sound into scratch_ behind what is pending there, at most up to room frames.
  void copyLocked(snd_pcm_uframes_t room);
  // Finishes the buffers whose last frame has been played.
  void completeLocked();
  // An xrun (or suspend): recovers, and counts it (stats_.xruns) when it is a gap the listener hears:
  // sound was waiting for room, or sound follows within a few periods (noteFlowAfterXrunLocked). An
  // xrun after the queue ran dry and before its next buffer is how a sound server behind the plugin
  // shows that it ran dry because a chunk came late; the writer's queue never looked empty.
  void onXrun(int alsaError, const char* what);
  void noteFlowAfterXrunLocked();
  void applyPause(bool paused);
  void dropPcm();

  // Guarded by mutex_.
  WAVEHDR* cursor_ = nullptr;        // first queued buffer not yet copied completely
  uint32_t cursorOffset_ = 0;        // bytes of it already copied
  uint64_t copied_ = 0;              // frames taken from buffers so far (= written_ + pending_)
  uint64_t played_ = 0;              // frames that have left ALSA
  uint64_t reported_ = 0;            // the highest position reported
  clock::time_point playedStamp_{};  // when played_ was learnt
  bool playing_ = false;             // ALSA was running then
  uint64_t runFrom_ = 0;             // played_ when ALSA last started running
  bool taking_ = false;              // since then, what plays it has taken half a period
  uint32_t startLooks_ = 0;          // quarter-period looks while waiting for that
  bool paused_ = false;
  bool xrunUnheard_ = false;  // an xrun with nothing waiting, not counted yet (see onXrun)
  clock::time_point xrunAt_{};

  // The thread's.
  uint64_t written_ = 0;           // frames that left scratch_ (written to ALSA or dropped)
  snd_pcm_uframes_t pending_ = 0;  // frames in scratch_ not yet written
  bool pauseApplied_ = false;
};
