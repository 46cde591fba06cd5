// A consumer pipe that takes every buffer and keeps only the count of its bytes: for tests and
// benchmarks of delivery, where the consumer must cost (and allocate) nothing.
#pragma once

#include "unavclInOutPipe.h"

#include <atomic>

class sinkPipe final : public unavclInOutPipe {
public:
  ~sinkPipe() override { destroyBegin(); }
  int32_t doWrite(const void*, uint32_t len, unavclInOutPipe*) override {
    taken.fetch_add(len, std::memory_order_relaxed);
    return int32_t(len);
  }
  uint32_t read(void*, uint32_t) override { return 0; }
  uint32_t getDataAvailable(uint32_t) override { return 0; }
  bool isActive() const override { return open_; }
  bool enter(uint32_t) override { return true; }
  void leave() override {}
  // Hands a buffer to the consumers as if this pipe had produced it.
  bool deliver(void* data, uint32_t len) { return onNewData(data, len, this); }

  std::atomic<uint64_t> taken{0};

protected:
  bool doOpen() override { return open_ = unavclInOutPipe::doOpen(); }
  void doClose() override {
    open_ = false;
    unavclInOutPipe::doClose();
  }

private:
  std::atomic<bool> open_{false};
};
