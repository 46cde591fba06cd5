// pipewireSampleRing: the hand-off of sound between a stream's real-time thread and the loop thread,
// without a lock: one writer, one reader, memory made once at open.
//
// Positions are byte counts since the ring was made (64 bits: they never wrap in a stream's life),
// so that they double as the stream's positions: a playback buffer's end, what the graph has taken.
// The writer publishes its position after the bytes (release), the reader its own after it has
// copied them out; each reads the other's with acquire. Neither ever waits.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>

class pipewireSampleRing {
public:
  // Room for at least `bytes` (rounded up to a power of two). Only before the ring is in use.
  void allocate(uint32_t bytes) {
    uint64_t size = 1024;
    while (size < bytes) size <<= 1;
    data_ = std::make_unique<char[]>(size);
    mask_ = size - 1;
    write_.store(0);
    read_.store(0);
  }
  uint32_t capacity() const { return uint32_t(mask_ + 1); }

  uint64_t writePosition() const { return write_.load(std::memory_order_acquire); }
  uint64_t readPosition() const { return read_.load(std::memory_order_acquire); }
  uint32_t readable() const { return uint32_t(writePosition() - readPosition()); }
  uint32_t writable() const { return capacity() - readable(); }

  // Writer: copies `bytes` in (at most writable()); null data writes silence.
  void write(const char* data, uint32_t bytes) {
    const uint64_t at = write_.load(std::memory_order_relaxed);
    copy(at, bytes, [&](uint64_t offset, char* ring, uint32_t n) {
      if (data)
        std::memcpy(ring, data + offset, n);
      else
        std::memset(ring, 0, n);
    });
    write_.store(at + bytes, std::memory_order_release);
  }

  // Reader: copies `bytes` out (at most readable()); a null target drops them.
  void read(char* to, uint32_t bytes) {
    const uint64_t at = read_.load(std::memory_order_relaxed);
    if (to) copy(at, bytes, [&](uint64_t offset, const char* ring, uint32_t n) { std::memcpy(to + offset, ring, n); });
    read_.store(at + bytes, std::memory_order_release);
  }

  // Reader: goes on from `position`, a position the writer has published and the reader not passed.
  void skipTo(uint64_t position) { read_.store(std::max(position, read_.load()), std::memory_order_release); }

private:
  // Calls part(offset into the caller's bytes, ring memory, length) for the one or two pieces of
  // `bytes` bytes starting at stream position `at`.
  template <class Part>
  void copy(uint64_t at, uint32_t bytes, Part part) {
    const uint64_t start = at & mask_;
    const uint32_t first = uint32_t(std::min<uint64_t>(bytes, mask_ + 1 - start));
    part(0, data_.get() + start, first);
    if (first < bytes) part(first, data_.get(), bytes - first);
  }

  std::unique_ptr<char[]> data_;
  uint64_t mask_ = 0;
  std::atomic<uint64_t> write_{0};
  std::atomic<uint64_t> read_{0};
};
