// Splices in a PCM block for the playback catch-up: cutting a stretch out, or playing a stretch
// twice, with a short linear crossfade at the joint so that it does not click, placed where the
// signal is quietest. Pure functions on caller-owned memory: nothing is allocated.
#pragma once

#include <cstdint>

struct unaPcmLayout {
  uint32_t bits = 16;  // 8 (unsigned), 16, 24 (packed) or 32
  uint32_t channels = 2;
  uint32_t frameBytes() const { return bits / 8 * channels; }
  bool valid() const;
};

// The frame in [from, to] (inclusive) where a splice of `fade` frames, joining position k to
// position k + distance (distance may be negative), meets the least signal: the sum of magnitudes
// over both windows is smallest. Every frame of both windows must lie inside the block of `frames`
// frames; from is returned when no candidate fits.
uint32_t quietestSpliceFrame(const uint8_t* block, uint32_t frames, const unaPcmLayout& layout, uint32_t from,
                             uint32_t to, uint32_t fade, int64_t distance);

// Cut: out = in[0, k) + crossfade(in[k, k+fade) -> in[k+cut, k+cut+fade)) + in[k+cut+fade, end), all
// in frames. Needs k + cut + fade <= inFrames and room for inFrames - cut frames in out; out and in
// must not overlap. Returns the frames written (0 when the arguments do not fit).
uint32_t spliceCut(const uint8_t* in, uint32_t inFrames, uint8_t* out, uint32_t outFrames, const unaPcmLayout& layout,
                   uint32_t k, uint32_t cut, uint32_t fade);

// Repeat: out = in[0, k) + crossfade(in[k, k+fade) -> in[k-repeat, k-repeat+fade)) + in[k-repeat+fade, end):
// the `repeat` frames before k are heard twice. Needs repeat <= k, k + fade <= inFrames and room for
// inFrames + repeat frames in out. Returns the frames written (0 when the arguments do not fit).
uint32_t spliceRepeat(const uint8_t* in, uint32_t inFrames, uint8_t* out, uint32_t outFrames,
                      const unaPcmLayout& layout, uint32_t k, uint32_t repeat, uint32_t fade);
