// The private PipeWire's graph at a forced quantum for the length of a scope, as the bench sets it
// (pw-metadata -n settings 0 clock.force-quantum N); set back to the graph's own at its end.
#pragma once

#include <chrono>
#include <string>

#include "pipewireConnection.h"
#include "pipewireTestGraph.h"
#include "testTiming.h"

class forcedQuantum {
public:
  // 0 forces nothing (the scope still resets a quantum left forced).
  explicit forcedQuantum(uint32_t quantum) : quantum_(quantum) {
    if (quantum_) setForced(quantum_);
  }
  ~forcedQuantum() { setForced(0); }
  forcedQuantum(const forcedQuantum&) = delete;
  forcedQuantum& operator=(const forcedQuantum&) = delete;

  // True once another client sees the graph at it (at once for none).
  bool seen() const {
    if (!quantum_) return true;
    static pipewireConnection observer;
    return eventually(
        [&] {
          if (!observer.connected()) observer.connect(3000);
          return observer.snapshot().graphQuantum() == quantum_;
        },
        std::chrono::seconds(3));
  }

private:
  static void setForced(uint32_t q) {
    processOutput({"pw-metadata", "-n", "settings", "0", "clock.force-quantum", std::to_string(q)});
  }
  uint32_t quantum_;
};
