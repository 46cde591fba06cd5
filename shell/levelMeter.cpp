/*
 * Turns RMS readings into a level in dBFS, and that level into a bar step and a text, remembering
 * what was last reported so that a caller hears only of changes. textChanged works on the level
 * the latest update stored, so update has to run first.
 */
#include "levelMeter.h"

#include <algorithm>
#include <cmath>

namespace tonvell {

double levelDbfs(uint32_t rms) { return rms == 0 ? kSilenceDbfs : 20.0 * std::log10(double(rms) / 32768.0); }

// Twelve steps over 60 dB make 5 dB a step: -23.5 gives 36.5 / 60 * 12 = 7.3, shown as step 8.
int LevelMeter::stepOf(double dbfs) {
  if (dbfs <= kFloorDbfs) return 0;
  if (dbfs >= 0) return kSteps;
  // Rounded up, so that any sound above the floor shows at least one step.
  return std::clamp(int(std::ceil((dbfs - kFloorDbfs) / -kFloorDbfs * kSteps)), 1, kSteps);
}

std::string LevelMeter::dbfsText(double dbfs) {
  if (dbfs <= -120.0) return "-inf dBFS";
  return std::to_string(std::lround(dbfs)) + " dBFS";
}

bool LevelMeter::update(double dbfs) {
  dbfs_ = dbfs;
  const int step = stepOf(dbfs);
  if (step == step_) return false;
  step_ = step;
  return true;
}

bool LevelMeter::textChanged() {
  std::string text = dbfsText(dbfs_);
  if (text == shownText_) return false;
  shownText_ = std::move(text);
  return true;
}

void LevelMeter::reset() {
  // stepOf has no -1 among its results, so the next update reports a change even for silence.
  step_ = -1;
  dbfs_ = kSilenceDbfs;
  shownText_.clear();
}

}  // namespace tonvell
