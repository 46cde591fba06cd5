#include "alsaPlaybackStream.h"

#include <algorithm>
#include <cstring>

namespace {
// While a start waits for the sound to be taken, the thread looks this often per period, for this
// many periods at most (the writer's start hold lasts four chunks at most).
constexpr uint32_t kStartLooksPerPeriod = 4, kStartLookPeriods = 4;
}  // namespace

alsaPlaybackStream::alsaPlaybackStream(std::shared_ptr<alsaErrorDetails> details)
    : alsaWaveStream(SND_PCM_STREAM_PLAYBACK, std::move(details)) {}

MMRESULT alsaPlaybackStream::pause() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    paused_ = true;
  }
  wake();
  return MMSYSERR_NOERROR;
}

MMRESULT alsaPlaybackStream::restart() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (failed_) return failCode_;
    paused_ = false;
  }
  wake();
  return MMSYSERR_NOERROR;
}

void alsaPlaybackStream::onQueuedLocked(WAVEHDR* pwh) {
  if (!cursor_) {
    cursor_ = pwh;
    cursorOffset_ = 0;
  }
}

void alsaPlaybackStream::onQueueClearedLocked() {
  cursor_ = nullptr;
  cursorOffset_ = 0;
}

void alsaPlaybackStream::onPositionResetLocked() {
  // Everything copied so far is dropped by the thread; the position counts from there.
  positionBase_ = copied_;
}

uint64_t alsaPlaybackStream::positionFramesLocked() {
  // The thread learns the position only when it wakes, which is once per buffer; in between, a
  // running device has gone on playing at its rate. The estimate never passes what was copied.
  // Until what plays the PCM has taken half a period since it started, nothing is counted: ALSA runs
  // from the first frame written, but a sound server behind it (the pulse plugin) takes the sound
  // on its next cycle, up to a chunk later, and reports a few frames meanwhile. A position carried
  // forward from the start would hide that wait, and the chunks queued during it would stay on top
  // for the whole run (the device's start hold cuts them when the position really moves).
  uint64_t frames = playing_ && !taking_ ? runFrom_ : played_;
  if (playing_ && taking_ && !paused_) {
    const auto since = std::chrono::duration_cast<std::chrono::microseconds>(clock::now() - playedStamp_).count();
    frames =
        std::min<uint64_t>(played_ + uint64_t(std::max<int64_t>(since, 0)) * settings_.format.rate / 1000000, copied_);
  }
  reported_ = std::max(reported_, frames);  // a position never goes back
  return reported_ > positionBase_ ? reported_ - positionBase_ : 0;
}

void alsaPlaybackStream::copyLocked(snd_pcm_uframes_t room) {
  const uint32_t fb = settings_.format.frameBytes;
  while (cursor_) {
    const uint32_t usable = usableBytes(cursor_);
    const snd_pcm_uframes_t left = (usable - cursorOffset_) / fb;
    const snd_pcm_uframes_t take = std::min(left, room);
    if (take > 0) {
      std::memcpy(scratch_.data() + size_t(pending_) * fb, cursor_->lpData + cursorOffset_, size_t(take) * fb);
      cursorOffset_ += uint32_t(take * fb);
      pending_ += take;
      copied_ += take;
      room -= take;
    }
    if (cursorOffset_ < usable) break;  // ALSA is full; the rest of this buffer waits
    cursor_->reserved = copied_;        // its last frame leaves ALSA when played_ reaches this
    cursor_ = cursor_->lpNext;
    cursorOffset_ = 0;
  }
}

void alsaPlaybackStream::completeLocked() {
  while (head_ && head_ != cursor_ && head_->reserved <= played_) finishLocked(popHeadLocked());
}

void alsaPlaybackStream::dropPcm() {
  snd_pcm_drop(pcm_.get());
  snd_pcm_prepare(pcm_.get());
  written_ += pending_;
  pending_ = 0;
  pauseApplied_ = false;
}

void alsaPlaybackStream::applyPause(bool paused) {
  snd_pcm_t* pcm = pcm_.get();
  const snd_pcm_state_t state = snd_pcm_state(pcm);
  if (paused && state == SND_PCM_STATE_RUNNING) {
    // Without hardware pause the sound in ALSA is cut off; its buffers count as played.
    if (!pcm_.canPause() || snd_pcm_pause(pcm, 1) < 0) {
      snd_pcm_drop(pcm);
      snd_pcm_prepare(pcm);
    }
  } else if (!paused && state == SND_PCM_STATE_PAUSED) {
    if (snd_pcm_pause(pcm, 0) < 0) {
      snd_pcm_drop(pcm);
      snd_pcm_prepare(pcm);
    }
  }
  pauseApplied_ = paused;
}

void alsaPlaybackStream::onXrun(int alsaError, const char* what) {
  bool soundWaiting = pending_ > 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    soundWaiting = soundWaiting || cursor_ != nullptr;
  }
  if (!recoverOrFail(alsaError, what, soundWaiting) || soundWaiting) return;
  std::lock_guard<std::mutex> lock(mutex_);
  xrunUnheard_ = true;
  xrunAt_ = clock::now();
}

void alsaPlaybackStream::noteFlowAfterXrunLocked() {
  if (!xrunUnheard_) return;
  xrunUnheard_ = false;
  // The chunk that came late usually follows within one; a writer that stopped and starts again much
  // later counts its own dry spell (and a stream that simply ends has none).
  const auto window = std::chrono::milliseconds(std::max(4 * framesToMs(pcm_.periodFrames()), 100));
  if (clock::now() - xrunAt_ <= window) ++stats_.xruns;
}

void alsaPlaybackStream::ioLoop() {
  const uint32_t fb = settings_.format.frameBytes;
  for (;;) {
    bool drop = false, paused = false, failed = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (quit_) return;
      failed = failed_;
      drop = dropRequested_;
      dropRequested_ = false;
      paused = paused_;
    }
    if (failed) {
      waitIo(false, 500);
      continue;
    }
    snd_pcm_t* pcm = pcm_.get();
    if (drop) dropPcm();
    if (paused != pauseApplied_) applyPause(paused);

    const snd_pcm_state_t state = snd_pcm_state(pcm);
    if (state == SND_PCM_STATE_XRUN || state == SND_PCM_STATE_SUSPENDED) {
      onXrun(state == SND_PCM_STATE_XRUN ? -EPIPE : -ESTRPIPE, "playback");
      continue;
    }
    if (paused) {
      waitIo(false, 200);
      continue;
    }

    const snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm);
    if (avail < 0) {
      onXrun(int(avail), "playback");
      continue;
    }
    snd_pcm_sframes_t delay = 0;
    if (state == SND_PCM_STATE_RUNNING && snd_pcm_delay(pcm, &delay) < 0) delay = 0;
    delay = std::clamp<snd_pcm_sframes_t>(delay, 0, snd_pcm_sframes_t(written_));
    const uint64_t playedNow = written_ - uint64_t(delay);

    bool moreToCopy = false, waitingForPlay = false, startWaiting = false;
    uint64_t nextEnd = 0, played = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      const bool running = state == SND_PCM_STATE_RUNNING;
      if (running && !playing_) {
        runFrom_ = played_;
        taking_ = false;
        startLooks_ = 0;
      }
      if (playedNow > played_) played_ = playedNow;
      playedStamp_ = clock::now();
      playing_ = running;
      if (running && played_ >= runFrom_ + std::max<snd_pcm_uframes_t>(pcm_.periodFrames() / 2, 1)) taking_ = true;
      // The closer looks last as long as the writer's start hold at most (four periods): a server
      // that takes nothing for longer (a suspended sink) is waited for at the usual pace.
      startWaiting = running && !taking_ && startLooks_ < kStartLooksPerPeriod * kStartLookPeriods;
      if (startWaiting) ++startLooks_;
      const snd_pcm_uframes_t room = std::min<snd_pcm_uframes_t>(snd_pcm_uframes_t(avail), scratchFrames_);
      const uint64_t copiedBefore = copied_;
      if (room > pending_) copyLocked(room - pending_);
      if (copied_ > copiedBefore) noteFlowAfterXrunLocked();
      completeLocked();
      moreToCopy = cursor_ != nullptr;
      waitingForPlay = head_ != nullptr && head_ != cursor_;
      // Every queued buffer is in ALSA: wake when the oldest has played, so that each comes back
      // as it plays. Waiting for the last one instead handed them back all at once whenever the
      // writer's queue was full (it queues no more until one comes back, so nothing else wakes the
      // thread): the writer refilled only once ALSA had played everything, the service ran short
      // at each turn, and the input piled up meanwhile. With buffers queued once per chunk this
      // wakes at most once per chunk, and often coincides with the wake of the next buffer.
      nextEnd = waitingForPlay ? head_->reserved : 0;
      played = played_;
      stats_.frames = written_;
    }

    if (pending_ > 0) {
      const snd_pcm_sframes_t w = snd_pcm_writei(pcm, scratch_.data(), pending_);
      if (w > 0) {
        written_ += uint64_t(w);
        pending_ -= snd_pcm_uframes_t(w);
        if (pending_ > 0) std::memmove(scratch_.data(), scratch_.data() + size_t(w) * fb, size_t(pending_) * fb);
      } else if (w < 0 && w != -EAGAIN) {
        recoverOrFail(int(w), "snd_pcm_writei", true);
        continue;
      }
    }

    if (written_ > played && failIfDisconnected("playback: the device is gone")) continue;
    {
      // A buffer queued since the look above is copied at once; one queued during the wait below
      // wakes the thread only when it has nothing else to wait for (the PCM's room wakes it anyway).
      std::lock_guard<std::mutex> lock(mutex_);
      moreToCopy = cursor_ != nullptr;
      waitingForBuffer_ = pending_ == 0 && !moreToCopy;
    }
    if (pending_ > 0 || moreToCopy)
      waitIo(true, pcmTimeoutMs());
    else if (waitingForPlay && startWaiting)
      // Until the sound is taken, look a few times per period: the writer's start hold ends on it.
      waitIo(false, std::max(framesToMs(pcm_.periodFrames()) / int(kStartLooksPerPeriod), 1));
    else if (waitingForPlay)
      waitIo(false, std::clamp(framesToMs(nextEnd > played ? nextEnd - played : 0) + 1, 1, pcmTimeoutMs()));
    else
      waitIo(false, 200);
  }
}
