/*
 * Reads CLOCK_MONOTONIC as one count of nanoseconds and derives elapsed milliseconds from the
 * difference of two readings, so setting the wall clock does not disturb a measurement.
 */
#include "unaTimeMark.h"

#include <ctime>

namespace {

constexpr uint64_t ticksPerSecond = 1000000000ull;
constexpr uint64_t ticksPerMs = ticksPerSecond / 1000;

uint64_t ticksSince(uint64_t mark) {
  const uint64_t now = readTimeMark();
  return now > mark ? now - mark : 0;
}

}  // namespace

uint64_t readTimeMark() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * ticksPerSecond + static_cast<uint64_t>(ts.tv_nsec);
}

uint64_t msSinceMark64(uint64_t mark) { return (ticksSince(mark) / ticksPerMs) & 0x7FFFFFFFFFFFFFFFull; }

// Starts again from 0 after 2^32 ms, about 49.7 days.
uint32_t msSinceMark32(uint64_t mark) { return static_cast<uint32_t>(ticksSince(mark) / ticksPerMs); }

uint64_t timeMarkFrequency() { return ticksPerSecond; }
