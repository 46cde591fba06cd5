/*
 * Keeps one output block per channel and lets the derived class's run() fill it; setFormat must
 * come first, since process ignores channels that have no block yet.
 */
#include "unaDspProcessor.h"

void unaDspProcessor::setFormat(uint32_t samplesPerSec, uint32_t channels) {
  samplingRate_ = float(samplesPerSec);
  outputs_.clear();
  outputs_.resize(channels);
}

bool unaDspProcessor::setParamFloat(uint32_t id, float value) {
  if (id != unadspp_samplingRate || !(value > 0)) return false;
  samplingRate_ = value;
  return true;
}

void unaDspProcessor::process(uint32_t channel, const float* input, uint32_t frames) {
  if (channel >= outputs_.size()) return;
  unaDspOutput& out = outputs_[channel];
  // Grows only when a longer block than ever before arrives; steady blocks reuse the storage.
  if (out.samples.size() < frames) out.samples.resize(frames);
  run(channel, input, frames, out.samples.data());
  // The vector may be longer than the block: 480 frames, then 100, leave size 480 but length 100.
  out.length = frames;
}

const unaDspOutput* unaDspProcessor::output(uint32_t channel) const {
  return channel < outputs_.size() ? &outputs_[channel] : nullptr;
}
