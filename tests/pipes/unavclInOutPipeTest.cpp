/*
 * Exercises pipes in isolation: activation, writes direct and through the data proxy, links,
 * format records, dump files and racing threads. Data enters a pipe through write() and leaves it
 * through produce(), which runs the handlers and feeds the linked consumers; the tests compare the
 * byte counters and recorded bytes on both sides. Open, close and format counters on the test pipe
 * show whether a step really ran or was skipped as already done. Proxy writes finish on another
 * thread, so those tests poll for the bytes before comparing them.
 */
#include "rowName.h"
#include "testPipe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

// Gives a braced list a type and keeps it one macro argument: the preprocessor would split a bare
// {9, 2, 3} inside EXPECT_EQ at its commas.
std::vector<uint8_t> bytes(std::initializer_list<uint8_t> list) { return list; }

TEST(PipeActivation, SettingActiveTwiceChangesNothing) {
  testPipe pipe;
  pipe.setActive(true);
  pipe.setActive(true);
  EXPECT_TRUE(pipe.active());
  EXPECT_EQ(pipe.opens, 1);
  pipe.setActive(false);
  pipe.setActive(false);
  EXPECT_FALSE(pipe.active());
  EXPECT_EQ(pipe.closes, 1);
}

TEST(PipeActivation, FailedOpenLeavesItInactive) {
  testPipe pipe;
  pipe.failOpen = true;
  // The failed attempt still counts as an open, and opens == 1 shows that it is not retried.
  EXPECT_FALSE(pipe.open());
  EXPECT_EQ(pipe.opens, 1);
}

TEST(PipeActivation, ChangingItselfFromItsOwnOpenWaitsOutAndChangesNothing) {
  testPipe pipe;
  // Starts as true so that the test also fails if the hook never runs.
  bool inner = true;
  // The outer open cannot finish until this hook returns, so the inner change can end only by its
  // 50 ms bound; an unbounded wait here would hang.
  pipe.duringOpen = [&](testPipe* p) { inner = p->doSetActive(false, 50); };
  EXPECT_TRUE(pipe.open());
  EXPECT_FALSE(inner);  // not yet open while inside its own open
  EXPECT_EQ(pipe.closes, 0);
  EXPECT_TRUE(pipe.active());
}

TEST(PipeActivation, LoadingOnlyRecordsActive) {
  unaComponent form;
  form.beginLoading();
  auto* pipe = unaComponent::createOwned<testPipe>(form);
  // While the form is loading, active() already reads true although nothing was opened;
  // endLoading() then does the one real open.
  pipe->setActive(true);
  EXPECT_TRUE(pipe->active());
  EXPECT_EQ(pipe->opens, 0);
  form.endLoading();
  EXPECT_EQ(pipe->opens, 1);
  EXPECT_TRUE(pipe->active());
}

TEST(PipeActivation, ConsumersFollowOnlyWithAutoActivate) {
  for (bool autoActivate : {true, false}) {
    testPipe provider, consumer;
    provider.setAutoActivate(autoActivate);
    provider.setConsumer(&consumer);
    provider.open();
    EXPECT_EQ(consumer.active(), autoActivate);
    provider.close();
    // Says something only in the autoActivate pass, where the consumer was opened before; in the
    // other pass it was never active.
    EXPECT_FALSE(consumer.active());
  }
}

TEST(PipeActivation, ConsumerIsActivatedEvenWhenProviderOpenFails) {
  testPipe provider, consumer;
  provider.failOpen = true;
  provider.setConsumer(&consumer);
  EXPECT_FALSE(provider.open());
  // Activation of consumers does not depend on the provider's result, so an active consumer is no
  // proof that its provider runs.
  EXPECT_TRUE(consumer.active());
}

// One refused write. The first two rows break one condition each, so neither the null check nor
// the length check can hide behind the other.
struct badWrite {
  const char* name;
  bool nullData;
  uint32_t len;
};

class PipeBadWrite : public ::testing::TestWithParam<badWrite> {};

TEST_P(PipeBadWrite, ReturnsZeroAndCountsNothing) {
  // Both routes must refuse alike: the direct write and the one queued for the proxy thread.
  for (bool proxy : {false, true}) {
    testPipe pipe;
    pipe.setEnableDataProxy(proxy);
    pipe.open();
    uint8_t data[4] = {1, 2, 3, 4};
    EXPECT_EQ(pipe.write(GetParam().nullData ? nullptr : data, GetParam().len), 0);
    EXPECT_EQ(pipe.inBytes(), 0u);
    EXPECT_EQ(pipe.dataProxy().status(), unats_stopped);  // not even woken
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PipeBadWrite,
                         ::testing::Values(badWrite{"nullData", true, 4}, badWrite{"zeroLength", false, 0},
                                           badWrite{"both", true, 0}),
                         rowName);

TEST(PipeWrite, ClosedDeviceAcceptsNothing) {
  testPipe pipe;
  uint8_t data[4] = {};
  EXPECT_EQ(pipe.write(data, 4), 0);
  EXPECT_EQ(pipe.inBytes(), 0u);
  pipe.open();
  EXPECT_EQ(pipe.write(data, 4), 4);
  EXPECT_EQ(pipe.inBytes(), 4u);
}

TEST(PipeProxy, RefusesTheFortiethPendingBuffer) {
  testPipe pipe;
  pipe.open();
  pipe.setEnableDataProxy(true);
  pipe.blockWrites = true;
  uint8_t data[8] = {};
  ASSERT_EQ(pipe.write(data, 8), 8);  // taken by the proxy thread, which then waits in doWrite
  // Without this wait the first buffer could still be pending, and the 39th write of the loop
  // would then be the fortieth pending one and be refused.
  pipe.waitWriteEntered();
  for (int i = 0; i < 39; ++i) ASSERT_EQ(pipe.write(data, 8), 8) << i;
  EXPECT_EQ(pipe.dataProxy().pending(), 39u);
  EXPECT_EQ(pipe.write(data, 8), 0);
  // 1 buffer held in doWrite + 39 pending = 40 accepted, 320 bytes; the refused one is not
  // counted.
  EXPECT_EQ(pipe.inBytes(), 40u * 8);
  pipe.unblock();
  // Polls for up to about 2 s (200 x 10 ms) and leaves as soon as all 320 bytes are there.
  for (int i = 0; i < 200 && pipe.writtenBytes().size() < 40u * 8; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(pipe.writtenBytes().size(), 40u * 8);
}

TEST(PipeProxy, DeliversInOrderOnItsOwnThreadAndStopsAtClose) {
  testPipe pipe;
  pipe.open();
  pipe.setEnableDataProxy(true);
  std::vector<uint8_t> expected;
  for (uint8_t i = 0; i < 30; ++i) {
    // Neighbouring blocks differ in every position (0 1 2, then 1 2 3), so a lost, repeated or
    // swapped block changes the result. A full queue returns 0, and the same block is tried again
    // before the next one, which keeps the order.
    uint8_t block[3] = {i, uint8_t(i + 1), uint8_t(i + 2)};
    expected.insert(expected.end(), block, block + 3);
    while (pipe.write(block, 3) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  for (int i = 0; i < 300 && pipe.writtenBytes().size() < expected.size(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(pipe.writtenBytes(), expected);
  pipe.close();
  // Checked with no polling: close() must not return before the proxy thread has stopped.
  EXPECT_EQ(pipe.dataProxy().status(), unats_stopped);
}

TEST(PipeDelivery, DspChangesWhatConsumersAndEventsSee) {
  testPipe provider, active, inactive;
  provider.setAutoActivate(false);
  provider.addConsumer(&active);
  provider.addConsumer(&inactive);
  active.open();
  std::vector<uint8_t> seen;
  // The DSP handler edits the buffer in place, before consumers and onDataAvailable get it: 1 2 3
  // becomes 9 2 3 for both.
  provider.onDataDSP = [](unavclInOutPipe*, void* data, uint32_t) { static_cast<uint8_t*>(data)[0] = 9; };
  provider.onDataAvailable = [&](unavclInOutPipe* sender, void* data, uint32_t len) {
    EXPECT_EQ(sender, &provider);
    seen.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + len);
  };
  provider.produce(bytes({1, 2, 3}));
  EXPECT_EQ(seen, bytes({9, 2, 3}));
  EXPECT_EQ(active.writtenBytes(), bytes({9, 2, 3}));
  EXPECT_TRUE(inactive.writtenBytes().empty());
  // Counted once per buffer, not once per consumer. Null data is refused below and leaves the
  // count at 3.
  EXPECT_EQ(provider.outBytes(), 3u);
  EXPECT_FALSE(provider.onNewData(nullptr, 3, nullptr));
  EXPECT_EQ(provider.outBytes(), 3u);
}

TEST(PipeLinks, BothSidesAndNoDuplicates) {
  testPipe provider, consumer;
  // Set before linking, because the link itself sends the format record.
  provider.setIsFormatProvider(true);
  provider.format = bytes({1, 0, 0, 0});
  EXPECT_TRUE(provider.addConsumer(&consumer));
  // Adding a linked consumer again reports success but makes no second link on either side.
  EXPECT_TRUE(provider.addConsumer(&consumer));
  EXPECT_EQ(provider.consumerCount(), 1u);
  EXPECT_EQ(consumer.providerCount(), 1u);
  EXPECT_EQ(consumer.getProvider(0), &provider);
  EXPECT_EQ(consumer.formatsApplied, 1);  // not resent for the second add
  EXPECT_FALSE(provider.addConsumer(nullptr));
}

TEST(PipeLinks, ProviderSideLinkingReachesTheProvider) {
  testPipe provider, consumer;
  EXPECT_TRUE(consumer.addProvider(&provider));
  EXPECT_EQ(provider.consumer(), &consumer);
  consumer.removeProvider(&provider);
  EXPECT_EQ(provider.consumerCount(), 0u);
  EXPECT_EQ(consumer.providerCount(), 0u);
}

TEST(PipeLinks, ConsumerPropertyReplacesAndClears) {
  testPipe provider, a, b;
  provider.setConsumer(&a);
  provider.setConsumer(&b);
  EXPECT_EQ(provider.consumerCount(), 1u);
  EXPECT_EQ(provider.consumer(), &b);
  EXPECT_EQ(a.providerCount(), 0u);
  provider.setConsumer(nullptr);
  EXPECT_EQ(provider.consumerCount(), 0u);
  EXPECT_EQ(b.providerCount(), 0u);
}

TEST(PipeLinks, DestroyedConsumerIsUnlinked) {
  testPipe provider;
  provider.setAutoActivate(false);
  {
    // The inner scope destroys the consumer while it is still linked and open; its end must remove
    // the link from the provider's list.
    testPipe consumer;
    provider.setConsumer(&consumer);
    consumer.open();
    provider.produce(bytes({1}));
    EXPECT_EQ(consumer.writtenBytes().size(), 1u);
  }
  EXPECT_EQ(provider.consumerCount(), 0u);
  provider.produce(bytes({2}));  // would touch the destroyed consumer
  EXPECT_EQ(provider.outBytes(), 2u);
}

TEST(PipeLinks, DestroyedProviderIsUnlinked) {
  testPipe consumer;
  {
    testPipe provider;
    provider.setConsumer(&consumer);
  }
  EXPECT_EQ(consumer.providerCount(), 0u);
}

TEST(PipeFormat, SentOnceperRecordAndAgainWhenForced) {
  testPipe provider, consumer;
  provider.setIsFormatProvider(true);
  provider.setAutoActivate(false);
  provider.format = bytes({1, 2, 3, 4});
  provider.setConsumer(&consumer);
  // Linking alone sent the record, to a consumer that is never opened in this test.
  EXPECT_EQ(consumer.formatsApplied, 1);
  provider.open();
  provider.close();
  provider.open();
  EXPECT_EQ(consumer.formatsApplied, 1);  // same checksum
  // One changed byte (4 to 5) gives another checksum, so the next open sends the record again.
  provider.format = bytes({1, 2, 3, 5});
  provider.close();
  provider.open();
  EXPECT_EQ(consumer.formatsApplied, 2);
}

TEST(PipeFormat, NotAProviderSendsNothing) {
  testPipe provider, consumer;
  provider.format = bytes({1, 2, 3, 4});
  provider.setConsumer(&consumer);
  provider.open();
  EXPECT_EQ(consumer.formatsApplied, 0);
}

TEST(PipeFormat, BeforeHandlerCanRefuse) {
  for (bool allow : {true, false}) {
    testPipe pipe, next;
    pipe.setIsFormatProvider(true);
    pipe.setConsumer(&next);
    int after = 0;
    pipe.onFormatChangeBefore = [&](unavclInOutPipe*, unavclInOutPipe*, const void*, uint32_t len, bool& ok) {
      EXPECT_EQ(len, 4u);
      // The handler's answer goes back through this reference; a refusal makes applyFormat return
      // false, skips the After handler and keeps the record from the next pipe.
      ok = allow;
    };
    pipe.onFormatChangeAfter = [&](unavclInOutPipe*, unavclInOutPipe*, const void*, uint32_t) { ++after; };
    const uint8_t record[4] = {7, 7, 7, 7};
    EXPECT_EQ(pipe.applyFormat(record, 4, nullptr, false), allow);
    EXPECT_EQ(after, allow ? 1 : 0);
    EXPECT_EQ(next.formatsApplied, allow ? 1 : 0);  // passed on
  }
}

class PipeDump : public ::testing::Test {
protected:
  void SetUp() override {
    // Each test gets a directory of its own. A run with the same seed gets the same path, so
    // leftovers are removed before it is created.
    dir = std::filesystem::temp_directory_path() /
          ("tonvell-dump-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  static std::string contents(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::filesystem::path dir;
};

TEST_F(PipeDump, RawBytesBetweenStartAndStopLines) {
  testPipe pipe;
  const auto out = dir / "out.raw", in = dir / "in.raw";
  // The temporary stream closes at the end of this statement, so "old" is in the file before the
  // pipe opens it.
  std::ofstream(in, std::ios::binary) << "old";  // kept: files are only appended to
  // The blanks around the name must be trimmed, or the log would not be found at the path read
  // below.
  pipe.setDumpOutput("  " + out.string() + " ");
  pipe.setDumpInput(in.string());
  pipe.open();
  pipe.produce(bytes({'a', 'b'}));
  const uint8_t w[2] = {'x', 'y'};
  pipe.write(w, 2);
  pipe.close();
  const std::string o = contents(out), i = contents(in);
  // rfind(text, 0) == 0 tests for a prefix. The time stamps vary, so only the fixed text around
  // them is compared.
  EXPECT_EQ(o.rfind("\r\n--- Log Started: ", 0), 0u) << o;
  EXPECT_NE(o.find(" ---\r\nab\r\n--- Log Stopped: "), std::string::npos) << o;
  EXPECT_EQ(i.rfind("old\r\n--- Log Started: ", 0), 0u) << i;
  EXPECT_NE(i.find(" ---\r\nxy\r\n--- Log Stopped: "), std::string::npos) << i;
  EXPECT_EQ(o.substr(o.size() - 6), " ---\r\n");
}

TEST_F(PipeDump, BlankNameWritesNothing) {
  testPipe pipe;
  pipe.setDumpOutput("   ");
  pipe.open();
  pipe.produce(bytes({1}));
  pipe.close();
  EXPECT_FALSE(pipe.dumpOutputOn());
  EXPECT_TRUE(std::filesystem::is_empty(dir));
}

TEST_F(PipeDump, UnwritableFileTurnsDumpingOff) {
  testPipe pipe;
  // The directory "missing" is never created, so the file cannot be opened. That turns dumping off
  // but neither fails the pipe nor stops its data.
  pipe.setDumpOutput((dir / "missing" / "out.raw").string());
  pipe.open();
  EXPECT_FALSE(pipe.dumpOutputOn());
  pipe.produce(bytes({1}));
  EXPECT_EQ(pipe.outBytes(), 1u);
}

TEST(PipeThreads, ConcurrentActivationOpensOnce) {
  testPipe pipe;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      // 80 calls in all, with a bound long enough to wait for the thread that is opening; the
      // others must then find the pipe active and leave it alone.
      for (int i = 0; i < 20; ++i) pipe.doSetActive(true, 3000);
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(pipe.opens, 1);
  EXPECT_TRUE(pipe.active());
}

TEST(PipeThreads, AChangeThatTimesOutOnTheGateLeavesLaterChangesPossible) {
  // One thread opens and closes with the usual bound; two others try with a bound of 0. A try that
  // takes the activation marker just as the first thread frees it (the gate not yet left) times out
  // on the gate; it must free the marker as well, or no later change could ever run.
  testPipe pipe;
  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    for (bool on = true; !done; on = !on) pipe.doSetActive(on, 3000);
  });
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&, t] {
      // One thread starts with on, the other with off. Time-outs are expected, so the results are
      // ignored.
      for (bool on = t == 0; !done; on = !on) pipe.doSetActive(on, 0);
    });
  // The race is hit only by chance; a shorter run would give it fewer chances to show.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  done = true;
  for (auto& t : threads) t.join();
  // The threads may have left the pipe in either state, so this first change may have nothing to
  // do; the off and on after it prove that changes still run.
  pipe.setActive(true);
  EXPECT_TRUE(pipe.active());
  pipe.setActive(false);
  EXPECT_FALSE(pipe.active());
  pipe.setActive(true);
  EXPECT_TRUE(pipe.active());
}

}  // namespace
