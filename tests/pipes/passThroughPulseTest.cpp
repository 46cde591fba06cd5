// The program's pass-through wiring over the real wave backend and the private PulseAudio server
// that scripts/with-test-pulse.sh starts: a signal played into the sink "src" (whose monitor is
// the default source) must arrive at the sink "dst" (the default sink) with every sample unchanged.
//
// The signal numbers its frames (left: low 16 bits of the frame index, right: high 16 bits mixed
// with a constant), so every frame recorded from dst.monitor names its place in the signal: a
// changed sample, a lost or a repeated frame all show. Both monitors are recorded at once; the
// distance between the signal's start in the two recordings is the latency of the whole chain.
//
// TONVELL_PASSTHROUGH_SECONDS sets the signal length (default 8; the figures in the notes come from
// a 60 s run).
#include "passThroughWiring.h"
#include "testProcess.h"
#include "testSoundServer.h"
#include "unaPcmSplice.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace {

constexpr uint32_t rate = 22050;
constexpr uint32_t frameBytes = 4;
constexpr uint16_t highMix = 0x5A5A;
constexpr uint32_t firstIndex = 1000;  // keeps the first frames away from silence

using clock_type = std::chrono::steady_clock;

std::vector<std::string> pulseArgs(const char* tool, const std::string& device) {
  return {tool,    "--device=" + device, "--format=s16le", "--rate=" + std::to_string(rate), "--channels=2",
          "--raw", "--latency-msec=20"};
}

std::vector<uint8_t> readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The signal's frame `index`: left the low 16 bits of the index, right the high 16 bits mixed.
void writeFrame(uint8_t* frame, uint32_t index) {
  const uint16_t left = uint16_t(index), right = uint16_t(uint16_t(index >> 16) ^ highMix);
  frame[0] = uint8_t(left);
  frame[1] = uint8_t(left >> 8);
  frame[2] = uint8_t(right);
  frame[3] = uint8_t(right >> 8);
}

// The index a recorded frame names, or -1 when it is not a frame of the signal.
int64_t frameIndex(const uint8_t* frame, uint32_t frames) {
  uint16_t left = uint16_t(frame[0] | frame[1] << 8);
  uint16_t right = uint16_t(frame[2] | frame[3] << 8);
  int64_t index = int64_t(left) | int64_t(uint16_t(right ^ highMix)) << 16;
  return (index >= firstIndex && index < firstIndex + frames) ? index : -1;
}

struct analysis {
  int64_t firstAt = -1;         // position (in frames) of the first signal frame in the recording
  int64_t firstIndex = -1;      // the index that frame names (a stream may start a few ms late)
  bool complete = false;        // the last frame of the signal was seen
  uint32_t found = 0;           // signal frames seen
  uint32_t dropouts = 0;        // places where frames are missing or silence was put in
  uint32_t changed = 0;         // frames inside the signal that name no frame of it, or an earlier one
  uint32_t silentGaps = 0;      // dropouts filled with silence
  uint64_t lostFrames = 0;      // frames missing at dropouts
  std::vector<int64_t> gapsAt;  // signal index at which each dropout begins

  // Position in the recording at which frame `index` was (or would have been) recorded.
  double positionOf(int64_t index) const { return double(firstAt + (index - firstIndex)); }
};

// True when the frames after position i go on from `index` (or the recording ends first). A frame
// mixed by a crossfade can name a frame of the signal by chance, far from where the signal is; a real
// place in the signal is followed by the frames after it.
bool signalGoesOn(const std::vector<uint8_t>& recording, uint32_t i, int64_t index, uint32_t frames) {
  constexpr uint32_t kRun = 3;
  const uint32_t recorded = uint32_t(recording.size() / frameBytes);
  for (uint32_t k = 1; k <= kRun && i + k < recorded; ++k)
    if (frameIndex(&recording[(i + k) * frameBytes], frames) != index + k) return false;
  return true;
}

analysis analyse(const std::vector<uint8_t>& recording, uint32_t frames) {
  analysis a;
  const uint32_t recorded = uint32_t(recording.size() / frameBytes);
  const int64_t last = firstIndex + frames - 1;
  int64_t expected = -1;
  bool inSilence = false;
  for (uint32_t i = 0; i < recorded && !a.complete; ++i) {
    const uint8_t* frame = &recording[i * frameBytes];
    const int64_t index = frameIndex(frame, frames);
    if (a.firstAt < 0) {
      if (index < 0 || !signalGoesOn(recording, i, index, frames)) continue;
      a.firstAt = i;
      a.firstIndex = index;
    } else if (index != expected) {
      const bool silent = frame[0] == 0 && frame[1] == 0 && frame[2] == 0 && frame[3] == 0;
      if (silent) {
        // A player or recorder that fell behind: the server fills the gap with silence.
        if (!inSilence) {
          ++a.dropouts;
          ++a.silentGaps;
          a.gapsAt.push_back(expected);
        }
        inSilence = true;
        continue;
      }
      if (index > expected && signalGoesOn(recording, i, index, frames)) {
        if (!inSilence) {
          ++a.dropouts;
          a.gapsAt.push_back(expected);
        }
        a.lostFrames += uint64_t(index - expected);
      } else {
        ++a.changed;
        continue;
      }
    }
    inSilence = false;
    ++a.found;
    expected = index + 1;
    a.complete = index == last;
  }
  return a;
}

// Dropouts at dst that src does not show at the same place: those of the pass-through itself (a
// player that falls behind puts its silence into src already, and dst then shows the same gap).
uint32_t ownDropouts(const analysis& dst, const analysis& src) {
  uint32_t own = 0;
  for (int64_t at : dst.gapsAt) {
    bool atSrc = false;
    for (int64_t s : src.gapsAt) atSrc = atSrc || (s >= at - 2 && s <= at + 2);
    own += atSrc ? 0 : 1;
  }
  return own;
}

// The analysis itself, on a recording made here: a catch-up's cut whose crossfade passes the left
// channel through zero (where the low 16 bits of the index cross 0x8000) mixes frames that may name
// a frame half a ramp ahead. Taken as a jump, that one frame made some 32000 frames after it count
// as lost and as changed at once (a failed run, 4 splices of 2796 frames in all).
TEST(PassThroughPulseAnalysis, ACutWhoseFadeCrossesZeroCostsOnlyItsOwnFrames) {
  constexpr uint32_t signalFrames = rate * 8, lead = 200, played = 40000, cut = 500, fade = 111;
  std::vector<uint8_t> in(size_t(played) * frameBytes), out(in.size());
  for (uint32_t f = 0; f < played; ++f) writeFrame(&in[f * frameBytes], firstIndex + f);
  // Fade from frame 32700 on (left +32700) into frame 33200 on (left -32336): the mix passes zero.
  const uint32_t k = 32700 - firstIndex;
  const uint32_t kept = spliceCut(in.data(), played, out.data(), played, unaPcmLayout{}, k, cut, fade);
  ASSERT_EQ(kept, played - cut);
  std::vector<uint8_t> recording(size_t(lead) * frameBytes, 0);
  recording.insert(recording.end(), out.begin(), out.begin() + std::ptrdiff_t(kept) * frameBytes);

  const analysis a = analyse(recording, signalFrames);
  EXPECT_EQ(a.firstAt, int64_t(lead));
  EXPECT_EQ(a.dropouts, 1u);
  EXPECT_LE(a.lostFrames, uint64_t(cut + 2 * fade));
  EXPECT_LE(a.changed, 2 * fade);
}

TEST(PassThroughPulse, SignalArrivesUnchangedAtTheOtherSink) {
  REQUIRE_TEST_PULSE();
  ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr) << "the private sound server is not running";

  const char* secondsText = std::getenv("TONVELL_PASSTHROUGH_SECONDS");
  const uint32_t seconds = secondsText ? uint32_t(std::max(1, std::atoi(secondsText))) : 8;
  const uint32_t frames = rate * seconds;

  const auto dir = std::filesystem::temp_directory_path() / ("tonvell-passthrough-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  struct cleanup {
    std::filesystem::path dir;
    ~cleanup() { std::filesystem::remove_all(dir); }
  } removeDir{dir};

  std::vector<uint8_t> signal(size_t(frames) * frameBytes);
  for (uint32_t f = 0; f < frames; ++f) writeFrame(&signal[f * frameBytes], firstIndex + f);
  std::ofstream(dir / "signal.raw", std::ios::binary)
      .write(reinterpret_cast<const char*>(signal.data()), std::streamsize(signal.size()));

  passThroughWiring wiring(nullptr, false);  // the process default: the ALSA backend
  ASSERT_TRUE(wiring.waveOut0.active()) << "playback open failed: " << wiring.waveOut0.lastOpenResult();
  wiring.waveIn0.setActive(true);
  ASSERT_TRUE(wiring.waveIn0.active()) << "capture open failed: " << wiring.waveIn0.lastOpenResult();

  testProcess::options srcFile, dstFile;
  srcFile.stdoutFile = (dir / "src.raw").string();
  dstFile.stdoutFile = (dir / "dst.raw").string();
  testProcess atSrc(pulseArgs("parec", "src.monitor"), srcFile);
  testProcess atDst(pulseArgs("parec", "dst.monitor"), dstFile);
  ASSERT_TRUE(atSrc.started() && atDst.started()) << "parec did not start";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  auto playArgs = pulseArgs("pacat", "src");
  playArgs.push_back((dir / "signal.raw").string());
  testProcess player(playArgs, testProcess::none);
  ASSERT_TRUE(player.started()) << "pacat did not start";
  EXPECT_EQ(player.wait(int(seconds + 60) * 1000), 0) << "pacat failed or did not finish";
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // let the tail through

  wiring.waveIn0.setActive(false);
  atSrc.stop();
  atDst.stop();
  unaWaveOutDevice* playback = wiring.waveOut0.waveOutDevice();
  const uint64_t underruns = playback->underrunCount();
  // The playback catch-up's splices: the only places where the sound may change on purpose.
  const uint64_t splices = playback->catchUpCount() + playback->stretchCount();
  const uint64_t splicedFrames = (playback->catchUpBytes() + playback->stretchBytes()) / frameBytes;
  const uint64_t fadeFrames = uint64_t(rate) * playback->catchUp().fadeMs.load() / 1000 + 1;
  const uint64_t refused = wiring.refused.load();
  const uint64_t skipped = wiring.waveIn0.device()->skippedBytes();

  const analysis src = analyse(readFile(dir / "src.raw"), frames);
  const analysis dst = analyse(readFile(dir / "dst.raw"), frames);
  ASSERT_GE(src.firstAt, 0) << "the signal never reached src";
  ASSERT_GE(dst.firstAt, 0) << "the signal never reached dst";
  // A frame both recordings hold: when it was recorded at src and when at dst.
  const int64_t common = std::max(src.firstIndex, dst.firstIndex);
  auto secondsOf = [](clock_type::time_point t) { return std::chrono::duration<double>(t.time_since_epoch()).count(); };
  const double latencyMs = ((secondsOf(atDst.startedAt()) + dst.positionOf(common) / rate) -
                            (secondsOf(atSrc.startedAt()) + src.positionOf(common) / rate)) *
                           1000.0;

  const uint32_t chainDropouts = ownDropouts(dst, src);
  std::printf(
      "pass-through over %u s: latency %.1f ms, frames %u/%u (first %lld), dropouts %u of the pass-through "
      "(%u at dst, %u already at src), changed %u, silent gaps %u, "
      "lost frames %llu, playback underruns %llu, refused bytes %llu, gated bytes %llu, catch-up splices %llu "
      "(%llu frames)\n",
      seconds, latencyMs, dst.found, frames, (long long)(dst.firstIndex - firstIndex), chainDropouts, dst.dropouts,
      src.dropouts, dst.changed, dst.silentGaps, (unsigned long long)dst.lostFrames, (unsigned long long)underruns,
      (unsigned long long)refused, (unsigned long long)skipped, (unsigned long long)splices,
      (unsigned long long)splicedFrames);
  RecordProperty("latency_ms", std::to_string(latencyMs));
  RecordProperty("dropouts", std::to_string(chainDropouts));

  // Every sample arrives unchanged, except where the playback catch-up reports a splice (a machine
  // that stalls the pass-through makes it cut a backlog or play a few ms twice): each splice may
  // change or drop the frames it spliced and those of its two crossfades, no more.
  const uint64_t spliceBudget = splicedFrames + splices * 2 * fadeFrames;
  if (splices == 0)
    EXPECT_EQ(dst.changed, 0u) << "samples were changed on the way";
  else
    EXPECT_LE(dst.changed, spliceBudget) << "samples were changed beyond the " << splices << " catch-up splices";
  // A machine whose run queue is longer than its cores cannot promise real-time sound: dropouts are
  // then reported, not judged.
  double load[1] = {0};
  const bool busy = getloadavg(load, 1) == 1 && load[0] > double(std::thread::hardware_concurrency());
  if (!busy) {
    // A counted underrun is the machine's pace, reported as such: it may explain one dropout.
    if (splices == 0)
      EXPECT_LE(chainDropouts, underruns) << "dropouts that no underrun explains";
    else
      EXPECT_LE(dst.lostFrames, spliceBudget) << "frames lost beyond the catch-up splices";
    EXPECT_EQ(refused, 0u) << "the playback queue overflowed";
  } else
    std::printf("machine too busy (load %.1f): dropouts not judged\n", load[0]);
  EXPECT_TRUE(dst.complete || busy) << "the end of the signal did not arrive";
  // The capture side was open before the signal started; only the sound server's own start-up of
  // the stream may cost the first milliseconds.
  EXPECT_LE(dst.firstIndex - firstIndex, int64_t(rate / 10));
  EXPECT_LT(latencyMs, 1000.0);  // generous here; the measured figure goes to the notes
}

}  // namespace
