// The dropouts since the program started: what the capture and playback components count since their
// last open, added up across reopens. Looked at once a second while sound passes (no wake otherwise);
// a change is logged (tonvell.audio) and reported, for the tray's tooltip.
#pragma once

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>

namespace tonvell {

class PipeComponentPort;

class DropoutTally : public QObject {
  Q_OBJECT
public:
  DropoutTally(PipeComponentPort& capture, PipeComponentPort& playback, std::function<void()> changed,
               QObject* parent = nullptr);

  // Looks while running; stopping looks a last time (the counts stay with the closed devices).
  // `breakCounts`, given when it stops: whether what the devices count until it runs again is a
  // dropout. Not while the user has closed the capture: the playback then runs out of sound because
  // they asked for it, and the listener misses nothing.
  void setRunning(bool running, bool breakCounts = true);
  uint64_t total() const { return total_; }
  // Takes the components' counts now.
  void look();

private:
  // One component's count since its open, kept across its reopens.
  struct part {
    uint64_t counted = 0;  // what it counted, across its opens
    uint64_t last = 0;     // its count at the last look
    uint64_t sum(uint64_t now) {
      counted += now < last ? now : now - last;  // reopened: its counter started again
      last = now;
      return counted;
    }
    // What it counted since the last look is left out.
    void skipTo(uint64_t now) { last = now; }
  };

  PipeComponentPort& capture_;
  PipeComponentPort& playback_;
  std::function<void()> changed_;
  QTimer timer_;
  part captured_, played_;
  uint64_t total_ = 0;
  bool breakCounts_ = true;
};

}  // namespace tonvell
