// Cost of an uncontended gate enter/leave pair, bounded and unbounded, and of a re-entry.
#include <benchmark/benchmark.h>

#include "unaClasses.h"

namespace {

void BM_GateEnterLeaveBounded(benchmark::State& state) {
  // Local and never shared with another thread, so the bounded wait below has no other holder to
  // wait for.
  unaInProcessGate gate;
  for (auto _ : state) {
    benchmark::DoNotOptimize(gate.enter(1000));
    gate.leave();
  }
}
BENCHMARK(BM_GateEnterLeaveBounded);

void BM_GateEnterLeaveInfinite(benchmark::State& state) {
  unaInProcessGate gate;
  for (auto _ : state) {
    benchmark::DoNotOptimize(gate.enter(INFINITE));
    gate.leave();
  }
}
BENCHMARK(BM_GateEnterLeaveInfinite);

void BM_GateReentry(benchmark::State& state) {
  unaInProcessGate gate;
  // Taken once outside the timed loop, so each enter inside it is nested: depth goes 1, 2, 1 per
  // iteration.
  gate.enter(INFINITE);
  for (auto _ : state) {
    benchmark::DoNotOptimize(gate.enter(1000));
    gate.leave();
  }
  // Matches the enter before the loop, which the loop's own pairs leave outstanding.
  gate.leave();
}
BENCHMARK(BM_GateReentry);

}  // namespace
