/*
 * Adds up the dropout counters of two components across their reopens and reports a changed total.
 * A one-second timer drives look() while sound runs, and setRunning() calls it at each real start
 * and stop as well, so what was counted up to a stop is in the total.
 */
#include "dropoutTally.h"

#include "audioLog.h"
#include "micFormPorts.h"

namespace tonvell {

DropoutTally::DropoutTally(PipeComponentPort& capture, PipeComponentPort& playback, std::function<void()> changed,
                           QObject* parent)
    : QObject(parent), capture_(capture), playback_(playback), changed_(std::move(changed)) {
  timer_.setInterval(1000);
  timer_.setTimerType(Qt::CoarseTimer);
  connect(&timer_, &QTimer::timeout, this, &DropoutTally::look);
}

void DropoutTally::setRunning(bool running, bool breakCounts) {
  if (running == timer_.isActive()) return;
  // After a stop with breakCounts false the baselines move up to the present counts before look(),
  // which then adds nothing for the pause.
  if (running && !breakCounts_) {
    captured_.skipTo(capture_.dropoutCount());
    played_.skipTo(playback_.dropoutCount());
  }
  look();
  if (running) {
    timer_.start();
  } else {
    timer_.stop();
    breakCounts_ = breakCounts;
  }
}

void DropoutTally::look() {
  const uint64_t captured = captured_.sum(capture_.dropoutCount());
  const uint64_t played = played_.sum(playback_.dropoutCount());
  if (captured + played == total_) return;
  total_ = captured + played;
  qCInfo(lcAudio, "dropouts since start: %llu (capture %llu, playback %llu)", static_cast<unsigned long long>(total_),
         static_cast<unsigned long long>(captured), static_cast<unsigned long long>(played));
  if (changed_) changed_();
}

}  // namespace tonvell
