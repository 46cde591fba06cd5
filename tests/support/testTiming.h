// Time in the tests: elapsed milliseconds and polling for a condition with a bound.
#pragma once

#include <chrono>
#include <thread>

inline double msSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Polls pred every 20 ms for at most ms; true when it held.
template <class Pred>
bool eventually(Pred pred, int ms) {
  const auto t0 = std::chrono::steady_clock::now();
  while (!pred()) {
    if (msSince(t0) > ms) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}
