// Time marks: readings of a monotonic counter, used to measure time-outs and durations.
#pragma once

#include <cstdint>

// The current reading of the monotonic high-resolution counter (nanosecond ticks).
uint64_t readTimeMark();

// Milliseconds elapsed since a mark, with the top bit of the result always clear.
// A mark from the future counts as 0 ms elapsed.
uint64_t msSinceMark64(uint64_t mark);

// Milliseconds elapsed since a mark, truncated to 32 bits.
uint32_t msSinceMark32(uint64_t mark);

// Ticks per second of the counter behind readTimeMark.
uint64_t timeMarkFrequency();
