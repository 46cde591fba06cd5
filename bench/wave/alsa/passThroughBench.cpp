// Capture -> playback pass-through over a PulseAudio server with the null sinks "src" and "dst"
// (scripts/with-test-pulse.sh): the wave engine on the ALSA backend side by side with
// `arecord | aplay` and `alsaloop`, in one run, on the same sinks, at 22050 Hz, 16 bits, stereo.
//
//   passThroughBench measure [--seconds N] [--only engine,arecord-aplay,alsaloop] [--chunks 25|100]
//       For each contender in turn: start it (capturing ALSA "default" = src.monitor, playing to
//       "default" = dst), play a noise signal into src, and record src.monitor and dst.monitor in
//       this process on one clock. Every 20 ms block of the signal is then looked up bit for bit in
//       both recordings: the time between its passage through src and through dst is the end-to-end
//       latency; blocks missing or changed at dst and jumps in the delay are dropouts. CPU is the
//       contender's processes' user + system time over the signal, from /proc.
//   passThroughBench engine [--seconds N] [--chunks-per-second N]
//       Only the engine's pass-through on device -1 (the contender the harness starts), until
//       SIGTERM/SIGINT or N seconds; prints its counters on exit. The backend is the ALSA one unless
//       TONVELL_AUDIO_BACKEND names another: then the process-wide default service is used, and the
//       program exits with 3 when that is still ALSA (the backend is not built in). --chunks-per-second
//       (also --chunks) sets the engine's chunk rate: 25 by default, 100 for the low-latency mode.
//       --chunk server makes the chunk the server's period where the service tells one (the lowest
//       mode: PipeWire's quantum), the chunk rate where it does not.
//       --stats FILE also writes the counters there, one "name value" per line, for the harness.
//       --rate own opens both devices at the capture device's own rate (the lowest mode), where the
//       service can say it.
//       TONVELL_BENCH_TRACE=1 prints the playback device's delay estimate, target, counters, waiting input
//       and header count every 200 ms.
//   passThroughBench backends
//       The backends built in (TONVELL_AUDIO_BACKEND's names), one a line.
//       The side-by-side measurement on both servers is bench/wave/run-pass-through-bench.sh.
//
// A benchmark, not a test: it prints figures and fails only when it cannot run at all.
#include <alsa/asoundlib.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <memory>
#include <vector>

#include "alsaWaveService.h"
#include "audioBackendRegistry.h"
#include "testProcess.h"
#include "unaWaveFormat.h"
#include "unaWaveInDevice.h"
#include "unaWaveOutDevice.h"
#include "unaWaveService.h"

namespace {

constexpr unsigned kRate = 22050;
constexpr unsigned kChannels = 2;
constexpr unsigned kBlock = kRate / 50;  // 20 ms blocks for matching
using clock_t_ = std::chrono::steady_clock;

double nowSeconds() { return std::chrono::duration<double>(clock_t_::now().time_since_epoch()).count(); }

std::atomic<bool> stopRequested{false};
void onSignal(int) { stopRequested = true; }
std::atomic<bool> snapshotRequested{false};
void onSnapshot(int) { snapshotRequested = true; }

// ---- the engine contender ------------------------------------------------------------------------

// The counters a checking harness needs to tell a counted drop from a lost sample.
void writeStats(const std::string& path, const unaWaveInDevice& capture, const unaWaveOutDevice& playback) {
  if (path.empty()) return;
  if (FILE* f = std::fopen(path.c_str(), "w")) {
    std::fprintf(f,
                 "underruns %llu\nservice-underflows %llu\ncatch-ups %llu\ncatch-up-bytes %llu\nstart-trims %llu\n"
                 "stretches %llu\nrefused-bytes %llu\ndropouts %llu\n",
                 (unsigned long long)playback.underrunCount(), (unsigned long long)playback.serviceUnderflowCount(),
                 (unsigned long long)playback.catchUpCount(), (unsigned long long)playback.catchUpBytes(),
                 (unsigned long long)playback.startTrimCount(), (unsigned long long)playback.stretchCount(),
                 (unsigned long long)playback.inOverloadBytes(),
                 (unsigned long long)(playback.dropoutCount() + capture.overflowCount()));
    std::fclose(f);
  }
}

int runEngine(double seconds, const alsaPcmTiming* capture_, const alsaPcmTiming* playback_, uint32_t chunksPerSecond,
              bool ownRate, const std::string& statsPath, bool serverPeriod = false) {
  signal(SIGTERM, onSignal);
  signal(SIGUSR1, onSnapshot);  // the harness's signal starts: the counters so far, beside the final ones
  signal(SIGINT, onSignal);
  const char* backend = std::getenv(kAudioBackendVariable);
  const bool alsaAsked = !backend || !*backend || std::string(backend) == "alsa";
  // A name no entry has would fall back to "auto" and run on another backend under this one's name.
  const bool builtIn = alsaAsked || std::string(backend) == "auto" || requestedAudioBackend(audioBackends(), backend);
  alsaWaveService alsa;
  unaWaveService& svc = !builtIn || alsaAsked ? static_cast<unaWaveService&>(alsa) : defaultWaveService();
  if (!builtIn || (!alsaAsked && std::string(backend) != "auto" && dynamic_cast<alsaWaveService*>(&svc))) {
    std::fprintf(stderr, "engine: backend '%s' is not built in\n", backend);
    return 3;
  }
  if (capture_ && playback_) alsa.setTiming(*capture_, *playback_);
  // The lowest mode works at the capture device's own rate (0: the service cannot say; keep the bench's).
  const uint32_t deviceRate = ownRate ? svc.waveInGetDeviceRate(WAVE_MAPPER) : 0;
  WAVEFORMATEX format{};
  fillPcmFormat(format, deviceRate ? deviceRate : kRate, 16, kChannels);
  unaWaveInDevice capture(WAVE_MAPPER, false, false, 5, svc);
  unaWaveOutDevice playback(WAVE_MAPPER, false, false, 5, svc);
  capture.setWantedChunksPerSecond(chunksPerSecond);
  playback.setWantedChunksPerSecond(chunksPerSecond);
  // --chunk server: the lowest mode's chunk, the server's period where it tells one.
  capture.setChunkFollowsServerPeriod(serverPeriod);
  playback.setChunkFollowsServerPeriod(serverPeriod);
  capture.setDeviceFormat(&format);
  playback.setDeviceFormat(&format);
  capture.onDataAvailable.set(
      [&](unaMsAcmStreamDevice*, const void* data, uint32_t len) { playback.write(data, len); });
  MMRESULT r = playback.open();
  if (r == MMSYSERR_NOERROR) r = capture.open();
  if (r != MMSYSERR_NOERROR) {
    std::fprintf(stderr, "engine: open failed: %s\n", capture.getErrorText(r).c_str());
    return 1;
  }
  const double until = nowSeconds() + seconds;
  uint32_t delayMs = 0, targetMs = 0;
  const bool trace = std::getenv("TONVELL_BENCH_TRACE") != nullptr;
  while (!stopRequested && nowSeconds() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (snapshotRequested.exchange(false) && !statsPath.empty()) writeStats(statsPath + ".start", capture, playback);
    delayMs = playback.delayMs();
    targetMs = playback.targetMs();
    if (trace)
      std::fprintf(stderr,
                   "trace %.2f delay %u target %u catchups %llu underruns %llu service-underflows %llu input %u "
                   "headers %u\n",
                   nowSeconds(), delayMs, targetMs, (unsigned long long)playback.catchUpCount(),
                   (unsigned long long)playback.underrunCount(), (unsigned long long)playback.serviceUnderflowCount(),
                   playback.getAvailableDataLen(true), playback.headerCount());
  }
  capture.close();
  playback.close();
  std::fprintf(stderr,
               "engine: captured %llu bytes, played %llu, playback underruns %llu (in the service %llu), refused "
               "%llu; delay %u ms, target %u ms, catch-ups %llu (%llu bytes; %llu at a start), stretches %llu (%llu "
               "bytes)\n",
               (unsigned long long)capture.outBytes(), (unsigned long long)playback.inBytes(),
               (unsigned long long)playback.underrunCount(), (unsigned long long)playback.serviceUnderflowCount(),
               (unsigned long long)playback.inOverloadBytes(), delayMs, targetMs,
               (unsigned long long)playback.catchUpCount(), (unsigned long long)playback.catchUpBytes(),
               (unsigned long long)playback.startTrimCount(), (unsigned long long)playback.stretchCount(),
               (unsigned long long)playback.stretchBytes());
  writeStats(statsPath, capture, playback);
  return 0;
}

// ---- recording both monitors on one clock -------------------------------------------------------

struct monitorRecorder {
  std::string device;
  std::vector<uint32_t> frames;  // one stereo 16-bit frame per entry
  double startTime = 0;          // clock time of frame 0
  std::atomic<bool> stop{false};
  std::thread thread;
  std::string error;

  explicit monitorRecorder(std::string dev) : device(std::move(dev)) {}

  void start(size_t capacityFrames) {
    frames.reserve(capacityFrames);
    thread = std::thread([this] { run(); });
  }
  void finish() {
    stop = true;
    if (thread.joinable()) thread.join();
  }

  void run() {
    snd_pcm_t* pcm = nullptr;
    int err = snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_CAPTURE, 0);
    if (err >= 0)
      err = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, kChannels, kRate, 0, 500000);
    if (err < 0) {
      error = device + ": " + snd_strerror(err);
      if (pcm) snd_pcm_close(pcm);
      return;
    }
    std::vector<uint32_t> buf(kRate / 50);
    std::vector<double> starts;  // estimates of the clock time of frame 0
    while (!stop) {
      const snd_pcm_sframes_t n = snd_pcm_readi(pcm, buf.data(), buf.size());
      if (n < 0) {
        if (snd_pcm_recover(pcm, int(n), 1) < 0) break;
        error = device + ": overrun";
        continue;
      }
      snd_pcm_sframes_t delay = 0;
      snd_pcm_delay(pcm, &delay);
      frames.insert(frames.end(), buf.begin(), buf.begin() + n);
      // The newest captured frame (read + still buffered) is "now".
      starts.push_back(nowSeconds() - double(frames.size() + size_t(std::max<snd_pcm_sframes_t>(delay, 0))) / kRate);
    }
    snd_pcm_close(pcm);
    if (!starts.empty()) {
      std::nth_element(starts.begin(), starts.begin() + starts.size() / 2, starts.end());
      startTime = starts[starts.size() / 2];
    }
  }
  double timeOf(size_t frame) const { return startTime + double(frame) / kRate; }
};

// Index of a recording: the position of every pair of adjacent frames (the noise makes them unique).
using frameIndex = std::unordered_map<uint64_t, uint32_t>;
frameIndex indexOf(const std::vector<uint32_t>& f, size_t from, size_t to) {
  frameIndex idx;
  idx.reserve(to - from);
  for (size_t i = from; i + 1 < to; ++i) idx.emplace((uint64_t(f[i]) << 32) | f[i + 1], uint32_t(i));
  return idx;
}
long findBlock(const std::vector<uint32_t>& f, const frameIndex& idx, const uint32_t* block) {
  auto it = idx.find((uint64_t(block[0]) << 32) | block[1]);
  if (it == idx.end() || it->second + kBlock > f.size()) return -1;
  return std::memcmp(&f[it->second], block, kBlock * 4) == 0 ? long(it->second) : -1;
}

std::vector<uint32_t> noise(size_t frames, uint32_t seed) {
  std::vector<uint32_t> out(frames);
  uint32_t x = seed;
  for (auto& v : out) {
    x = x * 1103515245u + 12345u;
    const uint32_t l = (x >> 16) & 0x7fff;
    x = x * 1103515245u + 12345u;
    const uint32_t r = (x >> 16) & 0x7fff;
    v = ((l - 0x4000) & 0xffff) | (((r - 0x4000) & 0xffff) << 16);
  }
  return out;
}

// ---- contenders as processes --------------------------------------------------------------------

struct contender {
  std::string name;
  std::vector<std::unique_ptr<testProcess>> processes;
};

std::unique_ptr<testProcess> spawn(const std::vector<std::string>& argv, int in, int out) {
  testProcess::options how;
  how.stdinFd = in;
  how.stdoutFd = out;
  return std::make_unique<testProcess>(argv, how);
}

std::vector<std::string> engineExtra;  // tuning options handed on to the engine contender

contender startContender(const std::string& name, const std::string& self, double seconds) {
  contender c{name, {}};
  const std::string rate = std::to_string(kRate), ch = std::to_string(kChannels);
  if (name == "engine") {
    std::vector<std::string> argv = {self, "engine", "--seconds", std::to_string(seconds)};
    argv.insert(argv.end(), engineExtra.begin(), engineExtra.end());
    c.processes.push_back(spawn(argv, -1, -1));
  } else if (name == "arecord-aplay") {
    int p[2];
    if (pipe(p) != 0) return c;
    c.processes.push_back(
        spawn({"arecord", "-q", "-D", "default", "-f", "S16_LE", "-r", rate, "-c", ch, "-t", "raw"}, -1, p[1]));
    c.processes.push_back(
        spawn({"aplay", "-q", "-D", "default", "-f", "S16_LE", "-r", rate, "-c", ch, "-t", "raw"}, p[0], -1));
    close(p[0]);
    close(p[1]);
  } else if (name == "alsaloop") {
    // 80 ms like the engine's pre-fill; no rate-adjusting sync, which would change samples.
    c.processes.push_back(spawn(
        {"alsaloop", "-C", "default", "-P", "default", "-f", "S16_LE", "-r", rate, "-c", ch, "-t", "80000", "-S", "0"},
        -1, -1));
  }
  return c;
}

// CPU seconds (user + system) of a process so far.
double cpuSeconds(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  const auto close = s.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(s.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; rest >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) {
      stime = std::stoull(field);
      break;
    }
  }
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

void stopContender(contender& c) {
  for (auto& p : c.processes) p->signal(SIGTERM);
  for (auto& p : c.processes) {
    if (p->waitStatus(3000) == -1) p->signal(SIGKILL);  // 3 s, then force
    p->waitStatus(5000);
  }
}

// ---- playing the signal into src ----------------------------------------------------------------

bool play(const std::vector<uint32_t>& frames, std::string& error) {
  snd_pcm_t* pcm = nullptr;
  int err = snd_pcm_open(&pcm, "pulse:src", SND_PCM_STREAM_PLAYBACK, 0);
  if (err >= 0)
    err = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, kChannels, kRate, 0, 200000);
  for (size_t at = 0; err >= 0 && at < frames.size();) {
    const snd_pcm_sframes_t n = snd_pcm_writei(pcm, &frames[at], std::min<size_t>(kBlock, frames.size() - at));
    if (n < 0)
      err = snd_pcm_recover(pcm, int(n), 1);
    else
      at += size_t(n);
  }
  if (err >= 0) snd_pcm_drain(pcm);
  if (pcm) snd_pcm_close(pcm);
  if (err < 0) error = std::string("pulse:src: ") + snd_strerror(err);
  return err >= 0;
}

// ---- analysis -----------------------------------------------------------------------------------

struct result {
  std::string name;
  size_t blocks = 0, blocksIn = 0, blocksIntact = 0, delayJumps = 0, lostRuns = 0;
  double latencyMs = 0, latencyMinMs = 0, latencyMaxMs = 0, cpuSeconds = 0, seconds = 0;
};

void analyse(result& r, const std::vector<uint32_t>& signal, const monitorRecorder& src, const monitorRecorder& dst,
             const frameIndex& srcIdx, const frameIndex& dstIdx) {
  std::vector<double> latencies;
  long lastShift = 0;
  bool haveShift = false, inLoss = false;
  for (size_t b = 0; b + kBlock <= signal.size(); b += kBlock) {
    ++r.blocks;
    const long p = findBlock(src.frames, srcIdx, &signal[b]);
    if (p < 0) continue;  // our own player dropped it: not the contender's doing
    ++r.blocksIn;
    const long q = findBlock(dst.frames, dstIdx, &signal[b]);
    if (q < 0) {
      if (!inLoss) ++r.lostRuns;
      inLoss = true;
      continue;
    }
    inLoss = false;
    ++r.blocksIntact;
    latencies.push_back((dst.timeOf(size_t(q)) - src.timeOf(size_t(p))) * 1000);
    const long shift = q - p;
    if (haveShift && shift != lastShift) ++r.delayJumps;
    lastShift = shift;
    haveShift = true;
  }
  if (!latencies.empty()) {
    std::sort(latencies.begin(), latencies.end());
    r.latencyMs = latencies[latencies.size() / 2];
    r.latencyMinMs = latencies.front();
    r.latencyMaxMs = latencies.back();
  }
}

int runMeasure(double seconds, const std::vector<std::string>& names) {
  char selfPath[4096] = {};
  if (readlink("/proc/self/exe", selfPath, sizeof selfPath - 1) <= 0) return 2;
  const double perContender = seconds + 6;
  const size_t capacity = size_t((perContender * double(names.size()) + 10) * kRate);
  monitorRecorder src("pulse:src.monitor"), dst("pulse:dst.monitor");
  src.start(capacity);
  dst.start(capacity);
  // An idle null sink takes a moment before its monitor delivers; let both settle.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));

  std::vector<result> results;
  std::vector<std::vector<uint32_t>> signals;
  uint32_t seed = 1;
  for (const auto& name : names) {
    result r;
    r.name = name;
    r.seconds = seconds;
    contender c = startContender(name, selfPath, seconds + 10);
    bool started = !c.processes.empty() &&
                   std::all_of(c.processes.begin(), c.processes.end(), [](const auto& p) { return p->started(); });
    if (!started) {
      std::fprintf(stderr, "%s: could not start\n", name.c_str());
      stopContender(c);
      continue;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // open and settle
    const auto sig = noise(size_t(seconds * kRate), seed++);
    std::vector<uint32_t> played(kRate / 4, 0);  // a quarter second of silence around it
    played.insert(played.end(), sig.begin(), sig.end());
    played.insert(played.end(), kRate / 4, 0);
    double cpu0 = 0;
    for (const auto& p : c.processes) cpu0 += cpuSeconds(p->pid());
    std::string error;
    if (!play(played, error)) std::fprintf(stderr, "%s: playing failed: %s\n", name.c_str(), error.c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));  // the tail passes through
    double cpu1 = 0;
    for (const auto& p : c.processes) cpu1 += cpuSeconds(p->pid());
    r.cpuSeconds = cpu1 - cpu0;
    stopContender(c);
    results.push_back(r);
    signals.push_back(sig);
  }
  src.finish();
  dst.finish();
  if (!src.error.empty()) std::fprintf(stderr, "recorder: %s\n", src.error.c_str());
  if (!dst.error.empty()) std::fprintf(stderr, "recorder: %s\n", dst.error.c_str());

  const frameIndex srcIdx = indexOf(src.frames, 0, src.frames.size());
  const frameIndex dstIdx = indexOf(dst.frames, 0, dst.frames.size());
  std::printf("\npass-through over PulseAudio null sinks, %u Hz, 16 bits, stereo, %.0f s of noise each\n", kRate,
              seconds);
  std::printf("%-14s %11s %15s %14s %9s %11s %8s %12s\n", "contender", "latency ms", "(min..max)", "intact blocks",
              "lost runs", "delay jumps", "CPU %", "CPU ms/s");
  for (size_t i = 0; i < results.size(); ++i) {
    result& r = results[i];
    analyse(r, signals[i], src, dst, srcIdx, dstIdx);
    const double wall = r.seconds + 1.25 + 1.0;
    std::printf("%-14s %11.1f %7.1f..%-7.1f %7zu/%-6zu %9zu %11zu %8.2f %12.2f\n", r.name.c_str(), r.latencyMs,
                r.latencyMinMs, r.latencyMaxMs, r.blocksIntact, r.blocksIn, r.lostRuns, r.delayJumps,
                100.0 * r.cpuSeconds / wall, 1000.0 * r.cpuSeconds / wall);
  }
  const result* engine = nullptr;
  for (auto& r : results)
    if (r.name == "engine") engine = &r;
  if (engine) {
    for (auto& r : results) {
      if (&r == engine || r.cpuSeconds <= 0) continue;
      std::printf("engine / %-14s latency %.2f, CPU %.2f\n", r.name.c_str(),
                  r.latencyMs > 0 ? engine->latencyMs / r.latencyMs : 0.0, engine->cpuSeconds / r.cpuSeconds);
    }
    std::printf("goals for the engine: latency <= 100 ms: %s; every sample unchanged: %s; no dropout: %s\n",
                engine->latencyMs > 0 && engine->latencyMs <= 100 ? "met" : "NOT met",
                engine->blocksIn > 0 && engine->blocksIntact == engine->blocksIn ? "met" : "NOT met",
                engine->lostRuns == 0 && engine->delayJumps == 0 ? "met" : "NOT met");
  }
  return results.empty() ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  double seconds = 10;
  uint32_t chunksPerSecond = unaMsAcmStreamDevice::defChunksPerSecond;
  std::vector<std::string> names = {"engine", "arecord-aplay", "alsaloop"};
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string opt = argv[i];
    if (opt == "--seconds") seconds = std::atof(argv[i + 1]);
    if (opt == "--chunks-per-second" || opt == "--chunks") {
      chunksPerSecond = uint32_t(std::atoi(argv[i + 1]));
      engineExtra.insert(engineExtra.end(), {"--chunks-per-second", argv[i + 1]});
    }
    if (opt == "--periods" || opt == "--buffers") engineExtra.insert(engineExtra.end(), {opt, argv[i + 1]});
    if (opt == "--only") {
      names.clear();
      std::stringstream list(argv[i + 1]);
      for (std::string n; std::getline(list, n, ',');) names.push_back(n);
    }
  }
  if (mode == "engine") {
    // Optional ALSA sizes in ms, for tuning: --periods CAPTURE,PLAYBACK --buffers CAPTURE,PLAYBACK
    alsaPcmTiming capture{40000, 200000}, playback{40000, 80000};
    bool tuned = false;
    std::string statsPath;
    bool ownRate = false, serverPeriod = false;
    for (int i = 2; i + 1 < argc; i += 2) {
      const std::string opt = argv[i];
      if (opt == "--stats") statsPath = argv[i + 1];
      if (opt == "--chunk") serverPeriod = std::string(argv[i + 1]) == "server";
      if (opt == "--rate") ownRate = std::string(argv[i + 1]) == "own";
      unsigned a = 0, b = 0;
      if (std::sscanf(argv[i + 1], "%u,%u", &a, &b) != 2) continue;
      if (opt == "--periods") capture.periodUs = a * 1000, playback.periodUs = b * 1000, tuned = true;
      if (opt == "--buffers") capture.bufferUs = a * 1000, playback.bufferUs = b * 1000, tuned = true;
    }
    return runEngine(seconds, tuned ? &capture : nullptr, tuned ? &playback : nullptr, chunksPerSecond, ownRate,
                     statsPath, serverPeriod);
  }
  if (mode == "measure") return runMeasure(seconds, names);
  if (mode == "backends") {  // the harness skips contenders of a backend this build lacks
    for (const auto& entry : audioBackends()) std::printf("%s\n", entry.name);
    return 0;
  }
  std::fprintf(stderr,
               "usage: %s measure [--seconds N] [--only engine,arecord-aplay,alsaloop]\n"
               "       %s engine [--seconds N] [--chunks-per-second N] [--rate own] [--chunk server] [--stats FILE]\n"
               "       %s backends\n"
               "Run under scripts/with-test-pulse.sh (see bench/wave/alsa/run-pass-through-bench.sh).\n",
               argv[0], argv[0], argv[0]);
  return 2;
}
