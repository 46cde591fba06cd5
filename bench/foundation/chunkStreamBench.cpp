// Chunk stream at steady state: one 3528-byte block (40 ms of 22050 Hz 16-bit stereo) written,
// then read back, per iteration. Reports heap allocations per block after warm-up; the goal is 0.
#include <benchmark/benchmark.h>

#include <vector>

#include "allocationCounter.h"
#include "unaClasses.h"
#include "unaHeapBlocks.h"

namespace {

constexpr uint32_t blockBytes = 3528;

// Counts the heap blocks the foundation's own routines (resizeBlock) allocate, too.
void writeThenRead(benchmark::State& state, uint32_t queued) {
  unaMemoryStream stream(100);
  std::vector<uint8_t> in(blockBytes, 0x5A), out(blockBytes);
  // Warm-up: fill the pool and the lists' storage, keep `queued` blocks waiting like a device queue.
  for (int i = 0; i < 20; ++i) {
    stream.write(in.data(), blockBytes);
    stream.read(out.data(), stream.getFirstChunkSize());
  }
  for (uint32_t i = 0; i < queued; ++i) stream.write(in.data(), blockBytes);
  for (int i = 0; i < 20; ++i) {
    stream.write(in.data(), blockBytes);
    stream.read(out.data(), stream.getFirstChunkSize());
  }

  const uint64_t before = heapAllocations();
  for (auto _ : state) {
    stream.write(in.data(), blockBytes);
    benchmark::DoNotOptimize(stream.read(out.data(), stream.getFirstChunkSize()));
  }
  const uint64_t allocs = heapAllocations() - before;
  state.counters["allocs_per_block"] = benchmark::Counter(static_cast<double>(allocs) / state.iterations());
  state.counters["allocs_total"] = benchmark::Counter(static_cast<double>(allocs));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * blockBytes);
}

void BM_ChunkStreamWriteThenRead(benchmark::State& state) { writeThenRead(state, 0); }
BENCHMARK(BM_ChunkStreamWriteThenRead);

// The playback queue keeps up to five blocks waiting.
void BM_ChunkStreamWriteThenReadWithFiveQueued(benchmark::State& state) { writeThenRead(state, 5); }
BENCHMARK(BM_ChunkStreamWriteThenReadWithFiveQueued);

}  // namespace
