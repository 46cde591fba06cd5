// tonvell-loop's sample rate on the private sound server (PulseAudio, and PipeWire through
// pipewire-pulse): a pair of null sinks at 48000 Hz, made the default for the test, carries a 1 kHz and
// a 15 kHz tone of equal amplitude through the program. At --rate=48000 (and at the device's own rate,
// 0) both tones arrive; at the default 22050 Hz everything above 11 kHz is gone while the 1 kHz tone
// still passes.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "rowName.h"
#include "testProcess.h"
#include "testSoundServer.h"
#include "testTiming.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr int kWideRate = 48000;
constexpr double kLowHz = 1000;
constexpr double kHighHz = 15000;

// The amplitude of one frequency in the left channel of a run of stereo samples (Goertzel).
double toneAmplitude(const std::vector<int16_t>& stereo, double hz) {
  const size_t frames = stereo.size() / 2;
  if (frames == 0) return 0;
  const double w = 2 * std::numbers::pi * hz / kWideRate;
  const double k = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (size_t i = 0; i < frames; ++i) {
    const double s0 = stereo[2 * i] + k * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double power = s1 * s1 + s2 * s2 - k * s1 * s2;
  return 2 * std::sqrt(std::max(power, 0.0)) / double(frames);
}

// The index of a sink or source by name in a short listing, or "".
std::string indexOf(const char* what, const std::string& name) {
  for (const auto& row : shortList(what))
    if (row.size() > 1 && row[1] == name) return row[0];
  return {};
}

// Whether a stream of a kind ("sink-inputs", "source-outputs") runs on the device with this index.
bool streamOn(const char* kind, const std::string& deviceIndex) {
  for (const auto& row : shortList(kind))
    if (row.size() > 1 && row[1] == deviceIndex) return true;
  return false;
}

std::vector<std::string> wideCommand(const char* tool, const std::string& device) {
  return {tool, "--device=" + device, "--format=s16le", "--rate=48000", "--channels=2", "--raw", "--latency-msec=200"};
}

struct BandCase {
  const char* name;
  const char* rateOption;
  bool highToneArrives;
};

class LoopFullBand : public ::testing::TestWithParam<BandCase> {
protected:
  void SetUp() override {
    REQUIRE_TEST_PULSE();
    dir_ = fs::temp_directory_path() / ("tonvell-band-" + std::to_string(::getpid()) + "-" + GetParam().name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    src_ = uniqueTestName("wide_src");
    dst_ = uniqueTestName("wide_dst");
    for (const std::string& name : {src_, dst_})
      ASSERT_TRUE(modules_.load({"module-null-sink", "sink_name=" + name, "rate=48000", "channels=2", "format=s16le",
                                 "sink_properties=device.description=" + name}))
          << "no null sink at 48000 Hz";
    ASSERT_TRUE(eventually(
        [&] { return !indexOf("sinks", dst_).empty() && !indexOf("sources", src_ + ".monitor").empty(); }, 10s, 50ms));
    // The program opens the system's default devices: for this test, the wide pair.
    pactl({"set-default-sink", dst_});
    pactl({"set-default-source", src_ + ".monitor"});
  }
  void TearDown() override {
    // Back to the defaults every test of the private server expects.
    pactl({"set-default-sink", "dst"});
    pactl({"set-default-source", "src.monitor"});
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // Half a second of silence, then two seconds of both tones, then half a second of silence.
  fs::path writeTones() {
    std::vector<int16_t> samples;
    const auto silence = [&] { samples.insert(samples.end(), kWideRate, 0); };  // 0.5 s of stereo frames
    silence();
    for (int i = 0; i < 2 * kWideRate; ++i) {
      const double t = double(i) / kWideRate;
      const auto s = int16_t(std::lround(6000 * std::sin(2 * std::numbers::pi * kLowHz * t) +
                                         6000 * std::sin(2 * std::numbers::pi * kHighHz * t)));
      samples.push_back(s);
      samples.push_back(s);
    }
    silence();
    const fs::path file = dir_ / "tones.raw";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size() * 2));
    return file;
  }

  fs::path dir_;
  std::string src_, dst_;
  loadedModules modules_;
};

TEST_P(LoopFullBand, HighToneArrivesOnlyAtAWideRate) {
  const fs::path tones = writeTones();
  testProcess::options quiet;
  quiet.stdoutFile = (dir_ / "out.txt").string();
  quiet.stderrFile = (dir_ / "err.txt").string();
  testProcess loop({TONVELL_LOOP_BINARY, GetParam().rateOption, "--quiet"}, quiet);
  ASSERT_TRUE(loop.started());
  ASSERT_TRUE(eventually([&] { return streamOn("sink-inputs", indexOf("sinks", dst_)); }, 20s, 50ms))
      << "tonvell-loop did not open its playback on the wide sink";

  const fs::path recorded = dir_ / "recorded.raw";
  {
    testProcess::options toFile;
    toFile.stdoutFile = recorded.string();
    testProcess recorder(wideCommand("parec", dst_ + ".monitor"), toFile);
    ASSERT_TRUE(recorder.started());
    std::this_thread::sleep_for(300ms);
    testProcess::options fromFile;
    fromFile.stdinFile = tones.string();
    testProcess player(wideCommand("pacat", src_), fromFile);
    ASSERT_TRUE(player.started());
    EXPECT_NE(player.wait(30000), -1) << "pacat did not finish";
    std::this_thread::sleep_for(500ms);
    recorder.signal(SIGTERM);
    recorder.waitStatus(5000);
  }
  loop.signal(SIGTERM);
  EXPECT_EQ(loop.wait(15000), 0);

  std::ifstream in(recorded, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> got(bytes.size() / 2);
  std::memcpy(got.data(), bytes.data(), got.size() * 2);
  // Window by window (a gap on the way shifts the phase of all that follows, which a measure over the
  // whole recording would count as a loss of the higher tone), over the windows the tones play in.
  constexpr size_t kWindow = 2 * 960;  // 20 ms of stereo samples
  double low = 0, high = 0;
  for (size_t at = 0; at + kWindow <= got.size(); at += kWindow) {
    const std::vector<int16_t> window(got.begin() + long(at), got.begin() + long(at + kWindow));
    const double windowLow = toneAmplitude(window, kLowHz);
    if (windowLow < 3000) continue;  // silence, or a window cut by a gap
    low += windowLow;
    high += toneAmplitude(window, kHighHz);
  }
  ASSERT_GT(low, 0.0) << "the 1 kHz tone did not pass (" << got.size() / 2 << " frames recorded)";
  if (GetParam().highToneArrives)
    EXPECT_GT(high / low, 0.7) << "15 kHz at " << high << " beside 1 kHz at " << low;
  else
    EXPECT_LT(high / low, 0.1) << "15 kHz at " << high << " beside 1 kHz at " << low;
}

INSTANTIATE_TEST_SUITE_P(Table, LoopFullBand,
                         ::testing::Values(BandCase{"fullBand", "--rate=48000", true},
                                           BandCase{"deviceOwnRate", "--rate=0", true},
                                           BandCase{"lowestLatency", "--latency=lowest", true},
                                           BandCase{"narrowBandByDefault", "--rate=22050", false}),
                         rowName);

}  // namespace
