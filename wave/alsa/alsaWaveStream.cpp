#include "alsaWaveStream.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "unaEvent.h"
#include "unaThread.h"

namespace {
// Opening a PCM reads and may update ALSA's global configuration; keep opens one at a time.
std::mutex& openMutex() {
  static std::mutex m;
  return m;
}
}  // namespace

alsaWaveStream::alsaWaveStream(snd_pcm_stream_t direction, std::shared_ptr<alsaErrorDetails> details)
    : direction_(direction), details_(std::move(details)) {}

alsaWaveStream::~alsaWaveStream() {
  // Only reached when nothing uses the stream any more; a thread left to itself by a forced close
  // holds a reference, so the last one to go may be the thread itself.
  if (thread_.joinable()) thread_.detach();
  // Closed here rather than in close(), because a thread left behind by a forced close may still
  // poll it.
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

MMRESULT alsaWaveStream::open(const alsaWaveStreamSettings& settings) {
  settings_ = settings;
  setQueueFormat(settings.format.frameBytes, settings.format.rate, settings.event);
  wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wakeFd_ < 0) {
    details_->note(MMSYSERR_NOMEM, "eventfd", -errno);
    return MMSYSERR_NOMEM;
  }
  try {
    thread_ = std::thread(&alsaWaveStream::threadMain, this, shared_from_this());
  } catch (...) {
    details_->note(MMSYSERR_NOMEM, "cannot start the stream thread", 0);
    return MMSYSERR_NOMEM;
  }

  std::unique_lock<std::mutex> lock(mutex_);
  const bool inTime =
      stateChanged_.wait_for(lock, std::chrono::milliseconds(settings_.openTimeoutMs), [this] { return opened_; });
  if (!inTime) {
    // The open hangs (a sound server that does not answer): leave the thread to finish by itself;
    // it sees quit_ and closes whatever it got.
    quit_ = true;
    closed_ = true;
    forgetEventsLocked();
    lock.unlock();
    wake();
    thread_.detach();
    char what[96];
    std::snprintf(what, sizeof what, "%s: no answer within %u ms", settings_.names.name[0], settings_.openTimeoutMs);
    details_->note(MMSYSERR_NOTENABLED, what, 0);
    return MMSYSERR_NOTENABLED;
  }
  if (openResult_ != MMSYSERR_NOERROR) {
    closed_ = true;
    forgetEventsLocked();
    lock.unlock();
    finishThread(true);
    return openResult_;
  }
  return MMSYSERR_NOERROR;
}

void alsaWaveStream::threadMain(std::shared_ptr<alsaWaveStream> self) {
  // On the audio path beside the engine's time-critical workers, with the same treatment. Threads
  // ALSA's plugins start while opening (the pulse plugin's main loop) inherit the priority.
  unaSetCurrentThreadName(direction_ == SND_PCM_STREAM_CAPTURE ? "alsa-capture" : "alsa-playback");
  unaSetThreadPriority(0, THREAD_PRIORITY_TIME_CRITICAL);
  const char* what = "snd_pcm_open";
  const char* name = settings_.names.name[0];
  const int err = openPcm(&what, &name);
  MMRESULT result = MMSYSERR_NOERROR;
  if (err < 0) {
    result = alsaOpenErrorToResult(err);
    char text[96];
    std::snprintf(text, sizeof text, "%s %s", name, what);
    details_->note(result, text, err);
  }
  bool run = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    openResult_ = result;
    opened_ = true;
    // quit_ is read under the lock that sets opened_: either open() sees the result in time, or it
    // has set quit_ and the loop does not start.
    run = result == MMSYSERR_NOERROR && !quit_;
    stats_.periodFrames = uint32_t(pcm_.periodFrames());
    stats_.bufferFrames = uint32_t(pcm_.bufferFrames());
  }
  stateChanged_.notify_all();
  if (run) ioLoop();
  pcm_.close();
  {
    // Set after the PCM is closed, so a close() that sees it knows the device has been released.
    std::lock_guard<std::mutex> lock(mutex_);
    exited_ = true;
  }
  stateChanged_.notify_all();
}

// Tries the names in order until one opens and accepts the settings. If none does, the last
// attempt's error is returned, with name and what describing that attempt; an empty list gives
// -ENODEV.
int alsaWaveStream::openPcm(const char** what, const char** name) {
  int err = -ENODEV;
  for (unsigned i = 0; i < settings_.names.count; ++i) {
    *name = settings_.names.name[i];
    *what = "snd_pcm_open";
    {
      std::lock_guard<std::mutex> lock(openMutex());
      err = pcm_.open(*name, direction_);
    }
    if (err < 0) continue;
    err = pcm_.configure(settings_.format, settings_.timing, settings_.direct, what);
    if (err >= 0) break;
    pcm_.close();
  }
  if (err < 0) return err;
  scratchFrames_ = pcm_.bufferFrames();
  try {
    scratch_.assign(size_t(scratchFrames_) * settings_.format.frameBytes, 0);
    const int n = snd_pcm_poll_descriptors_count(pcm_.get());
    pollFds_.assign(size_t(1 + std::max(n, 0)), pollfd{});
  } catch (...) {
    pcm_.close();
    *what = "buffers";
    return -ENOMEM;
  }
  return 0;
}

void alsaWaveStream::finishThread(bool joinInTime) {
  std::unique_lock<std::mutex> lock(mutex_);
  // std::thread::join has no time-out, so the wait is for exited_ instead; once that is set only a
  // notify and the return remain, and join is short.
  const bool inTime = joinInTime && stateChanged_.wait_for(lock, std::chrono::milliseconds(settings_.closeTimeoutMs),
                                                           [this] { return exited_; });
  lock.unlock();
  if (!thread_.joinable()) return;
  if (inTime)
    thread_.join();
  else
    thread_.detach();  // stuck in ALSA: it finishes alone and touches nothing of the caller's
}

void alsaWaveStream::onResetLocked() {
  dropRequested_ = true;
  ++generation_;
  onPositionResetLocked();
}

alsaWaveStreamStats alsaWaveStream::stats() {
  std::lock_guard<std::mutex> lock(mutex_);
  alsaWaveStreamStats stats = stats_;
  stats.buffersDone = buffersDone_;
  return stats;
}

void alsaWaveStream::failLocked(int alsaError, const char* what) {
  if (failed_) return;
  MMRESULT code = alsaRunErrorToResult(alsaError);
  if (code == MMSYSERR_NOERROR) code = MMSYSERR_ERROR;
  stats_.failure = code;
  char text[96];
  std::snprintf(text, sizeof text, "%s %s", settings_.names.name[0], what);
  details_->note(code, text, alsaError);
  failQueueLocked(code);
}

void alsaWaveStream::fail(int alsaError, const char* what) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    failLocked(alsaError, what);
  }
  // Let go of the device (or the server connection) at once; the handle stays until close.
  pcm_.close();
}

void alsaWaveStream::wake() {
  const uint64_t one = 1;
  if (wakeFd_ >= 0) (void)!::write(wakeFd_, &one, sizeof one);
}

bool alsaWaveStream::waitIo(bool withPcm, int timeoutMs) {
  nfds_t n = 1;
  pollFds_[0] = pollfd{wakeFd_, POLLIN, 0};
  if (withPcm && pcm_.isOpen()) {
    const int c = snd_pcm_poll_descriptors(pcm_.get(), &pollFds_[1], unsigned(pollFds_.size() - 1));
    if (c > 0) n += nfds_t(c);
  }
  const auto t0 = clock::now();
  // poll waits without end on a negative time-out; max turns that into an immediate return.
  const int r = ::poll(pollFds_.data(), n, std::max(timeoutMs, 0));
  // A real-time thread must never spin: should the PCM keep reporting ready without anything to do,
  // give the core away for a moment now and then.
  if (r > 0 && clock::now() - t0 < std::chrono::microseconds(100)) {
    if (++quickWakes_ >= 50) {
      quickWakes_ = 0;
      ::usleep(1000);
    }
  } else {
    quickWakes_ = 0;
  }
  if (r <= 0) return false;
  if (pollFds_[0].revents & POLLIN) {
    // One read sets the counter back to zero, however many wakes added to it; left unread, it
    // would end every later poll at once.
    uint64_t count = 0;
    (void)!::read(wakeFd_, &count, sizeof count);
  }
  if (n == 1) return false;
  unsigned short revents = 0;
  // ALSA has to translate the events, since a plugin's descriptors need not map directly to PCM
  // readiness. A failed translation counts as ready.
  if (snd_pcm_poll_descriptors_revents(pcm_.get(), &pollFds_[1], unsigned(n - 1), &revents) < 0) return true;
  return (revents & (POLLIN | POLLOUT | POLLERR | POLLHUP)) != 0;
}

bool alsaWaveStream::recoverOrFail(int alsaError, const char* what, bool counted) {
  if (alsaError == -EAGAIN || alsaError == -EINTR) return true;
  if (alsaError == -EPIPE || alsaError == -ESTRPIPE) {
    // An xrun, or a device that was suspended: start afresh. snd_pcm_recover is not used for the
    // suspend case because it waits for the resume without a bound.
    int r = alsaError == -EPIPE ? snd_pcm_recover(pcm_.get(), alsaError, 1) : snd_pcm_prepare(pcm_.get());
    if (r >= 0) {
      if (counted) {
        std::lock_guard<std::mutex> lock(mutex_);
        ++stats_.xruns;
      }
      return true;
    }
    alsaError = r;
  }
  // Also closes the PCM, so after false the loop must not use it. If a recovery was tried,
  // alsaError is now that attempt's own error.
  fail(alsaError, what);
  return false;
}

int alsaWaveStream::framesToMs(uint64_t frames) const { return int(frames * 1000 / settings_.format.rate); }

// Periods of 40 ms give 160 ms; periods of 4 ms would give 16, raised to 20.
int alsaWaveStream::pcmTimeoutMs() const { return std::max(20, 4 * framesToMs(pcm_.periodFrames())); }

bool alsaWaveStream::failIfDisconnected(const char* what) {
  // fail() closes the PCM, so a closed one means failed; snd_pcm_state also needs an open handle.
  if (!pcm_.isOpen()) return true;
  if (snd_pcm_state(pcm_.get()) != SND_PCM_STATE_DISCONNECTED) return false;
  fail(-ENODEV, what);
  return true;
}
