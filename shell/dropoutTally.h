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
  void setRunning(bool running);
  uint64_t total() const { return total_; }
  // Takes the components' counts now.
  void look();

private:
  // One component's count since its open, kept across its reopens.
  struct part {
    uint64_t before = 0;  // the sum of its earlier opens
    uint64_t last = 0;    // its count at the last look
    uint64_t sum(uint64_t now) {
      if (now < last) before += last;  // reopened: its counter started again
      last = now;
      return before + now;
    }
  };

  PipeComponentPort& capture_;
  PipeComponentPort& playback_;
  std::function<void()> changed_;
  QTimer timer_;
  part captured_, played_;
  uint64_t total_ = 0;
};

}  // namespace tonvell
