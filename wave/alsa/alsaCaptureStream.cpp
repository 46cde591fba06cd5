/*
 * Moves recorded sound from an ALSA PCM into the queued wave buffers. Starting and stopping make
 * no PCM calls: they change flags under mutex_ and wake the loop, which alone drives the PCM. Each
 * pass copies the flags, applies a pending drop or start, waits, then reads at most one scratch
 * buffer. The generation count ties a read to the run it began in, so sound read across a stop
 * never lands in a buffer.
 */
#include "alsaCaptureStream.h"

#include <algorithm>
#include <cstring>

alsaCaptureStream::alsaCaptureStream(std::shared_ptr<alsaErrorDetails> details)
    : alsaWaveStream(SND_PCM_STREAM_CAPTURE, std::move(details)) {}

MMRESULT alsaCaptureStream::start() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (failed_) return failCode_;
    wantRunning_ = true;
  }
  wake();
  return MMSYSERR_NOERROR;
}

MMRESULT alsaCaptureStream::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    wantRunning_ = false;
    // Latched apart from wantRunning_: if a start follows before the loop looks again,
    // wantRunning_ is already true and the drop would otherwise be missed.
    dropRequested_ = true;
    ++generation_;
    if (head_ && head_->dwBytesRecorded > 0) finishLocked(popHeadLocked());
  }
  wake();
  return MMSYSERR_NOERROR;
}

MMRESULT alsaCaptureStream::admitLocked(WAVEHDR* pwh) {
  // A buffer that cannot hold one frame would never fill.
  return usableBytes(pwh) == 0 ? MMSYSERR_INVALPARAM : MMSYSERR_NOERROR;
}

void alsaCaptureStream::onPositionResetLocked() {
  wantRunning_ = false;
  // framesRead_ keeps counting across resets; only the base it is measured from moves.
  positionBase_ = framesRead_;
}

uint64_t alsaCaptureStream::positionFramesLocked() { return framesRead_ - positionBase_; }

void alsaCaptureStream::deliverLocked(const char* data, snd_pcm_uframes_t frames) {
  const uint32_t fb = settings_.format.frameBytes;
  size_t left = size_t(frames) * fb;
  while (left > 0) {
    WAVEHDR* h = head_;
    if (!h) {
      stats_.droppedFrames += left / fb;
      return;
    }
    // Never zero, or the loop would spin: admitLocked refuses buffers without a whole frame, and
    // full ones are popped at once. With 1920 bytes to deliver and 1000 usable, this buffer takes
    // 1000 and the next 920.
    const uint32_t room = usableBytes(h) - h->dwBytesRecorded;
    const uint32_t take = uint32_t(std::min<size_t>(room, left));
    std::memcpy(h->lpData + h->dwBytesRecorded, data, take);
    h->dwBytesRecorded += take;
    data += take;
    left -= take;
    if (h->dwBytesRecorded == usableBytes(h)) finishLocked(popHeadLocked());
  }
}

void alsaCaptureStream::stopPcm(bool& running) {
  snd_pcm_drop(pcm_.get());
  snd_pcm_prepare(pcm_.get());
  running = false;
}

void alsaCaptureStream::ioLoop() {
  bool running = false;
  for (;;) {
    bool drop = false, wantRun = false, failed = false;
    uint64_t generation = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (quit_) return;
      failed = failed_;
      drop = dropRequested_;
      dropRequested_ = false;
      wantRun = wantRunning_;
      generation = generation_;
    }
    if (failed) {
      waitIo(false, 500);
      continue;
    }
    snd_pcm_t* pcm = pcm_.get();
    if (drop || (!wantRun && running)) stopPcm(running);
    if (!wantRun) {
      waitIo(false, 200);
      continue;
    }
    if (!running) {
      const int err = snd_pcm_start(pcm);
      if (err < 0) {
        if (recoverOrFail(err, "snd_pcm_start", false)) {
          const int again = snd_pcm_start(pcm);
          if (again < 0) fail(again, "snd_pcm_start");
        }
        if (!pcm_.isOpen()) continue;
      }
      running = true;
    }

    waitIo(true, pcmTimeoutMs());
    const snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm);
    if (avail < 0) {
      // Recovery may leave the PCM not running; clearing the flag then makes the next pass start
      // it again.
      if (recoverOrFail(int(avail), "capture", true)) running = snd_pcm_state(pcm) == SND_PCM_STATE_RUNNING;
      continue;
    }
    if (avail == 0) {
      failIfDisconnected("capture: the device is gone");
      continue;
    }
    const snd_pcm_uframes_t want = std::min<snd_pcm_uframes_t>(snd_pcm_uframes_t(avail), scratchFrames_);
    const snd_pcm_sframes_t got = snd_pcm_readi(pcm, scratch_.data(), want);
    if (got == -EAGAIN || got == 0) continue;
    if (got < 0) {
      if (recoverOrFail(int(got), "snd_pcm_readi", true)) running = snd_pcm_state(pcm) == SND_PCM_STATE_RUNNING;
      continue;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    framesRead_ += uint64_t(got);
    stats_.frames += uint64_t(got);
    // The mutex was free during the wait and read, so a stop may have come in between.
    if (generation == generation_)
      deliverLocked(scratch_.data(), snd_pcm_uframes_t(got));
    else
      stats_.droppedFrames += uint64_t(got);  // recorded before a stop or reset
  }
}
