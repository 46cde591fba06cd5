// A processing chain: processors run one after another over each channel of interleaved PCM blocks.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "unaDspProcessor.h"

class unaDspChain {
public:
  unaDspChain() = default;
  unaDspChain(const unaDspChain&) = delete;
  unaDspChain& operator=(const unaDspChain&) = delete;

  // Appends a processor of a kind (unadspk_*); none for an unknown kind. The chain owns it.
  unaDspProcessor* addProcessor(int32_t kind);
  unaDspProcessor* processor(uint32_t index) const;
  uint32_t processorCount() const { return uint32_t(processors_.size()); }

  // Sample format of the blocks to come: one processing path per channel. Bits 8 (unsigned), 16, 24
  // and 32 (signed) are understood; false (and nothing is processed) for other widths or no channels.
  bool setFormat(uint32_t samplesPerSec, uint32_t bitsPerSample, uint32_t channels);

  // Runs every channel of an interleaved block through the processors (whole frames only).
  void process(const void* data, uint32_t len);

  // Output block of a channel: the last processor's; none without processors or format.
  const unaDspOutput* output(uint32_t channel) const;

  uint32_t channels() const { return channels_; }

private:
  void deinterleave(const uint8_t* data, uint32_t frames);

  std::vector<std::unique_ptr<unaDspProcessor>> processors_;
  uint32_t samplesPerSec_ = 0;
  uint32_t bitsPerSample_ = 0;
  uint32_t channels_ = 0;
  std::vector<std::vector<float>> input_;  // per channel, grown to the longest block seen
};
