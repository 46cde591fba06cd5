// Level (root mean square) of one channel of an interleaved PCM block.
#pragma once

#include <cstdint>

// RMS of channel `channel` over `frames` frames of interleaved little-endian samples. 16- and 32-bit
// samples are signed; 8-bit samples are unsigned, centred on 128 and measured on the 16-bit scale
// (times 256). In delta mode each sample is replaced by its distance from the previous raw sample.
// 0 for no frames, no channels, a channel out of range, or a sample width other than 8, 16 or 32.
// data must hold frames * channels * bitsPerSample / 8 bytes.
uint32_t channelLevel(const void* data, uint32_t frames, uint32_t bitsPerSample, bool deltaMode, uint32_t channel,
                      uint32_t channels);
