// The pipe side of the audio path allocates nothing once it runs: delivery to consumers and the
// data proxy's ring reuse what they have. Counts every operator new of the process
// (tonvell_test_allocations).
#include "allocationCounter.h"
#include "sinkPipe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

namespace {

TEST(AudioPathAllocation, DeliveryAllocatesNothing) {
  sinkPipe provider, consumer;
  provider.setAutoActivate(false);
  provider.setConsumer(&consumer);
  consumer.open();
  uint64_t seen = 0;
  provider.onDataDSP = [](unavclInOutPipe*, void*, uint32_t) {};
  provider.onDataAvailable = [&](unavclInOutPipe*, void*, uint32_t len) { seen += len; };
  std::vector<uint8_t> block(3528, 1);
  const uint64_t before = heapAllocations();
  for (int i = 0; i < 1000; ++i) provider.deliver(block.data(), uint32_t(block.size()));
  EXPECT_EQ(heapAllocations(), before);
  EXPECT_EQ(consumer.taken.load(), 1000u * 3528);
  EXPECT_EQ(seen, 1000u * 3528);
}

TEST(AudioPathAllocation, ProxyReusesItsSlots) {
  sinkPipe pipe;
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
  const uint64_t before = heapAllocations();
  pump(1000);
  EXPECT_EQ(heapAllocations(), before);
}

}  // namespace
