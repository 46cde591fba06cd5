// alsaCaptureStream: the recording side of the ALSA backend.
//
// Recording runs between start and stop/reset. Whatever ALSA delivers is copied into the queued
// buffers in order; a buffer is finished when it is full. While no buffer is queued the sound is read
// and dropped, so ALSA's buffer never fills up with stale sound (no overrun, no growing delay).
#pragma once

#include "alsaWaveStream.h"

class alsaCaptureStream final : public alsaWaveStream {
public:
  explicit alsaCaptureStream(std::shared_ptr<alsaErrorDetails> details);

  MMRESULT start();
  // Stops recording; the buffer being filled is finished with what it holds, the others stay queued.
  MMRESULT stop();

protected:
  void ioLoop() override;
  MMRESULT admitLocked(WAVEHDR* pwh) override;
  void onQueuedLocked(WAVEHDR* pwh) override { pwh->dwBytesRecorded = 0; }
  void onPositionResetLocked() override;
  uint64_t positionFramesLocked() override;

private:
  void deliverLocked(const char* data, snd_pcm_uframes_t frames);
  void stopPcm(bool& running);

  bool wantRunning_ = false;  // guarded by mutex_
  uint64_t framesRead_ = 0;   // guarded by mutex_
};
