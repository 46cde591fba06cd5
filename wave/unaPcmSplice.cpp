/*
 * Shortens or lengthens a PCM block by joining two of its positions with a crossfade. A caller
 * first looks for a quiet position k, then passes it with the same fade to the cut or the repeat.
 * Both build the output as head, crossfade and tail, and check their bounds before the first
 * write, so a refused call leaves out untouched.
 */
#include "unaPcmSplice.h"

#include <cstring>
#include <limits>

#include "unaPcmSample.h"

bool unaPcmLayout::valid() const { return pcmSampleBitsSupported(bits) && channels >= 1 && channels <= 256; }

namespace {

uint64_t magnitude(const uint8_t* block, uint32_t frame, uint32_t count, const unaPcmLayout& layout) {
  const uint32_t bytes = layout.bits / 8;
  const uint8_t* p = block + uint64_t(frame) * layout.frameBytes();
  uint64_t sum = 0;
  for (uint64_t i = 0; i < uint64_t(count) * layout.channels; ++i) {
    const int64_t s = readPcmSample(p + i * bytes, layout.bits);
    // Negated in 64 bits, since the lowest 32-bit sample has no positive counterpart in its own
    // width.
    sum += uint64_t(s < 0 ? -s : s);
  }
  return sum;
}

// out[0, fade) = a[i] * (1 - w) + b[i] * w, w rising from 1/(fade+1) to fade/(fade+1): the first
// sample leans on a, the last on b, so both joints stay within the signal's own steps.
void crossfade(const uint8_t* a, const uint8_t* b, uint8_t* out, uint32_t fade, const unaPcmLayout& layout) {
  const uint32_t bytes = layout.bits / 8;
  for (uint32_t f = 0; f < fade; ++f) {
    const int64_t wb = int64_t(f) + 1, wa = int64_t(fade) - f, total = int64_t(fade) + 1;
    for (uint32_t c = 0; c < layout.channels; ++c) {
      const uint64_t at = (uint64_t(f) * layout.channels + c) * bytes;
      // wa + wb equals total, so two equal samples mix to exactly that value.
      const int64_t mixed = (readPcmSample(a + at, layout.bits) * wa + readPcmSample(b + at, layout.bits) * wb) / total;
      writePcmSample(out + at, layout.bits, mixed);
    }
  }
}

}  // namespace

uint32_t quietestSpliceFrame(const uint8_t* block, uint32_t frames, const unaPcmLayout& layout, uint32_t from,
                             uint32_t to, uint32_t fade, int64_t distance) {
  if (!block || !layout.valid() || fade == 0) return from;
  uint32_t best = from;
  uint64_t bestSum = std::numeric_limits<uint64_t>::max();
  // Candidates half a fade apart: close enough to find a gap between syllables or notes.
  const uint32_t step = fade / 2 ? fade / 2 : 1;
  // A 64-bit k steps past a large end without wrapping. The end itself may be skipped: 0 to 300
  // with a fade of 240 tries 0, 120 and 240.
  for (uint64_t k = from; k <= to; k += step) {
    const int64_t other = int64_t(k) + distance;
    if (other < 0 || k + fade > frames || uint64_t(other) + fade > frames) continue;
    const uint64_t sum = magnitude(block, uint32_t(k), fade, layout) + magnitude(block, uint32_t(other), fade, layout);
    // Strictly less, so among equal sums, as in silence, the earliest candidate wins.
    if (sum < bestSum) {
      bestSum = sum;
      best = uint32_t(k);
    }
  }
  return best;
}

uint32_t spliceCut(const uint8_t* in, uint32_t inFrames, uint8_t* out, uint32_t outFrames, const unaPcmLayout& layout,
                   uint32_t k, uint32_t cut, uint32_t fade) {
  // The sum is tested first: it proves cut <= inFrames, so the subtraction after it cannot wrap.
  if (!in || !out || !layout.valid() || uint64_t(k) + cut + fade > inFrames || inFrames - cut > outFrames) return 0;
  const uint32_t fb = layout.frameBytes();
  std::memcpy(out, in, size_t(k) * fb);
  crossfade(in + size_t(k) * fb, in + size_t(k + cut) * fb, out + size_t(k) * fb, fade, layout);
  // With 1000 frames in, k 300, cut 200 and fade 50, the tail is 450: 300 + 50 + 450 = 800.
  const uint32_t tail = inFrames - (k + cut + fade);
  std::memcpy(out + size_t(k + fade) * fb, in + size_t(k + cut + fade) * fb, size_t(tail) * fb);
  return inFrames - cut;
}

uint32_t spliceRepeat(const uint8_t* in, uint32_t inFrames, uint8_t* out, uint32_t outFrames,
                      const unaPcmLayout& layout, uint32_t k, uint32_t repeat, uint32_t fade) {
  if (!in || !out || !layout.valid() || repeat > k || uint64_t(k) + fade > inFrames ||
      uint64_t(inFrames) + repeat > outFrames)
    return 0;
  const uint32_t fb = layout.frameBytes();
  std::memcpy(out, in, size_t(k) * fb);
  crossfade(in + size_t(k) * fb, in + size_t(k - repeat) * fb, out + size_t(k) * fb, fade, layout);
  // The tail resumes behind k, which replays the stretch. With the same numbers and a repeat of
  // 200 it is 850, and 1200 frames come out.
  const uint32_t tail = inFrames - (k - repeat + fade);
  std::memcpy(out + size_t(k + fade) * fb, in + size_t(k - repeat + fade) * fb, size_t(tail) * fb);
  return inFrames + repeat;
}
