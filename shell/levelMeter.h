// The level meter's decisions, apart from any drawing: the level of the capture component's RMS
// reading in dBFS, the bar step it shows, and whether anything changed since the last look, so the
// tray icon is redrawn only when the bar would look different.
#pragma once

#include <cstdint>
#include <string>

namespace tonvell {

// dBFS of an RMS reading on the 16-bit scale (0 .. 32768); kSilenceDbfs for 0.
inline constexpr double kSilenceDbfs = -200.0;
double levelDbfs(uint32_t rms);

class LevelMeter {
public:
  static constexpr uint32_t kIntervalMs = 100;  // at most 10 looks (and redraws) a second
  static constexpr int kSteps = 12;             // bar heights above empty
  static constexpr double kFloorDbfs = -60.0;   // the empty bar; 0 dBFS fills it

  // The bar step of a level: 0 at or below the floor, kSteps at full scale.
  static int stepOf(double dbfs);
  // The level as the tooltip shows it, rounded to whole dB; -inf for silence.
  static std::string dbfsText(double dbfs);

  // Takes a new reading. True when the bar step changed (the icon needs a redraw).
  bool update(double dbfs);
  // True when the whole-dB text changed since the last call that returned true (the tooltip needs it).
  bool textChanged();
  // Forget the last reading: the next one always counts as a change (after the capture reopens).
  void reset();

  int step() const { return step_; }
  double dbfs() const { return dbfs_; }

private:
  int step_ = -1;  // none shown yet
  double dbfs_ = kSilenceDbfs;
  std::string shownText_;
};

}  // namespace tonvell
