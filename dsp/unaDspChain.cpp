/*
 * Splits interleaved PCM into one float block per channel and passes each through the processors
 * in the order they were added, each reading the samples its predecessor produced. A usable format
 * must be set first; until then, or with no processors, blocks are ignored. The result stays in
 * the last processor, where output() fetches it.
 */
#include "unaDspChain.h"

#include <cstring>

#include "unaDspLevelDetector.h"
#include "unaDspNoiseLevelDetector.h"

unaDspProcessor* unaDspChain::addProcessor(int32_t kind) {
  std::unique_ptr<unaDspProcessor> p;
  switch (kind) {
    case unadspk_levelDetector:
      p = std::make_unique<unaDspLevelDetector>();
      break;
    case unadspk_noiseLevelDetector:
      p = std::make_unique<unaDspNoiseLevelDetector>();
      break;
    default:
      return nullptr;
  }
  // A processor added before setFormat() gets its format when that runs; one added later gets it
  // here.
  if (channels_) p->setFormat(samplesPerSec_, channels_);
  processors_.push_back(std::move(p));
  return processors_.back().get();
}

unaDspProcessor* unaDspChain::processor(uint32_t index) const {
  return index < processors_.size() ? processors_[index].get() : nullptr;
}

bool unaDspChain::setFormat(uint32_t samplesPerSec, uint32_t bitsPerSample, uint32_t channels) {
  const bool known = bitsPerSample == 8 || bitsPerSample == 16 || bitsPerSample == 24 || bitsPerSample == 32;
  samplesPerSec_ = samplesPerSec;
  bitsPerSample_ = known ? bitsPerSample : 0;
  // Zero channels marks the format as unusable, so process() returns before it could divide by a
  // zero frame size.
  channels_ = known ? channels : 0;
  input_.assign(channels_, {});
  for (auto& p : processors_) p->setFormat(samplesPerSec_, channels_);
  return known && channels > 0;
}

void unaDspChain::deinterleave(const uint8_t* data, uint32_t frames) {
  const uint32_t bytes = bitsPerSample_ / 8;
  for (uint32_t c = 0; c < channels_; ++c) {
    std::vector<float>& in = input_[c];
    // Grows but never shrinks, so entries past frames may be left over from a longer block.
    if (in.size() < frames) in.resize(frames);
    // In 16-bit stereo, channel 1 starts at byte 2 and advances 4 bytes per frame.
    const uint8_t* p = data + size_t(c) * bytes;
    const size_t step = size_t(channels_) * bytes;
    for (uint32_t i = 0; i < frames; ++i, p += step) {
      float v;
      switch (bytes) {
        case 1:
          v = (float(*p) - 128.0f) / 128.0f;
          break;
        case 2: {
          int16_t s;
          std::memcpy(&s, p, 2);
          v = float(s) / 32768.0f;
          break;
        }
        case 3: {
          // The three bytes fill the top of the word so that the shift back extends the sign: FF
          // FF FF becomes FFFFFF00, then -1.
          int32_t s = int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
          v = float(s) / 8388608.0f;
          break;
        }
        default: {
          int32_t s;
          std::memcpy(&s, p, 4);
          v = float(s) / 2147483648.0f;
          break;
        }
      }
      in[i] = v;
    }
  }
}

void unaDspChain::process(const void* data, uint32_t len) {
  if (!data || channels_ == 0 || processors_.empty()) return;
  const uint32_t frames = len / (channels_ * (bitsPerSample_ / 8));
  deinterleave(static_cast<const uint8_t*>(data), frames);
  for (uint32_t c = 0; c < channels_; ++c) {
    const float* in = input_[c].data();
    for (auto& p : processors_) {
      p->process(c, in, frames);
      in = p->output(c)->samples.data();
    }
  }
}

const unaDspOutput* unaDspChain::output(uint32_t channel) const {
  return processors_.empty() ? nullptr : processors_.back()->output(channel);
}
