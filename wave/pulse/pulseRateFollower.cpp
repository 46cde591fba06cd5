#include "pulseRateFollower.h"

#include <algorithm>
#include <cmath>

uint32_t pulseRateFollower::observe(uint64_t nowUs, double levelUs) {
  if (nominal_ == 0) return 0;
  if (!windowOpen_) {
    windowOpen_ = true;
    windowStartUs_ = nowUs;
    windowSum_ = 0;
    windowCount_ = 0;
  }
  windowSum_ += levelUs;
  ++windowCount_;
  if (nowUs - windowStartUs_ < kWindowUs) return 0;
  const uint32_t before = rate_;
  closeWindow(windowSum_ / windowCount_);
  windowOpen_ = false;
  return rate_ != before ? rate_ : 0;
}

void pulseRateFollower::closeWindow(double meanUs) {
  if (settled_ < kSettleWindows) {
    ++settled_;
    return;
  }
  if (settled_ == kSettleWindows) {
    ++settled_;
    referenceUs_ = meanUs;
    return;
  }
  // Below the reference (negative) the sink takes more than comes: play the stream slower.
  const double offSeconds = (meanUs - referenceUs_) / 1e6;
  const double most = kMostPpm / 1e6;
  const double windowSeconds = double(kWindowUs) / 1e6;
  // The integral alone may hold the whole range (the lasting drift); beyond it would only wind up.
  integral_ = std::clamp(integral_ + offSeconds * windowSeconds, -most / kIntegral, most / kIntegral);
  correction_ = std::clamp(kProportional * offSeconds + kIntegral * integral_, -most, most);
  rate_ = uint32_t(std::lround(double(nominal_) * (1 + correction_)));
}

void pulseRateFollower::relearn() {
  windowOpen_ = false;
  settled_ = 0;
}
