// The private PipeWire of scripts/with-test-pipewire.sh (its native mode: testPipewireServer.h has the
// guard) for the tests of the PipeWire backend: playing into and recording from its null sinks with PipeWire's own tools (pw-play,
// pw-record: no pulse server needed), the links of the graph (pw-link) and sinks made for one test.
#pragma once

#include <fstream>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "testPipewireServer.h"
#include "testProcess.h"
#include "testTiming.h"
#include "testSignal.h"
#include "testSoundServer.h"

// The graph's rate of the private server.
inline uint32_t testPipewireRate() {
  const char* rate = std::getenv("TONVELL_TEST_PIPEWIRE_RATE");
  return rate && std::atoi(rate) > 0 ? uint32_t(std::atoi(rate)) : 48000;
}

// pw-record of what plays into a sink (its monitor), raw test-signal format on stdout.
inline std::vector<std::string> pwRecordSinkCommand(const std::string& sink, uint32_t rate = kRate) {
  return {"pw-record", "--target",           sink,         "-P", "{ stream.capture.sink=true }",
          "--rate",    std::to_string(rate), "--channels", "2",  "--format",
          "s16",       "--latency",          "20ms",       "-"};
}

// Watches a file a recorder writes: true once a sample other than silence is in it; arrived() is
// when that was first seen (a default time point before). Reads only what came since its last look.
class firstSoundWatch {
public:
  explicit firstSoundWatch(std::string path) : path_(std::move(path)) {}
  bool operator()() {
    std::ifstream in(path_, std::ios::binary);
    in.seekg(std::streamoff(checked_));
    for (char c; in.get(c); ++checked_)
      if (c != 0) {
        arrived_ = std::chrono::steady_clock::now();
        return true;
      }
    return false;
  }
  std::chrono::steady_clock::time_point arrived() const { return arrived_; }

private:
  std::string path_;
  size_t checked_ = 0;
  std::chrono::steady_clock::time_point arrived_{};
};

// pw-play of raw test-signal format from stdin into a sink.
inline std::vector<std::string> pwPlaySinkCommand(const std::string& sink, uint32_t rate = kRate) {
  return {"pw-play", "--target",  sink,   "--rate", std::to_string(rate), "--channels", "2", "--format",
          "s16",     "--latency", "20ms", "-"};
}

// pw-play of half a second of silence, the raw signal and half a second of silence into a sink.
class testPipewirePlayer {
public:
  testPipewirePlayer(const std::string& sink, const std::vector<char>& signal, uint32_t rate = kRate) {
    const std::vector<char> quiet(rate / 2 * kFrameBytes, 0);
    if (!file_.write(quiet) || !file_.write(signal) || !file_.write(quiet)) return;
    testProcess::options how;
    how.stdinFile = file_.path();
    process_ = std::make_unique<testProcess>(pwPlaySinkCommand(sink, rate), how);
  }
  bool started() const { return process_ && process_->started(); }
  // Waits for the end (at most timeoutMs): pw-play's exit code, or -1.
  int wait(int timeoutMs = 15000) { return started() ? process_->wait(timeoutMs) : -1; }

private:
  testFile file_;
  std::unique_ptr<testProcess> process_;
};

// Plays the signal (see testPipewirePlayer) and waits for the end: pw-play's exit code, or -1.
inline int pwPlayIntoSink(const std::string& sink, const std::vector<char>& signal, uint32_t rate = kRate,
                          int timeoutMs = 15000) {
  testPipewirePlayer player(sink, signal, rate);
  return player.wait(timeoutMs);
}

// The links of the graph as pw-link lists them: "output port -> input port" per line.
inline std::vector<std::string> pwLinks() {
  std::vector<std::string> links;
  std::istringstream in(processOutput({"pw-link", "--links"}));
  std::string output;
  for (std::string line; std::getline(in, line);) {
    const size_t arrow = line.find("|-> ");
    if (arrow == std::string::npos) {
      output = line;
      continue;
    }
    links.push_back(output + " -> " + line.substr(arrow + 4));
  }
  return links;
}

// True when some port of node `from` is linked to some port of node `to` (node names).
inline bool pwLinked(const std::string& from, const std::string& to) {
  for (const std::string& l : pwLinks())
    if (l.rfind(from + ":", 0) == 0 && l.find(" -> " + to + ":") != std::string::npos) return true;
  return false;
}

// A null sink made for one test (pw-cli create-node; it lingers until destroyed), destroyed at the end.
class testPipewireSink {
public:
  // props: extra node properties, e.g. "api.alsa.card=7 device.description=\"Test Card\"".
  explicit testPipewireSink(const std::string& name, const std::string& props = "") : name_(name) {
    const std::string args = "{ factory.name=support.null-audio-sink node.name=" + name_ +
                             " media.class=Audio/Sink object.linger=true audio.position=[ FL FR ] " +
                             kTestNodeNeverSuspended + " " + props + " }";
    processOutput({"pw-cli", "create-node", "adapter", args});
  }
  ~testPipewireSink() { destroy(); }
  testPipewireSink(const testPipewireSink&) = delete;
  testPipewireSink& operator=(const testPipewireSink&) = delete;
  // Removes the node (a card unplugged).
  void destroy() {
    if (!destroyed_) processOutput({"pw-cli", "destroy", name_});
    destroyed_ = true;
  }
  const std::string& name() const { return name_; }

private:
  std::string name_;
  bool destroyed_ = false;
};

// The correlation (0..1) of the signal's first second with the recording at the best lag: what a
// resampling graph keeps of a signal whose samples it changes.
inline double bestCorrelation(const std::vector<char>& recorded, const std::vector<char>& signal) {
  const auto* r = reinterpret_cast<const int16_t*>(recorded.data());
  const auto* s = reinterpret_cast<const int16_t*>(signal.data());
  const size_t rn = recorded.size() / 2, sn = std::min<size_t>(signal.size() / 2, 2 * kRate);
  double best = 0;
  for (size_t lag = 0; lag + sn <= rn; lag += 2) {
    double rs = 0, rr = 0, ss = 0;
    for (size_t i = 0; i < sn; i += 16) {  // every 8th frame of the left channel is enough to find it
      rs += double(r[lag + i]) * s[i];
      rr += double(r[lag + i]) * r[lag + i];
      ss += double(s[i]) * s[i];
    }
    if (rr > 0 && ss > 0) best = std::max(best, rs / std::sqrt(rr * ss));
  }
  return best;
}

// Waits (at most limit) until the session manager has linked our default streams: the capture to
// src, the playback to dst. A session manager that ended is started again by the test server; sound
// played before the links are made goes nowhere.
inline bool pwOurStreamsLinked(bool capture, bool playback, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  return eventually(
      [&] {
        return (!capture || pwLinked("src", "tonvell.capture")) && (!playback || pwLinked("tonvell.playback", "dst"));
      },
      limit);
}
