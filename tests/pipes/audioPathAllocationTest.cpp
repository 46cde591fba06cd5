// The pipe side of the audio path allocates nothing once it runs: delivery to consumers and the
// data proxy's ring reuse what they have. Counts every operator new of the process.
#include "testPipe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

namespace {
std::atomic<uint64_t> allocations{0};
}

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

class quietPipe final : public unavclInOutPipe {
public:
  ~quietPipe() override { destroyBegin(); }
  int32_t doWrite(const void*, uint32_t len, unavclInOutPipe*) override {
    taken.fetch_add(len);
    return int32_t(len);
  }
  uint32_t read(void*, uint32_t) override { return 0; }
  uint32_t getDataAvailable(uint32_t) override { return 0; }
  bool isActive() const override { return open_; }
  bool enter(uint32_t) override { return true; }
  void leave() override {}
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

TEST(AudioPathAllocation, DeliveryAllocatesNothing) {
  quietPipe provider, consumer;
  provider.setAutoActivate(false);
  provider.setConsumer(&consumer);
  consumer.open();
  uint64_t seen = 0;
  provider.onDataDSP = [](unavclInOutPipe*, void*, uint32_t) {};
  provider.onDataAvailable = [&](unavclInOutPipe*, void*, uint32_t len) { seen += len; };
  std::vector<uint8_t> block(3528, 1);
  const uint64_t before = allocations.load();
  for (int i = 0; i < 1000; ++i) provider.deliver(block.data(), uint32_t(block.size()));
  EXPECT_EQ(allocations.load(), before);
  EXPECT_EQ(consumer.taken.load(), 1000u * 3528);
  EXPECT_EQ(seen, 1000u * 3528);
}

TEST(AudioPathAllocation, ProxyReusesItsSlots) {
  quietPipe pipe;
  pipe.open();
  pipe.setEnableDataProxy(true);
  std::vector<uint8_t> block(3528, 1);
  auto pump = [&](int buffers) {
    for (int i = 0; i < buffers;)
      if (pipe.write(block.data(), uint32_t(block.size())) > 0)
        ++i;
      else
        std::this_thread::yield();
  };
  pump(200);  // every slot has its block now
  while (pipe.dataProxy().pending() > 0) std::this_thread::yield();
  const uint64_t before = allocations.load();
  pump(1000);
  EXPECT_EQ(allocations.load(), before);
}

}  // namespace
