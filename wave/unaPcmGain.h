// Gain of PCM blocks in place: the playback device's own volume when the service has none.
#pragma once

#include <cstdint>

// Unity gain in the fixed-point scale of scalePcm: samples stay exactly as they are.
constexpr uint32_t unaPcmUnityGain = 65536;

// The gain of a volume in percent (0..100, larger is taken as 100).
uint32_t pcmGainOfPercent(uint32_t percent);

// Multiplies every sample of a block of len bytes by gain / 65536. bits: 8 (unsigned), 16, 24 (packed)
// or 32 (signed integer); other sizes are left alone. Unity gain leaves the block untouched; a gain
// above unity saturates. Allocates nothing.
void scalePcm(void* data, uint32_t len, uint32_t bits, uint32_t gain);
