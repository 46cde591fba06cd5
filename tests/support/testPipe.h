// A pipe over an in-memory "device" that records what is written to it, can block writes and fail
// its open: for the tests of the pipe base.
#pragma once

#include "unavclInOutPipe.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

class testPipe : public unavclInOutPipe {
public:
  explicit testPipe(unaComponent* owner = nullptr) : unavclInOutPipe(owner) {}
  // Called here, while this class's members and overrides still exist; by the time the base
  // destructor runs they are gone.
  ~testPipe() override { destroyBegin(); }

  int32_t doWrite(const void* data, uint32_t len, unavclInOutPipe*) override {
    if (blockWrites) {
      std::unique_lock lock(m);
      // Counted under m, which is given up only by the wait. Whoever sees the count through
      // waitWriteEntered therefore knows that the writer is already waiting, and unblock cannot
      // slip in before it.
      ++writesEntered;
      cv.notify_all();
      cv.wait(lock, [this] { return !blockWrites; });
    }
    // Tested after the wait, so a write held back while the pipe was closed takes nothing and
    // returns 0.
    if (!open_.load()) return 0;
    std::lock_guard guard(m);
    auto* bytes = static_cast<const uint8_t*>(data);
    written.insert(written.end(), bytes, bytes + len);
    ++writes;
    return int32_t(len);
  }
  uint32_t read(void*, uint32_t) override { return 0; }
  uint32_t getDataAvailable(uint32_t) override { return 0; }
  bool isActive() const override { return open_.load(); }
  bool enter(uint32_t) override { return true; }
  void leave() override {}
  uint32_t getFormatExchangeData(std::vector<uint8_t>& data) override {
    data = format;
    return uint32_t(data.size());
  }
  bool applyFormat(const void* data, uint32_t len, unavclInOutPipe* provider, bool restore) override {
    ++formatsApplied;
    return unavclInOutPipe::applyFormat(data, len, provider, restore);
  }

  void produce(std::vector<uint8_t> bytes) { onNewData(bytes.data(), uint32_t(bytes.size()), this); }
  void unblock() {
    std::lock_guard guard(m);
    blockWrites = false;
    cv.notify_all();
  }
  // Only writes that were blocked are counted, and the count never falls, so after the first such
  // write this returns at once.
  void waitWriteEntered() {
    std::unique_lock lock(m);
    cv.wait(lock, [this] { return writesEntered > 0; });
  }
  // Returns a copy made under the lock, so a test can examine it while other threads go on
  // writing.
  std::vector<uint8_t> writtenBytes() {
    std::lock_guard guard(m);
    return written;
  }

  std::atomic<int> opens{0}, closes{0}, formatsApplied{0};
  bool failOpen = false;
  std::vector<uint8_t> format;
  std::function<void(testPipe*)> duringOpen;
  bool blockWrites = false;  // guarded by m once threads run

protected:
  bool doOpen() override {
    unavclInOutPipe::doOpen();
    ++opens;
    // Runs before open_ is set, so on a first open the callback still sees the pipe as inactive,
    // and it can set failOpen to decide the result.
    if (duringOpen) duringOpen(this);
    open_.store(!failOpen);
    return !failOpen;
  }
  void doClose() override {
    ++closes;
    // Cleared before the base closes, so a write arriving during the base's close is already
    // refused.
    open_.store(false);
    unavclInOutPipe::doClose();
  }

private:
  std::atomic<bool> open_{false};
  std::mutex m;
  std::condition_variable cv;
  int writesEntered = 0;
  int writes = 0;
  std::vector<uint8_t> written;
};
