// Time in the tests: elapsed milliseconds and polling for a condition with a bound.
#pragma once

#include <chrono>
#include <thread>

inline double msSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// How eventually waits between two looks unless told otherwise: the calling thread sleeps.
struct sleepBetweenLooks {
  void operator()(std::chrono::milliseconds ms) const { std::this_thread::sleep_for(ms); }
};

// Looks at pred every `every` until it holds, for at most `limit`; true when it held (it is looked at
// once more when the time is up). `pause` waits between two looks: a Qt test passes one that runs the
// event loop (QTest::qWait), so that what the condition waits for can happen; a condition that asks a
// child process (pactl) looks less often.
template <class Pred, class Pause = sleepBetweenLooks>
bool eventually(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(5),
                std::chrono::milliseconds every = std::chrono::milliseconds(2), Pause pause = {}) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= end) return pred();
    pause(every);
  }
  return true;
}
