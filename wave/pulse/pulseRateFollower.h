// pulseRateFollower: holds a playback stream's level at the server (sound written, not yet played)
// where it settled, by the rate the server is told to play the stream at.
//
// Two devices of one server need not run on one clock: the sink may take sound faster or slower
// than the source records it. Two null sinks at 22050 Hz do, for one: each renders in pieces
// whose time the server counts in whole microseconds, a frame is 45.35 us, and the sink runs ahead
// by what the rounding drops, more the smaller its pieces (about 150 ppm against the source with
// our own streams alone, 550 beside a player at 10 ms). In the 10 ms mode that empties the server's
// two chunks in under a minute: the catch-up repeats a few ms each time the delay falls below its
// margin, and a listener hears the repeat. Played at a rate that follows the level instead, the
// stream takes what the source gives: the server resamples by a few hundred ppm (what its own
// loopback does), and nothing is repeated.
//
// The level is averaged over windows of a second (it moves in a sawtooth of a chunk within each
// chunk); the first windows after a start are left to settle, the next one is the reference, and a
// PI loop on the distance from it sets the rate, at most kMostPpm from the stream's own. Pure
// arithmetic, no clock of its own: the stream feeds it its own time and level.
#pragma once

#include <cstdint>

class pulseRateFollower {
public:
  explicit pulseRateFollower(uint32_t nominalRate = 0) : nominal_(nominalRate), rate_(nominalRate) {}

  // The level in microseconds of sound at time nowUs (any monotonic clock). Returns the rate the
  // stream should play at from now on when that changed, else 0.
  uint32_t observe(uint64_t nowUs, double levelUs);
  // Learn the reference again (a flush, an underflow, a pause): the level is where the start puts it,
  // not where the flow ran. The drift learnt so far stays: the clocks did not change.
  void relearn();

  uint32_t rate() const { return rate_; }
  // The correction now asked for, in parts per million of the stream's own rate.
  double ppm() const { return correction_ * 1e6; }

  static constexpr double kMostPpm = 1000;        // beyond this the sink is not merely drifting
  static constexpr uint64_t kWindowUs = 1000000;  // one average of the level
  static constexpr unsigned kSettleWindows = 2;   // left out after a start
  static constexpr double kProportional = 0.3;    // per second of level off the reference
  static constexpr double kIntegral = 0.06;       // per second of level off, per second it lasts

private:
  void closeWindow(double meanUs);

  uint32_t nominal_;
  uint32_t rate_;
  uint64_t windowStartUs_ = 0;
  double windowSum_ = 0;
  unsigned windowCount_ = 0;
  bool windowOpen_ = false;
  unsigned settled_ = 0;  // windows seen since the last relearn
  double referenceUs_ = 0;
  double integral_ = 0;    // seconds of level off, times seconds (the drift learnt)
  double correction_ = 0;  // relative rate change asked for
};
