// Helpers shared by the device tests: a recorder of delivered blocks, waiting (formats: testFormats.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "simWaveService.h"
#include "testFormats.h"
#include "testTiming.h"
#include "unaMsAcmClasses.h"

namespace wavetest {

constexpr uint32_t chunk = 3528;  // 40 ms of 22050 Hz, 16 bits, stereo

// Copies of the blocks a device hands out, in the order they came.
class recorder {
public:
  void attach(unaDeviceDataEvent& event) {
    event.set([this](unaMsAcmStreamDevice*, const void* data, uint32_t len) { add(data, len); });
  }
  void add(const void* data, uint32_t len) {
    std::lock_guard<std::mutex> l(lock_);
    const auto* p = static_cast<const uint8_t*>(data);
    blocks_.emplace_back(p, p + len);
  }
  size_t count() const {
    std::lock_guard<std::mutex> l(lock_);
    return blocks_.size();
  }
  std::vector<std::vector<uint8_t>> blocks() const {
    std::lock_guard<std::mutex> l(lock_);
    return blocks_;
  }

private:
  mutable std::mutex lock_;
  std::vector<std::vector<uint8_t>> blocks_;
};

// A capture generator whose every byte tells the 40 ms block it belongs to (block number + 1).
inline simWaveService::generator blockNumbers() {
  return [](uint8_t* p, uint32_t len, uint64_t offset) {
    for (uint32_t i = 0; i < len; ++i) p[i] = uint8_t((offset + i) / chunk + 1);
  };
}

}  // namespace wavetest
