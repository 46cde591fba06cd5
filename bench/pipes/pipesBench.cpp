// Costs of the pipe side of the audio path: delivery of a produced buffer to a consumer, the data
// proxy's enqueue, and a write into a playback component whose queue is full (on an unpaced card
// most writes are refused).
#include "simWaveService.h"
#include "sinkPipe.h"
#include "unaVCIDE.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

void BM_DeliveryToOneConsumer(benchmark::State& state) {
  sinkPipe provider, consumer;
  provider.setAutoActivate(false);
  provider.setConsumer(&consumer);
  consumer.open();
  uint64_t seen = 0;
  provider.onDataAvailable = [&](unavclInOutPipe*, void*, uint32_t len) { seen += len; };
  std::vector<uint8_t> block(3528, 1);
  for (auto _ : state) benchmark::DoNotOptimize(provider.deliver(block.data(), uint32_t(block.size())));
  state.SetBytesProcessed(int64_t(state.iterations()) * 3528);
}
BENCHMARK(BM_DeliveryToOneConsumer);

void BM_ProxyEnqueue(benchmark::State& state) {
  sinkPipe pipe;
  pipe.open();
  pipe.setEnableDataProxy(true);
  std::vector<uint8_t> block(3528, 1);
  uint64_t refused = 0;
  for (auto _ : state)
    if (pipe.write(block.data(), uint32_t(block.size())) == 0) ++refused;
  state.counters["refused"] = double(refused);
  state.SetBytesProcessed(int64_t(state.iterations()) * 3528);
}
BENCHMARK(BM_ProxyEnqueue);

void BM_PlaybackComponentWriteWhileQueueFull(benchmark::State& state) {
  simWaveService sim;
  sim.setSpeed(0);
  sim.setKeepPlayed(false);
  TunavclWaveOutDevice out(nullptr, &sim);
  out.setPcm_samplesPerSec(22050);
  out.open();
  std::vector<uint8_t> block(3528, 1);
  uint64_t refused = 0;
  for (auto _ : state)
    if (out.write(block.data(), uint32_t(block.size())) == 0) ++refused;
  state.counters["refused"] = double(refused);
  state.SetBytesProcessed(int64_t(state.iterations()) * 3528);
}
BENCHMARK(BM_PlaybackComponentWriteWhileQueueFull)->UseRealTime();

}  // namespace
