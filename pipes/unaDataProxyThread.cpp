#include "unaDataProxyThread.h"
#include "unaHeapBlocks.h"
#include "unavclInOutPipe.h"

#include <cstring>

unaDataProxyThread::unaDataProxyThread(unavclInOutPipe* pipe)
    : unaThread(false, THREAD_PRIORITY_TIME_CRITICAL), pipe_(pipe) {
  setThreadName("tonvell-proxy");
}

unaDataProxyThread::~unaDataProxyThread() {
  destroying_.store(true);
  stop();
  for (auto& slot : slots_) freeBlock(slot.data);
}

uint32_t unaDataProxyThread::pending() const {
  uint32_t head = head_.load(std::memory_order_acquire);
  uint32_t tail = tail_.load(std::memory_order_acquire);
  return (head + slotCount - tail) % slotCount;
}

uint32_t unaDataProxyThread::enqueue(const void* data, uint32_t len, unavclInOutPipe* provider) {
  if (destroying_.load() || len == 0 || data == nullptr) return 0;
  if (status() != unats_running) {
    // Entries of an earlier run are discarded. Done here, while no thread reads the ring, rather
    // than in the new thread, where it would race with the writes that follow the start.
    if (status() == unats_stopped) {
      head_.store(0, std::memory_order_relaxed);
      tail_.store(0, std::memory_order_release);
    }
    start(unaThread::autoStartTimeout);
  }
  const uint32_t next = nextIndex(head_.load(std::memory_order_relaxed));
  if (next == tail_.load(std::memory_order_acquire)) return 0;  // full: the slot at tail may still be in use
  proxySlot& slot = slots_[next];
  slot.len = len;
  slot.provider = provider;
  if (slot.capacity < len) {
    resizeBlock(slot.data, len);
    slot.capacity = len;
  }
  std::memcpy(slot.data, data, len);
  head_.store(next, std::memory_order_release);
  dataEvent_.setState(true);
  return len;
}

int32_t unaDataProxyThread::execute(int32_t) {
  const bool dumpInput = pipe_->dumpInputOn();
  while (!shouldStop()) {
    try {
      if (head_.load(std::memory_order_acquire) == tail_.load(std::memory_order_relaxed)) {
        if (!dataEvent_.waitFor(waitStepMs)) continue;
      }
      while (!shouldStop()) {
        uint32_t tail = tail_.load(std::memory_order_relaxed);
        if (tail == head_.load(std::memory_order_acquire)) break;
        tail = nextIndex(tail);
        tail_.store(tail, std::memory_order_release);
        proxySlot& slot = slots_[tail];
        pipe_->doWrite(slot.data, slot.len, slot.provider);
        if (dumpInput) pipe_->appendInputDump(slot.data, slot.len);
      }
    } catch (...) {
      // a failing write must not end the thread
    }
  }
  return 0;
}
