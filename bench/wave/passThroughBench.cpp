// Capture -> playback over the simulated card, faster than real time: buffers per second, heap
// allocations per buffer in steady state, and CPU time per second of audio.
//
// Arg: how much faster than real time the virtual card runs; 0 = unpaced (as fast as the engine
// takes buffers), 1 = real time. Counters: buffers/s (played), allocs/buffer, cpu_ms/audio_s, dropped/buffer.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <new>
#include <thread>

#include "allocationCounter.h"
#include "simWaveService.h"
#include "unaMsAcmClasses.h"

namespace {

constexpr uint32_t chunk = 3528;               // 40 ms of 22050 Hz, 16 bits, stereo
constexpr uint32_t buffersPerIteration = 250;  // 10 s of audio

double processCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void waitForPlayed(simWaveService& sim, uint64_t bytes) {
  while (sim.playedBytes() < bytes) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

void BM_CaptureToPlayback(benchmark::State& state) {
  simWaveService sim;
  sim.setSpeed(double(state.range(0)));
  sim.setKeepPlayed(false);
  sim.setGenerator([](uint8_t* p, uint32_t len, uint64_t offset) {
    auto* s = reinterpret_cast<int16_t*>(p);
    for (uint32_t i = 0; i < len / 2; ++i) s[i] = int16_t(8000 * std::sin(double((offset / 2 + i) / 2) * 0.125));
  });
  unaWaveInDevice in(WAVE_MAPPER, false, false, 5, sim);
  unaWaveOutDevice out(WAVE_MAPPER, false, false, 5, sim);
  WAVEFORMATEX f{};
  fillPcmFormat(f, 22050, 16, 2);
  in.setDeviceFormat(&f);
  out.setDeviceFormat(&f);
  in.setCalcVolume(true);  // as the program's capture component measures levels
  in.onDataAvailable.set([&](unaMsAcmStreamDevice*, const void* data, uint32_t len) { out.write(data, len); });
  if (out.open() != MMSYSERR_NOERROR || in.open() != MMSYSERR_NOERROR) {
    state.SkipWithError("open failed");
    return;
  }
  waitForPlayed(sim, 50ull * chunk);  // warm-up: pools and queues reach their steady size

  const uint64_t allocs0 = heapAllocations();
  const uint64_t played0 = sim.playedBytes();
  const uint64_t dropped0 = out.inOverloadBytes();
  const double cpu0 = processCpuSeconds();
  uint64_t target = played0;
  for (auto _ : state) {
    target += uint64_t(buffersPerIteration) * chunk;
    waitForPlayed(sim, target);
  }
  const double cpu = processCpuSeconds() - cpu0;
  const uint64_t allocs = heapAllocations() - allocs0;
  const double buffers = double(sim.playedBytes() - played0) / chunk;
  const double dropped = double(out.inOverloadBytes() - dropped0) / chunk;
  in.close();
  out.close();

  state.counters["buffers/s"] = benchmark::Counter(buffers, benchmark::Counter::kIsRate);
  state.counters["allocs/buffer"] = double(allocs) / buffers;
  state.counters["cpu_ms/audio_s"] = cpu * 1000.0 / (buffers * 0.04);
  state.counters["dropped/buffer"] = dropped / buffers;
}

}  // namespace

BENCHMARK(BM_CaptureToPlayback)->Arg(0)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);
// Real time: 10 s of audio, for the CPU figure the program will see.
BENCHMARK(BM_CaptureToPlayback)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

BENCHMARK_MAIN();
