// Decouples writes into a pipe from the writer's thread: a ring of 40 reusable slots, filled by one
// writing thread and emptied by this thread, without a lock between the two.
#pragma once

#include "unaEvent.h"
#include "unaThread.h"

#include <atomic>
#include <cstdint>

class unavclInOutPipe;

class unaDataProxyThread : public unaThread {
public:
  static constexpr uint32_t slotCount = 40;
  static constexpr uint32_t waitStepMs = 50;

  explicit unaDataProxyThread(unavclInOutPipe* pipe);
  ~unaDataProxyThread() override;

  // Copies the buffer into the next free slot and wakes the thread; starts the thread when it is
  // not running. Returns len, or 0 when the ring is full (the buffer is dropped) or len is 0.
  // One writing thread at a time.
  uint32_t enqueue(const void* data, uint32_t len, unavclInOutPipe* provider);

  // Buffers waiting in the ring.
  uint32_t pending() const;

protected:
  int32_t execute(int32_t slot) override;

private:
  struct proxySlot {
    uint32_t len = 0;
    unavclInOutPipe* provider = nullptr;
    uint8_t* data = nullptr;  // grows in 512-byte steps, never shrinks
    uint32_t capacity = 0;
  };

  static uint32_t nextIndex(uint32_t index) { return index + 1 == slotCount ? 0 : index + 1; }

  proxySlot slots_[slotCount];
  // head: slot last filled (written by enqueue only); tail: slot last taken (written by the thread
  // only). Release stores publish a slot, acquire loads see it complete.
  std::atomic<uint32_t> head_{0};
  std::atomic<uint32_t> tail_{0};
  unavclInOutPipe* pipe_;
  std::atomic<bool> destroying_{false};
  unaEvent dataEvent_{false, false};
};
