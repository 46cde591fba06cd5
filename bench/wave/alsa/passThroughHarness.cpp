// Side-by-side pass-through measurement on a test sound server (scripts/with-test-pulse.sh or
// scripts/with-test-pipewire.sh): every contender passes ALSA "default" capture (src.monitor) to
// "default" playback (dst) at 22050 Hz, 16 bits, stereo, while this program plays a noise signal
// into src and records src.monitor and dst.monitor on one clock.
//
//   passThroughHarness [--mode steady|starts|stall|pauses|short-pauses|gaps|stress] [--seconds N] [--starts N]
//                      [--contenders LIST] [--engine PATH] [--series FILE] [--shared-desktop]
//                      [--quantum N] [--check | --strict]
//
// Contenders: engine, engine-low (the engine at 100 chunks per second), engine-pulse and
// engine-pulse-low (the same with TONVELL_AUDIO_BACKEND=pulse), engine-loop and engine-loop-low (the
// program tonvell-loop of the same build, default settings or --low-latency); each with -lowest for the
// lowest mode (5 ms chunks; tonvell-loop --latency=lowest), arecord-aplay, alsaloop, and
// module-loopback (the server's own loopback at latency_msec=40, loaded with pactl). On PipeWire also
// engine-pw, engine-pw-low and engine-pw-lowest (TONVELL_AUDIO_BACKEND=pipewire, the native backend;
// the lowest mode at the graph's rate), engine-loop-pw, -pw-low and -pw-lowest (tonvell-loop on it,
// --latency=standard|low|lowest), and PipeWire's own pw-loopback from src's monitor to dst: its
// default, pw-loopback-10 (`-l 10`, its latency in ms) and pw-loopback-5 (`-l 5`); elsewhere they are
// skipped, and so are the -pw ones where the build has no pipewire backend. Any engine contender with
// -own at the end (engine-pw-own, engine-loop-pw-low-own) opens at the device's own rate (the graph's
// on PipeWire, so that the client resamples nothing; tonvell-loop --rate=0). An engine
// contender whose program exits with 3 at once (backend or chunk rate not built in) is skipped with
// a note. NAME=COMMAND (no commas) runs any program through /bin/sh as contender NAME, e.g.
// "engine-tray=env QT_QPA_PLATFORM=offscreen build-release/shell/tonvell" against the same without
// its level meter; a NAME starting with "engine" is compared with the peers.
//
// Modes:
//   steady  each contender once, N seconds of signal (default 10): latency (median, min..max,
//           first and last 5 s for drift), blocks found, samples unchanged, dropouts, client CPU,
//           the server's CPU, the client's wakeups per second and its CPU per thread;
//   starts  each contender started K times (default 10) with a short signal: the latency of each;
//   stall   the client is stopped (SIGSTOP) for 300 ms and later for 1 s: latency before, peak, and
//           the time after SIGCONT until it is back within 10 ms of its value before;
//   pauses  the server and the client stopped together, as when the machine itself pauses (a busy
//           virtual machine host): 60, 100, 150 and 250 ms, twice, 5 s apart from 5 s on; latency
//           in the first 5 s and in the last 5 s (long after the last pause), as in a long run;
//   short-pauses  the same with the pauses this machine takes by itself: 15, 25 and 35 ms, 24 in
//           all, 2.5 s apart from 3 s on (one dropout each at best: the sound of the pause is late);
//   gaps    the server alone stopped (SIGSTOP) for 150 ms three times, 4 s apart from 3 s on: the
//           gaps the bench finds beside the dropouts each engine and tonvell-loop counted;
//   stress  `stress-ng --cpu N` (N the processors online, at least 2) for 25 s in the middle of the
//           signal: latency during and after.
//
// Matching: each 20 ms block of the signal is looked up in both recordings, first bit for bit, then
// (PipeWire converts every stream to float and its own rate) by normalised correlation around the
// place it was expected. Its latency is the time between its passage through src and through dst
// (when each monitor's recorder could first read it).
// Blocks missing at dst and jumps in the delay are dropouts; "unchanged" counts the blocks that
// arrived bit for bit, of those found at dst that were recorded bit for bit at src.
//
// Machine pauses: a thread of this program on each processor sleeps 2 ms at a time through each
// trial; when one wakes more than 10 ms after it last ran, its processor stood still (on an idle
// machine nothing else holds it: a virtual machine's host that is busy holds back one processor or
// all; on the 2-core bench machine both stop together for 10-35 ms, a few to forty times a minute,
// with nothing of the guest's running). Whatever ran there stops, and when the server goes on its sink
// plays the time it missed at once: a client whose buffer in the server holds less than the pause
// runs dry. A pause over 40 ms is a stall. The steady and starts modes say how many pauses and
// stalls each trial saw, the longest, and how many of its dropouts began beside one (0.1 s before
// a pause to 0.25 s after it; 0.3 s before a stall to 2 s after, which a catch-up takes that long
// to undo), with the share of the trial those windows cover (what chance alone would put beside
// one).
//
// CPU: user + system time from /proc/<pid>/stat over the signal; the server's processes are those in
// TONVELL_TEST_SERVER_PIDS (else TONVELL_TEST_PULSE_PID). Wakeups: voluntary + involuntary context
// switches from /proc/<pid>/task/*/status, summed by thread name; wakes: the voluntary ones alone (each
// a wait of the thread that ended), which a busy machine does not add to. The bench smoke holds the
// wakes to the figures of docs/audio-path.md. CPU by thread: user + system time from
// /proc/<pid>/task/*/stat, summed by the same names.
//
// --shared-desktop runs, beside each contender and from a second before it, what a desktop runs on the
// same devices: parec at 10 ms on src.monitor and on dst.monitor, a volume control's level meters on
// both (desktopPeakMeter: peak detection, one value a fragment) and pacat at 10 ms playing silence
// into dst. The sources then hand over their sound in 10 ms pieces, and dst renders for the shortest
// latency asked of it. On PipeWire the recorders and the player are its native clients (pw-record and
// pw-play at 10 ms, where installed), the meters a pulse client's as a volume control's are.
//
// --quantum N (PipeWire) forces the graph's quantum for the run, `pw-metadata -n settings 0
// clock.force-quantum N`, and puts 0 back at the end: the program never does that itself; the bench
// does it to measure the lowest mode at a given period. With pw-loopback among the contenders, the
// steady mode ends with a summary of every engine contender beside the pw-loopback of its latency
// mode: latency against the native backend's goal (60 ms, 15 ms, three quanta + 2 ms at a forced
// quantum), blocks lost, dropouts, and client + server CPU as a ratio of the peer's (goal 1.5).
//
// --strict (implies --check) holds the engines to quiet conditions: while the signal runs (an engine
// notes its counters as it starts, on SIGUSR1) no splice or dropout of the engine's, no block lost or
// moved, and on PulseAudio every block unchanged; through ALSA's pulse plugin, which hides a gap in the
// server from its client, breaks with no splice of the engine's are reported instead.
//
// --check turns the steady mode into a pass/fail end-to-end check (the CTest tests): the signal must
// arrive (at least 90 % of its blocks found), with a latency below 1 s, and - except on PipeWire
// (TONVELL_TEST_PIPEWIRE) - every found block unchanged but those beside a dropout or a splice the
// engine counted. It exits with 77 (skipped) when every contender was skipped, or when no test
// server runs (TONVELL_TEST_PULSE unset) outside CI.
// Otherwise the program fails only when it cannot run at all.
#include <alsa/asoundlib.h>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

extern char** environ;

namespace {

constexpr unsigned kRate = 22050;
constexpr unsigned kChannels = 2;
constexpr unsigned kBlock = kRate / 50;  // 20 ms blocks for matching
constexpr double kLeadSeconds = 0.25;    // silence before and after each signal
constexpr double kMinCorrelation = 0.6;  // random noise blocks stay far below (about 0.15)

double nowSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
void sleepSeconds(double s) {
  if (s > 0) std::this_thread::sleep_for(std::chrono::duration<double>(s));
}

// ---- recording both monitors on one clock -------------------------------------------------------

struct monitorRecorder {
  std::string device;
  std::vector<int16_t> samples;  // interleaved stereo
  // After each read: frames recorded so far and the estimated clock time of frame 0. A server may
  // deliver nothing while a sink is idle (PipeWire suspends it), which moves every later frame; so a
  // frame's time is taken from the estimates around it, not from one for the whole recording.
  struct mark {
    size_t frames;
    double start;
  };
  std::vector<mark> marks;
  std::atomic<bool> stop{false};
  std::thread thread;
  std::string error;

  explicit monitorRecorder(std::string dev) : device(std::move(dev)) {}
  size_t frames() const { return samples.size() / kChannels; }

  void start(size_t capacityFrames) {
    samples.reserve(capacityFrames * kChannels);
    marks.reserve(capacityFrames / kBlock * 2 + 16);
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
    std::vector<int16_t> buf(kBlock * kChannels);
    while (!stop) {
      const snd_pcm_sframes_t n = snd_pcm_readi(pcm, buf.data(), kBlock);
      if (n < 0) {
        if (snd_pcm_recover(pcm, int(n), 1) < 0) break;
        error = device + ": overrun";
        continue;
      }
      // What has arrived and waits to be read, not snd_pcm_delay: that adds the latency the server
      // reports for the source, which for a null sink's monitor is the sink's own estimate of what it
      // rendered ahead, 0-20 ms and wandering (it moved the measured latency by up to 20 ms).
      const snd_pcm_sframes_t waiting = std::max<snd_pcm_sframes_t>(snd_pcm_avail(pcm), 0);
      samples.insert(samples.end(), buf.begin(), buf.begin() + n * kChannels);
      // The newest frame that arrived (read + still buffered) is "now", at the latest.
      marks.push_back({frames(), nowSeconds() - double(frames() + size_t(waiting)) / kRate});
    }
    snd_pcm_close(pcm);
  }

  // The clock time of frame 0 as the reads within a second around `frame` see it: their earliest.
  // A read can only come late (the server hands sound over in blocks, the thread wakes late), never
  // early, so the earliest is the one right after a block arrived. (Their median flipped between a
  // block's start and end as the share of reads on either side changed: steps of up to 20 ms.)
  double startNear(double frame) const {
    if (marks.empty()) return 0;
    auto lo = std::lower_bound(marks.begin(), marks.end(), frame - kRate,
                               [](const mark& m, double f) { return double(m.frames) < f; });
    auto hi =
        std::lower_bound(lo, marks.end(), frame + kRate, [](const mark& m, double f) { return double(m.frames) < f; });
    if (lo == hi) {  // none that close: the nearest
      if (lo == marks.end()) --lo;
      return lo->start;
    }
    return std::min_element(lo, hi, [](const mark& a, const mark& b) { return a.start < b.start; })->start;
  }
  double timeOf(double frame) const { return startNear(frame) + frame / kRate; }
  double frameAt(double time) const {
    if (marks.empty()) return 0;
    double frame = (time - marks[marks.size() / 2].start) * kRate;
    for (int i = 0; i < 3; ++i) frame = (time - startNear(frame)) * kRate;
    return frame;
  }
};

// ---- the test signal ------------------------------------------------------------------------------

// Noise below full scale, smoothed over four samples: band-limited enough that a copy resampled by
// the server still correlates well with it at any fraction of a sample, and still noise-like enough
// that every stretch of it is unique.
std::vector<int16_t> noise(size_t frames, uint32_t seed) {
  std::vector<int16_t> out(frames * kChannels);
  uint32_t x = seed * 2654435761u + 1;
  int32_t history[kChannels][4] = {};
  for (size_t i = 0; i < frames; ++i)
    for (unsigned c = 0; c < kChannels; ++c) {
      x = x * 1103515245u + 12345u;
      const int32_t v = int32_t(x >> 16) - 0x8000;  // the high bits: the low ones repeat soon
      int32_t* h = history[c];
      h[3] = h[2], h[2] = h[1], h[1] = h[0], h[0] = v;
      out[i * kChannels + c] = int16_t((h[0] + h[1] + h[2] + h[3]) / 6);  // about -12 dBFS peak
    }
  return out;
}

// ---- finding signal blocks in a recording ---------------------------------------------------------

struct found {
  long frame = -1;  // position in the recording, -1 when not found
  bool exact = false;
};

class blockFinder {
public:
  explicit blockFinder(const monitorRecorder& r) : rec_(r) {
    // Index of the exact recording: the position of every pair of adjacent frames.
    const auto* f = reinterpret_cast<const uint32_t*>(r.samples.data());
    const size_t n = r.frames();
    index_.reserve(n);
    for (size_t i = 0; i + 1 < n; ++i) index_.emplace((uint64_t(f[i]) << 32) | f[i + 1], uint32_t(i));
  }

  // Looks for the block exactly, then by correlation within [from, to) frames, nearest to `expect`
  // first (a narrow window, then the whole range).
  found find(const int16_t* block, long expect, long from, long to) const {
    from = std::max(from, 0L);
    to = std::min(to, long(rec_.frames()) - long(kBlock));
    if (from >= to) return {};
    const auto* b = reinterpret_cast<const uint32_t*>(block);
    auto it = index_.find((uint64_t(b[0]) << 32) | b[1]);
    if (it != index_.end() && long(it->second) >= from && long(it->second) < to && same(block, long(it->second)))
      return {long(it->second), true};
    found f;
    if (expect >= from && expect < to) f = correlate(block, std::max(from, expect - 66), std::min(to, expect + 66));
    if (f.frame < 0) f = correlate(block, from, to);
    // The index keeps the first place of each pair of frames only: an exact copy may be elsewhere.
    if (f.frame >= 0) f.exact = same(block, f.frame);
    return f;
  }

private:
  found correlate(const int16_t* block, long from, long to) const {
    double energy = 0;
    for (unsigned i = 0; i < kBlock * kChannels; ++i) energy += double(block[i]) * block[i];
    if (energy <= 0) return {};
    double best = kMinCorrelation;
    long bestAt = -1;
    for (long p = from; p < to; ++p) {
      const int16_t* r = &rec_.samples[size_t(p) * kChannels];
      double cross = 0, own = 0;
      for (unsigned i = 0; i < kBlock * kChannels; ++i) {
        cross += double(block[i]) * r[i];
        own += double(r[i]) * r[i];
      }
      if (own <= 0 || cross <= 0) continue;
      const double c = cross / std::sqrt(energy * own);
      if (c > best) best = c, bestAt = p;
    }
    return {bestAt, false};
  }

  bool same(const int16_t* block, long at) const {
    return std::memcmp(&rec_.samples[size_t(at) * kChannels], block, kBlock * 4) == 0;
  }

  const monitorRecorder& rec_;
  std::unordered_map<uint64_t, uint32_t> index_;
};

// ---- processes ------------------------------------------------------------------------------------

pid_t spawn(const std::vector<std::string>& argv, int in, int out, const std::vector<std::string>& extraEnv = {}) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (in >= 0) posix_spawn_file_actions_adddup2(&fa, in, 0);
  if (out >= 0) posix_spawn_file_actions_adddup2(&fa, out, 1);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> env;
  for (char** e = environ; *e; ++e) {
    bool replaced = false;
    for (auto& x : extraEnv) replaced |= std::strncmp(*e, x.c_str(), x.find('=') + 1) == 0;
    if (!replaced) env.push_back(*e);
  }
  for (auto& x : extraEnv) env.push_back(const_cast<char*>(x.c_str()));
  env.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), env.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

std::string readFile(const std::string& path) {
  std::ifstream f(path);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// User + system seconds of one thread (or process) from its stat file's text.
double cpuSecondsOfStat(const std::string& s) {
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

// CPU seconds (user + system) of a process so far.
double cpuSeconds(pid_t pid) { return cpuSecondsOfStat(readFile("/proc/" + std::to_string(pid) + "/stat")); }
double cpuSeconds(const std::vector<pid_t>& pids) {
  double sum = 0;
  for (pid_t p : pids) sum += cpuSeconds(p);
  return sum;
}

// Context switches so far of every thread of the processes, summed by "process:thread" name (the main
// thread carries the process's name, other threads left without a name "unnamed"), with the number of
// such threads.
struct threadSwitches {
  unsigned long long switches = 0;
  unsigned long long voluntary = 0;
  unsigned threads = 0;
  double cpuSeconds = 0;  // user + system time of those threads
};

std::map<std::string, threadSwitches> switchesByThread(const std::vector<pid_t>& pids) {
  std::map<std::string, threadSwitches> out;
  for (pid_t pid : pids) {
    const std::string base = "/proc/" + std::to_string(pid);
    std::string proc = readFile(base + "/comm");
    if (!proc.empty() && proc.back() == '\n') proc.pop_back();
    DIR* d = opendir((base + "/task").c_str());
    if (!d) continue;
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      const std::string task = base + "/task/" + e->d_name;
      std::string name = readFile(task + "/comm");
      if (!name.empty() && name.back() == '\n') name.pop_back();
      // A thread that never got a name of its own carries the process's (libpipewire's real-time data
      // thread does): apart from the main thread, it is "unnamed".
      if (name == proc && std::to_string(pid) != e->d_name) name = "unnamed";
      std::istringstream status(readFile(task + "/status"));
      unsigned long long sum = 0, voluntary = 0;
      for (std::string line; std::getline(status, line);) {
        const bool isVoluntary = line.rfind("voluntary_ctxt_switches:", 0) == 0;
        if (!isVoluntary && line.rfind("nonvoluntary_ctxt_switches:", 0) != 0) continue;
        const unsigned long long n = std::stoull(line.substr(line.find(':') + 1));
        sum += n;
        if (isVoluntary) voluntary += n;
      }
      auto& entry = out[proc + ":" + name];
      entry.switches += sum;
      entry.voluntary += voluntary;
      entry.cpuSeconds += cpuSecondsOfStat(readFile(task + "/stat"));
      ++entry.threads;
    }
    closedir(d);
  }
  return out;
}

std::string run(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// ---- contenders -----------------------------------------------------------------------------------

std::string enginePath;

struct contender {
  std::string name;
  std::vector<pid_t> pids;  // the client's processes (none for the server's own loopback)
  std::string module;       // module index of a loaded module-loopback
  bool started = false;
  std::string note;
  std::string statsPath;  // where an engine leaves its counters when it exits
};

bool isEngine(const std::string& name) { return name.rfind("engine", 0) == 0; }
// On PipeWire's own client library: the engine's native backend, and PipeWire's own pw-loopback.
bool isNativePipewire(const std::string& name) { return name.find("-pw") != std::string::npos; }
bool isPwLoopback(const std::string& name) { return name.rfind("pw-loopback", 0) == 0; }
// The latency mode a contender's name asks for: "lowest", "low" (10 ms) or "" (the default).
// A contender ending in -own opens at the device's own rate (the graph's on PipeWire: nothing resampled
// in the client), in any mode.
bool atOwnRate(const std::string& name) { return name.size() > 4 && name.compare(name.size() - 4, 4, "-own") == 0; }
std::string latencyMode(const std::string& name) {
  const std::string mode = atOwnRate(name) ? name.substr(0, name.size() - 4) : name;
  if (mode.find("-lowest") != std::string::npos) return "lowest";
  if (mode.size() >= 4 && mode.compare(mode.size() - 4, 4, "-low") == 0) return "low";
  return "";
}
// The program tonvell-loop itself as users run it (default settings; -low: --low-latency).
bool isLoopProgram(const std::string& name) { return name.rfind("engine-loop", 0) == 0; }
std::string loopProgramPath() {
  return enginePath.substr(0, enginePath.rfind("/bench/wave/alsa/") + 1) + "shell/loop/tonvell-loop";
}
// Whether this build has the backend (the engine's program lists them); tonvell-loop of the same
// build has the same.
bool backendBuiltIn(const std::string& backend) {
  static const std::string list = run(enginePath + " backends 2>/dev/null");
  std::istringstream lines(list);
  for (std::string line; std::getline(lines, line);)
    if (line == backend) return true;
  return false;
}

// ---- the shared desktop: other clients of the same devices at short latencies ----------------------

bool sharedDesktop = false;

// Beside each contender: a recorder at 10 ms on the source and one on the output's monitor (a voice
// chat, a recorder), the level meters a volume control opens on both, and a player at 10 ms into the
// output (silence, so that the output's samples stay comparable). All at the sinks' own format: a
// stream of another rate may make the server switch an idle sink to that rate.
bool onPipewire() { return std::getenv("TONVELL_TEST_PIPEWIRE") != nullptr; }
bool haveProgram(const char* name) { return run(std::string("command -v ") + name + " 2>/dev/null") != ""; }

// On PipeWire the recorders and the player are its own clients (pw-record, pw-play), as a native
// voice chat or recorder is; the meters stay a pulse client's, as a volume control's are.
std::vector<pid_t> startNativeDesktopPeers(int null) {
  const std::vector<std::string> format = {"--rate",   "22050", "--channels", "2",
                                           "--format", "s16",   "--latency",  "10ms"};
  auto with = [&](std::vector<std::string> argv) {
    argv.insert(argv.end() - 1, format.begin(), format.end());  // before the file name "-"
    return argv;
  };
  const std::string monitor = "{ stream.capture.sink=true }";
  std::vector<pid_t> pids = {
      spawn(with({"pw-record", "--target", "src", "-P", monitor, "-"}), null, null),
      spawn(with({"pw-record", "--target", "dst", "-P", monitor, "-"}), null, null),
  };
  const int zero = open("/dev/zero", O_RDONLY);
  pids.push_back(spawn(with({"pw-play", "--target", "dst", "-"}), zero, null));
  close(zero);
  return pids;
}

std::vector<pid_t> startDesktopPeers() {
  const int null = open("/dev/null", O_RDWR);
  if (onPipewire() && haveProgram("pw-record") && haveProgram("pw-play")) {
    auto pids = startNativeDesktopPeers(null);
    pids.push_back(
        spawn({enginePath.substr(0, enginePath.rfind('/') + 1) + "desktopPeakMeter", "src.monitor", "dst.monitor"},
              null, null));
    close(null);
    return pids;
  }
  const std::vector<std::string> format = {"--rate=22050", "--channels=2", "--format=s16le", "--raw",
                                           "--latency-msec=10"};
  auto with = [&](std::vector<std::string> argv) {
    argv.insert(argv.end(), format.begin(), format.end());
    return argv;
  };
  std::vector<pid_t> pids = {
      spawn(with({"parec", "-d", "src.monitor"}), null, null),
      spawn(with({"parec", "-d", "dst.monitor"}), null, null),
      spawn({enginePath.substr(0, enginePath.rfind('/') + 1) + "desktopPeakMeter", "src.monitor", "dst.monitor"}, null,
            null),
  };
  const int zero = open("/dev/zero", O_RDONLY);
  pids.push_back(spawn(with({"pacat", "-d", "dst"}), zero, null));
  close(zero);
  close(null);
  return pids;
}

void stopDesktopPeers(const std::vector<pid_t>& pids) {
  for (pid_t p : pids)
    if (p > 0) kill(p, SIGTERM);
  for (pid_t p : pids)
    if (p > 0) waitpid(p, nullptr, 0);
}
// The name a contender is reported under: NAME of NAME=COMMAND, else the contender itself.
std::string labelOf(const std::string& contender) { return contender.substr(0, contender.find('=')); }

contender startContender(const std::string& name, double seconds) {
  contender c{name, {}, {}, false, {}, {}};
  const std::string rate = std::to_string(kRate), ch = std::to_string(kChannels);
  if (const auto eq = name.find('='); eq != std::string::npos) {
    // Any program run by the shell, e.g. the tray program with and without its level meter.
    c.name = labelOf(name);
    c.pids.push_back(spawn({"/bin/sh", "-c", "exec " + name.substr(eq + 1)}, -1, -1));
  } else if ((isNativePipewire(name) || isPwLoopback(name)) && !onPipewire()) {
    c.note = "skipped: PipeWire only";
    return c;
  } else if (isNativePipewire(name) && !backendBuiltIn("pipewire")) {
    c.note = "skipped: backend or chunk rate not built in (pipewire)";
    return c;
  } else if (isPwLoopback(name)) {
    // PipeWire's own loopback from src's monitor to dst; -N: `-l N`, its latency in ms.
    std::vector<std::string> argv = {"pw-loopback", "-C", "src", "--capture-props", "stream.capture.sink=true",
                                     "-P",          "dst"};
    if (const auto dash = name.rfind('-'); dash > std::strlen("pw") && std::isdigit(name[dash + 1]))
      argv.insert(argv.end(), {"-l", name.substr(dash + 1)});
    const int null = open("/dev/null", O_RDWR);
    c.pids.push_back(spawn(argv, null, null));
    close(null);
  } else if (isLoopProgram(name)) {
    static int loopNumber = 0;
    c.statsPath = (std::getenv("TMPDIR") ? std::string(std::getenv("TMPDIR")) : std::string("/tmp")) +
                  "/tonvell-bench-" + std::to_string(getpid()) + "-loop" + std::to_string(++loopNumber) + ".out";
    std::vector<std::string> argv = {loopProgramPath(), "--time=" + std::to_string(int(seconds))};
    const std::string mode = latencyMode(name);
    if (isNativePipewire(name))  // its three modes by their names
      argv.push_back("--latency=" + (mode.empty() ? std::string("standard") : mode));
    else if (mode == "lowest")
      argv.push_back("--latency=lowest");
    else if (mode == "low")
      argv.push_back("--low-latency");
    if (atOwnRate(name)) argv.push_back("--rate=0");
    const int out = open(c.statsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> env;
    if (isNativePipewire(name)) env.push_back("TONVELL_AUDIO_BACKEND=pipewire");
    c.pids.push_back(spawn(argv, -1, out, env));
    if (out >= 0) close(out);
  } else if (isEngine(name)) {
    std::vector<std::string> argv = {enginePath, "engine", "--seconds", std::to_string(seconds)};
    // -lowest: the server's period where it tells one (PipeWire's quantum), else 5 ms chunks; the
    // test sinks' own rate is the bench's, so nothing else changes.
    const std::string mode = latencyMode(name);
    if (mode == "lowest")
      argv.insert(argv.end(), {"--chunks-per-second", "200", "--chunk", "server"});
    else if (mode == "low")
      argv.insert(argv.end(), {"--chunks-per-second", "100"});
    // On PipeWire the lowest mode opens at the graph's rate, so that nothing is converted.
    if ((mode == "lowest" && isNativePipewire(name)) || atOwnRate(name)) argv.insert(argv.end(), {"--rate", "own"});
    static int trialNumber = 0;
    c.statsPath = (std::getenv("TMPDIR") ? std::string(std::getenv("TMPDIR")) : std::string("/tmp")) +
                  "/tonvell-bench-" + std::to_string(getpid()) + "-" + std::to_string(++trialNumber) + ".stats";
    argv.insert(argv.end(), {"--stats", c.statsPath});
    const bool pulse = name.find("-pulse") != std::string::npos;
    const std::string backend = isNativePipewire(name) ? "pipewire" : pulse ? "pulse" : "alsa";
    c.pids.push_back(spawn(argv, -1, -1, {"TONVELL_AUDIO_BACKEND=" + backend}));
  } else if (name == "arecord-aplay") {
    int p[2];
    if (pipe(p) != 0) return c;
    c.pids.push_back(
        spawn({"arecord", "-q", "-D", "default", "-f", "S16_LE", "-r", rate, "-c", ch, "-t", "raw"}, -1, p[1]));
    c.pids.push_back(
        spawn({"aplay", "-q", "-D", "default", "-f", "S16_LE", "-r", rate, "-c", ch, "-t", "raw"}, p[0], -1));
    close(p[0]);
    close(p[1]);
  } else if (name == "alsaloop") {
    // 80 ms like the engine's pre-fill; no rate-adjusting sync, which would change samples.
    c.pids.push_back(spawn(
        {"alsaloop", "-C", "default", "-P", "default", "-f", "S16_LE", "-r", rate, "-c", ch, "-t", "80000", "-S", "0"},
        -1, -1));
  } else if (name == "module-loopback") {
    c.module = run("pactl load-module module-loopback source=src.monitor sink=dst latency_msec=40 2>/dev/null");
    c.started = !c.module.empty() && std::all_of(c.module.begin(), c.module.end(), ::isdigit);
    if (!c.started) c.note = "pactl load-module module-loopback failed";
    return c;
  } else {
    c.note = "unknown contender";
    return c;
  }
  c.started = !c.pids.empty() && std::all_of(c.pids.begin(), c.pids.end(), [](pid_t p) { return p > 0; });
  if (!c.started) c.note = "could not start";
  return c;
}

// An engine that cannot run this variant exits with 3 at once.
void checkStillRunning(contender& c) {
  for (pid_t& p : c.pids) {
    int status = 0;
    if (p > 0 && waitpid(p, &status, WNOHANG) == p) {
      c.started = false;
      c.note = WIFEXITED(status) && WEXITSTATUS(status) == 3 ? "skipped: backend or chunk rate not built in"
                                                             : "exited early";
      p = -1;
    }
  }
}

void stopContender(contender& c) {
  if (!c.module.empty()) run("pactl unload-module " + c.module + " 2>/dev/null");
  for (pid_t p : c.pids)
    if (p > 0) kill(p, SIGCONT), kill(p, SIGTERM);
  for (pid_t p : c.pids) {
    if (p <= 0) continue;
    bool gone = false;
    for (int i = 0; i < 300 && !gone; ++i) {  // 3 s, then force
      gone = waitpid(p, nullptr, WNOHANG) == p;
      if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!gone) {
      kill(p, SIGKILL);
      waitpid(p, nullptr, 0);
    }
  }
  c.pids.clear();
}

std::vector<pid_t> serverPids() {
  std::vector<pid_t> out;
  const char* list = std::getenv("TONVELL_TEST_SERVER_PIDS");
  if (!list) list = std::getenv("TONVELL_TEST_PULSE_PID");
  std::stringstream s(list ? list : "");
  for (std::string p; std::getline(s, p, ',');)
    if (!p.empty()) out.push_back(pid_t(std::atoi(p.c_str())));
  return out;
}

// ---- playing the signal into src ------------------------------------------------------------------

// Plays frames into src; returns the clock time at which frame 0 entered src (estimated from the
// first write and the stream's delay), or a negative value on failure.
double play(const std::vector<int16_t>& samples, std::string& error) {
  snd_pcm_t* pcm = nullptr;
  int err = snd_pcm_open(&pcm, "pulse:src", SND_PCM_STREAM_PLAYBACK, 0);
  if (err >= 0)
    err = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, kChannels, kRate, 0, 200000);
  const size_t frames = samples.size() / kChannels;
  const double started = nowSeconds();
  for (size_t at = 0; err >= 0 && at < frames;) {
    const snd_pcm_sframes_t n = snd_pcm_writei(pcm, &samples[at * kChannels], std::min<size_t>(kBlock, frames - at));
    if (n < 0)
      err = snd_pcm_recover(pcm, int(n), 1);
    else
      at += size_t(n);
  }
  if (err >= 0) snd_pcm_drain(pcm);
  if (pcm) snd_pcm_close(pcm);
  if (err < 0) error = std::string("pulse:src: ") + snd_strerror(err);
  return err >= 0 ? started : -1;
}

// ---- machine pauses ---------------------------------------------------------------------------------

struct machinePause {
  double start;    // nowSeconds() when the watch last ran before it
  double seconds;  // how long the watch did not run
};

constexpr double kPauseSeconds = 0.010;  // the watch sleeps 2 ms: 10 ms without running is a pause
constexpr double kStallSeconds = 0.040;  // a pause this long is a stall

// Watches for pauses of the machine's processors while it lives (see the header): one thread kept
// on each processor, as a virtual machine's host may hold back one of them while the other runs.
class machinePauseWatch {
public:
  machinePauseWatch() {
    const long cpus = std::max(sysconf(_SC_NPROCESSORS_ONLN), 1L);
    for (long cpu = 0; cpu < cpus; ++cpu) threads_.emplace_back([this, cpu] { watch(int(cpu)); });
  }
  ~machinePauseWatch() { stop(); }
  machinePauseWatch(const machinePauseWatch&) = delete;
  machinePauseWatch& operator=(const machinePauseWatch&) = delete;

  // The pauses seen, in time order; overlapping ones (two processors held at once) as one.
  std::vector<machinePause> stop() {
    stop_.store(true);
    for (auto& t : threads_)
      if (t.joinable()) t.join();
    std::lock_guard<std::mutex> l(lock_);
    std::sort(pauses_.begin(), pauses_.end(),
              [](const machinePause& a, const machinePause& b) { return a.start < b.start; });
    std::vector<machinePause> merged;
    for (const auto& st : pauses_) {
      if (!merged.empty() && st.start <= merged.back().start + merged.back().seconds) {
        auto& m = merged.back();
        m.seconds = std::max(m.seconds, st.start + st.seconds - m.start);
      } else {
        merged.push_back(st);
      }
    }
    return merged;
  }

private:
  void watch(int cpu) {
    pthread_setname_np(pthread_self(), "pause-watch");
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    pthread_setaffinity_np(pthread_self(), sizeof set, &set);
    double last = nowSeconds();
    while (!stop_.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      const double now = nowSeconds();
      if (now - last > kPauseSeconds) {
        std::lock_guard<std::mutex> l(lock_);
        pauses_.push_back({last, now - last});
      }
      last = now;
    }
  }

  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::vector<machinePause> pauses_;
  std::vector<std::thread> threads_;
};

// ---- one trial: a contender started, a signal passed through it -----------------------------------

struct point {
  double t;        // seconds since the signal's start
  double latency;  // ms
};

constexpr int kSkipped = 77;

struct trial {
  std::string name;
  bool ran = false;
  bool skipped = false;  // the contender is not built in
  std::string note;
  double seconds = 0, wall = 0;
  size_t blocks = 0, blocksIn = 0, blocksOut = 0, lostRuns = 0, delayJumps = 0;
  size_t intactIn = 0;   // found at dst, and recorded bit for bit at src (our own recording intact)
  size_t unchanged = 0;  // of those, found bit for bit at dst
  double clientCpu = 0, serverCpu = 0;
  std::map<std::string, double> wakeups;                  // per second, by thread name ("name xN" for N threads)
  std::map<std::string, double> wakes;                    // the same, voluntary switches alone
  std::map<std::string, double> threadCpu;                // % of a core, by the same thread names
  std::map<std::string, unsigned long long> engineStats;  // an engine's own counters (catch-ups, underruns)
  std::vector<point> series;
  std::vector<machinePause> machinePauses;
  std::vector<double> dropoutTimes;  // nowSeconds() at src of each lost run's first block and each jump
  // filled while recording; analysed at the end
  std::vector<int16_t> signal;
  double playStart = 0;
};

using eventPlan = std::function<void(contender&, double signalStart)>;

// tonvell-loop's summary line ("... dropouts N; catch-ups M; repeats R; ...") as its counters.
std::map<std::string, unsigned long long> readLoopSummary(const std::string& path) {
  std::map<std::string, unsigned long long> out;
  std::string text = readFile(path), line;
  std::remove(path.c_str());
  for (std::istringstream lines(text); std::getline(lines, line);)
    if (line.rfind("ran ", 0) == 0) {
      for (const char* key : {"dropouts", "catch-ups"})
        if (const auto at = line.find(std::string(key) + " "); at != std::string::npos)
          out[key] = std::stoull(line.substr(at + std::strlen(key) + 1));
      // Its repeats are the engine's stretches (a few ms played twice).
      if (const auto at = line.find("repeats "); at != std::string::npos)
        out["stretches"] = std::stoull(line.substr(at + std::strlen("repeats ")));
    }
  return out;
}

std::map<std::string, unsigned long long> readEngineStats(const std::string& path) {
  std::map<std::string, unsigned long long> out;
  if (path.empty()) return out;
  if (path.size() > 4 && path.compare(path.size() - 4, 4, ".out") == 0) return readLoopSummary(path);
  std::ifstream in(path);
  std::string key;
  unsigned long long value = 0;
  while (in >> key >> value) out[key] = value;
  std::remove(path.c_str());
  return out;
}

unsigned long long engineStat(const trial& t, const char* key) {
  const auto i = t.engineStats.find(key);
  return i == t.engineStats.end() ? 0ULL : i->second;
}

// Blocks an engine said it dropped: what its catch-ups cut, plus one block at each splice, and two
// at each time its queue or the service's own buffer ran dry.
size_t countedDropBlocks(const trial& t) {
  const unsigned long long blockBytes = kBlock * kChannels * sizeof(int16_t);
  return size_t((engineStat(t, "catch-up-bytes") + blockBytes - 1) / blockBytes + engineStat(t, "catch-ups") +
                2 * engineStat(t, "underruns") + 2 * engineStat(t, "service-underflows"));
}

// Blocks an engine's own splices may have changed: its crossfade, at most a quarter chunk, can
// straddle two blocks. A splice usually shows as a jump too, but not one at the edge of the signal:
// a cut placed in the silence just before it (the quietest place) whose fade reaches into its first
// block shifts and changes that block with no block before it to show the jump.
size_t splicedBlocks(const trial& t) { return size_t(2 * (engineStat(t, "catch-ups") + engineStat(t, "stretches"))); }

trial runTrial(const std::string& name, double seconds, uint32_t seed, double settle, const eventPlan& events) {
  trial t;
  t.name = labelOf(name);
  t.seconds = seconds;
  std::vector<pid_t> peers;
  if (sharedDesktop) {
    peers = startDesktopPeers();
    sleepSeconds(1.0);  // they run before the contender comes, as on a desktop
  }
  contender c = startContender(name, seconds + settle + 30);
  sleepSeconds(settle);  // open and settle
  checkStillRunning(c);
  if (!c.started) {
    t.note = c.note;
    t.skipped = c.note.rfind("skipped", 0) == 0;
    stopContender(c);
    stopDesktopPeers(peers);
    return t;
  }
  t.signal = noise(size_t(seconds * kRate), seed);
  std::vector<int16_t> played(size_t(kLeadSeconds * kRate) * kChannels, 0);
  played.insert(played.end(), t.signal.begin(), t.signal.end());
  played.insert(played.end(), size_t(kLeadSeconds * kRate) * kChannels, 0);

  const auto servers = serverPids();
  const double wall0 = nowSeconds();
  const double client0 = cpuSeconds(c.pids), server0 = cpuSeconds(servers);
  const auto switches0 = switchesByThread(c.pids);
  machinePauseWatch watch;
  std::thread eventThread;
  const double approxStart = nowSeconds() + kLeadSeconds;
  if (events) eventThread = std::thread([&] { events(c, approxStart); });
  std::string error;
  // An engine notes its counters as the signal starts (what its start did is not the signal's).
  if (isEngine(name) && !isLoopProgram(name))
    for (pid_t p : c.pids)
      if (p > 0) kill(p, SIGUSR1);
  const double started = play(played, error);
  if (started < 0) t.note = "playing failed: " + error;
  if (eventThread.joinable()) eventThread.join();
  sleepSeconds(1.0);  // the tail passes through
  t.machinePauses = watch.stop();
  t.wall = nowSeconds() - wall0;
  t.clientCpu = cpuSeconds(c.pids) - client0;
  t.serverCpu = cpuSeconds(servers) - server0;
  for (auto& [thread, n] : switchesByThread(c.pids)) {
    const auto before = switches0.find(thread);
    const unsigned long long then = before == switches0.end() ? 0 : before->second.switches;
    const unsigned long long thenVoluntary = before == switches0.end() ? 0 : before->second.voluntary;
    const std::string label = n.threads > 1 ? thread + " x" + std::to_string(n.threads) : thread;
    t.wakeups[label] = double(n.switches - std::min(then, n.switches)) / t.wall;
    t.wakes[label] = double(n.voluntary - std::min(thenVoluntary, n.voluntary)) / t.wall;
    const double cpuThen = before == switches0.end() ? 0 : before->second.cpuSeconds;
    t.threadCpu[label] = 100 * std::max(n.cpuSeconds - cpuThen, 0.0) / t.wall;
  }
  checkStillRunning(c);
  t.ran = started >= 0 && (c.started || !c.module.empty());
  if (!c.started && t.note.empty()) t.note = c.note;
  stopContender(c);
  stopDesktopPeers(peers);
  t.engineStats = readEngineStats(c.statsPath);
  if (!c.statsPath.empty() && !isLoopProgram(name))
    for (const auto& [key, value] : readEngineStats(c.statsPath + ".start")) t.engineStats["start-" + key] = value;
  t.playStart = started + kLeadSeconds;
  return t;
}

void analyse(trial& t, const monitorRecorder& src, const monitorRecorder& dst, const blockFinder& srcFind,
             const blockFinder& dstFind) {
  if (!t.ran) return;
  long lastP = -1, lastQ = -1, lastPWithQ = -1;
  bool inLoss = false;
  const long searchBack = long(0.5 * kRate), searchAhead = long(2.5 * kRate);
  for (size_t b = 0; (b + kBlock) * kChannels <= t.signal.size(); b += kBlock) {
    ++t.blocks;
    const int16_t* block = &t.signal[b * kChannels];
    const long expectP = lastP >= 0 ? lastP + long(kBlock) : long(src.frameAt(t.playStart)) + long(b);
    const found p = srcFind.find(block, expectP, expectP - searchBack, expectP + searchBack);
    if (p.frame < 0) continue;  // our own player dropped it: not the contender's doing
    lastP = p.frame;
    ++t.blocksIn;
    // dst is later than src by the latency: search from src's time on.
    const long atSrc = long(dst.frameAt(src.timeOf(double(p.frame))));
    const long expectQ = lastQ >= 0 ? lastQ + long(kBlock) : atSrc;
    const found q = dstFind.find(block, expectQ, atSrc - 20, atSrc + searchAhead);
    if (q.frame < 0) {
      if (!inLoss) {
        ++t.lostRuns;
        t.dropoutTimes.push_back(src.timeOf(double(p.frame)));
      }
      inLoss = true;
      lastQ = -1;
      continue;
    }
    inLoss = false;
    ++t.blocksOut;
    if (p.exact) ++t.intactIn;
    if (p.exact && q.exact) ++t.unchanged;
    const double latency = (dst.timeOf(double(q.frame)) - src.timeOf(double(p.frame))) * 1000;
    t.series.push_back({double(b) / kRate, latency});
    // Between two blocks found in a row, both recordings advance alike unless frames were lost or
    // put in (positions, not times: exact); resampling may jitter a frame.
    if (lastQ >= 0 && std::labs((q.frame - lastQ) - (p.frame - lastPWithQ)) > 2) {
      ++t.delayJumps;
      t.dropoutTimes.push_back(src.timeOf(double(p.frame)));
    }
    lastPWithQ = p.frame;
    lastQ = q.frame;
  }
}

// ---- statistics -----------------------------------------------------------------------------------

double median(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
  return v[v.size() / 2];
}
std::vector<double> latenciesBetween(const trial& t, double from, double to) {
  std::vector<double> v;
  for (const auto& p : t.series)
    if (p.t >= from && p.t < to) v.push_back(p.latency);
  return v;
}
double maxOf(const std::vector<double>& v) { return v.empty() ? NAN : *std::max_element(v.begin(), v.end()); }
// Seconds after `from` until the latency stays within `tolerance` ms of `target` (until `to`).
double settleTime(const trial& t, double from, double to, double target, double tolerance) {
  double lastOutside = from;
  bool any = false;
  for (const auto& p : t.series) {
    if (p.t < from || p.t >= to) continue;
    any = true;
    if (std::fabs(p.latency - target) > tolerance) lastOutside = p.t + double(kBlock) / kRate;
  }
  return any && lastOutside < to - 0.5 ? lastOutside - from : NAN;
}

std::string fmt(double v, const char* f = "%.1f") {
  if (std::isnan(v)) return "-";
  char buf[64];
  std::snprintf(buf, sizeof buf, f, v);
  return buf;
}

std::string serverName() { return onPipewire() ? "PipeWire (pipewire-pulse)" : "PulseAudio"; }

// ---- the modes ------------------------------------------------------------------------------------

struct options {
  std::string mode = "steady";
  double seconds = 10;
  int starts = 10;
  std::vector<std::string> contenders = {"engine", "engine-pulse", "arecord-aplay", "alsaloop", "module-loopback"};
  bool check = false;
  bool strict = false;     // with --check: no splice after the start's trim, every block there unchanged
  std::string seriesFile;  // where to write every block's latency, for plots
  unsigned quantum = 0;    // clock.force-quantum for the run on PipeWire (0: the graph's own)
};

// One line per found block: contender, start number, seconds into the signal, latency in ms.
void writeSeries(const options& o, const std::vector<trial>& trials) {
  if (o.seriesFile.empty()) return;
  FILE* f = std::fopen(o.seriesFile.c_str(), "w");
  if (!f) return;
  std::map<std::string, int> starts;
  for (const auto& t : trials) {
    const int n = starts[t.name]++;
    for (const auto& p : t.series) std::fprintf(f, "%s %d %.3f %.2f\n", t.name.c_str(), n, p.t, p.latency);
  }
  std::fclose(f);
}

struct session {
  monitorRecorder src{"pulse:src.monitor"}, dst{"pulse:dst.monitor"};
  std::vector<trial> trials;
  uint32_t seed = 1;

  explicit session(double capacitySeconds) {
    const size_t capacity = size_t((capacitySeconds + 10) * kRate);
    src.start(capacity);
    dst.start(capacity);
    // An idle null sink takes a moment before its monitor delivers; let both settle.
    sleepSeconds(2.5);
  }
  void add(const std::string& name, double seconds, double settle, const eventPlan& events = {}) {
    trials.push_back(runTrial(name, seconds, seed++, settle, events));
    if (!trials.back().ran) std::fprintf(stderr, "%s: %s\n", trials.back().name.c_str(), trials.back().note.c_str());
  }
  bool finish() {
    src.finish();
    dst.finish();
    if (!src.error.empty()) std::fprintf(stderr, "recorder: %s\n", src.error.c_str());
    if (!dst.error.empty()) std::fprintf(stderr, "recorder: %s\n", dst.error.c_str());
    if (src.frames() == 0 || dst.frames() == 0) return false;
    const blockFinder srcFind(src), dstFind(dst);
    for (auto& t : trials) analyse(t, src, dst, srcFind, dstFind);
    return true;
  }
};

// Where a dropout beside a machine pause may begin: from shortly before it (sound on its way when
// the machine stopped) to shortly after (the sink plays what it missed at once, then runs dry); for
// a stall from 0.3 s before to 2 s after (a catch-up of the backlog).
std::pair<double, double> windowAround(const machinePause& st) {
  const bool stall = st.seconds > kStallSeconds;
  return {st.start - (stall ? 0.3 : 0.1), st.start + st.seconds + (stall ? 2.0 : 0.25)};
}

size_t dropoutsBesidePauses(const trial& t) {
  size_t n = 0;
  for (double at : t.dropoutTimes)
    for (const auto& st : t.machinePauses) {
      const auto [from, to] = windowAround(st);
      if (at >= from && at <= to) {
        ++n;
        break;
      }
    }
  return n;
}

// The time of the signal the windows cover (seconds): what chance alone would put beside a pause.
double secondsBesidePauses(const trial& t) {
  double covered = 0, reached = t.playStart;
  for (const auto& st : t.machinePauses) {  // in time order
    auto [from, to] = windowAround(st);
    from = std::max(from, reached);
    to = std::min(to, t.playStart + t.seconds);
    if (to > from) covered += to - from;
    reached = std::max(reached, to);
  }
  return covered;
}

// One line per contender: the machine pauses its trials saw and the dropouts beside them.
void printMachinePauses(const std::vector<trial>& ts) {
  std::printf(
      "machine pauses (a processor stood still > 10 ms; > 40 ms: a stall), dropouts beside one "
      "(0.1 s before to 0.25 s after; 0.3 s before to 2 s after a stall):\n");
  std::vector<std::string> names;
  for (const auto& t : ts)
    if (t.ran && std::find(names.begin(), names.end(), t.name) == names.end()) names.push_back(t.name);
  for (const auto& name : names) {
    size_t pauses = 0, stalls = 0, dropouts = 0, beside = 0;
    double longest = 0, covered = 0, seconds = 0;
    for (const auto& t : ts) {
      if (t.name != name || !t.ran) continue;
      pauses += t.machinePauses.size();
      for (const auto& st : t.machinePauses) {
        longest = std::max(longest, st.seconds);
        if (st.seconds > kStallSeconds) ++stalls;
      }
      dropouts += t.dropoutTimes.size();
      beside += dropoutsBesidePauses(t);
      covered += secondsBesidePauses(t);
      seconds += t.seconds;
    }
    std::printf("  %-16s %zu pause%s, %zu stall%s (longest %.0f ms); ", name.c_str(), pauses, pauses == 1 ? "" : "s",
                stalls, stalls == 1 ? "" : "s", longest * 1000);
    std::printf("dropouts %zu, of them %zu beside one (windows cover %.0f %%)\n", dropouts, beside,
                seconds > 0 ? 100 * covered / seconds : 0.0);
  }
}

// One line per engine trial: the splices it counted itself. A jump that is one of them (a stretch
// that absorbs the two sinks' drift, a catch-up after the server ran dry) is the rule at work, not
// sound lost.
void printEngineSplices(const std::vector<trial>& ts) {
  bool header = false;
  for (const auto& t : ts) {
    if (!t.ran || t.engineStats.empty()) continue;
    if (!header) std::printf("splices the engine counted (jumps above that are its own):\n");
    header = true;
    std::printf(
        "  %-16s catch-ups %llu (%llu at a start, %llu bytes in all), stretches %llu; "
        "underflows of the service %llu\n",
        t.name.c_str(), engineStat(t, "catch-ups"), engineStat(t, "start-trims"), engineStat(t, "catch-up-bytes"),
        engineStat(t, "stretches"), engineStat(t, "service-underflows"));
  }
}

// The gaps a listener hears: lost runs and jumps, those within 1.5 s of the one before taken as one
// (a gap and the catch-up that follows it, or the second splice of a recovery, are one break).
size_t heardGaps(const trial& t) {
  std::vector<double> times = t.dropoutTimes;
  std::sort(times.begin(), times.end());
  size_t gaps = 0;
  for (size_t i = 0; i < times.size(); ++i)
    if (i == 0 || times[i] - times[i - 1] > 1.5) ++gaps;
  return gaps;
}

// The gaps each engine or program said it had (its dropouts; its catch-ups are counted apart), beside
// the breaks the bench heard.
void printCountedDropouts(const std::vector<trial>& ts) {
  bool header = false;
  for (const auto& t : ts) {
    if (!t.ran || t.engineStats.count("dropouts") == 0) continue;
    if (!header)
      std::printf("dropouts counted by the contender / breaks the bench heard (lost runs and jumps, 1.5 s apart):\n");
    header = true;
    std::printf("  %-16s counted %llu (catch-ups %llu)   heard %zu (lost runs %zu, jumps %zu)\n", t.name.c_str(),
                engineStat(t, "dropouts"), engineStat(t, "catch-ups"), heardGaps(t), t.lostRuns, t.delayJumps);
  }
}

void printRatios(const std::vector<trial>& ts) {
  for (const auto& e : ts) {
    if (!isEngine(e.name) || !e.ran) continue;
    for (const auto& peer : ts) {
      if (isEngine(peer.name) || !peer.ran) continue;
      const double le = median(latenciesBetween(e, 0, 1e9)), lp = median(latenciesBetween(peer, 0, 1e9));
      const double ce = e.clientCpu / e.wall, cp = peer.clientCpu / peer.wall;
      const double te = (e.clientCpu + e.serverCpu) / e.wall, tp = (peer.clientCpu + peer.serverCpu) / peer.wall;
      std::printf("  %-16s / %-16s latency %5s   client CPU %6s   client+server CPU %5s\n", e.name.c_str(),
                  peer.name.c_str(), fmt(le / lp, "%.2f").c_str(), cp > 0 ? fmt(ce / cp, "%.2f").c_str() : "-",
                  fmt(te / tp, "%.2f").c_str());
    }
  }
}

// ---- PipeWire: the graph's quantum and the goals against pw-loopback ------------------------------

// The quantum the bench forced on its private server (0: the graph's own), and the graph's rate.
unsigned forcedQuantum = 0;

// A value of PipeWire's "settings" metadata (pw-metadata prints "update: id:0 key:'K' value:'V' ...").
std::string pipewireSetting(const std::string& key) {
  const std::string out = run("pw-metadata -n settings 0 " + key + " 2>/dev/null");
  const std::string mark = "value:'";
  const auto at = out.find(mark);
  if (at == std::string::npos) return "";
  return out.substr(at + mark.size(), out.find('\'', at + mark.size()) - at - mark.size());
}
unsigned graphRate() {
  const unsigned rate = unsigned(std::atoi(pipewireSetting("clock.rate").c_str()));
  return rate ? rate : 48000;
}

// Sets clock.force-quantum on the private server for the run and puts 0 (the graph's own) back after:
// the bench's doing, never the program's.
class quantumForced {
public:
  explicit quantumForced(unsigned quantum) : quantum_(quantum) {
    if (quantum_ == 0) return;
    if (!onPipewire()) {
      std::fprintf(stderr, "--quantum: not on PipeWire, the server's own period stays\n");
      quantum_ = 0;
      return;
    }
    run("pw-metadata -n settings 0 clock.force-quantum " + std::to_string(quantum_) + " >/dev/null 2>&1");
    if (pipewireSetting("clock.force-quantum") != std::to_string(quantum_))
      std::fprintf(stderr, "--quantum: pw-metadata did not set clock.force-quantum %u\n", quantum_);
    forcedQuantum = quantum_;
  }
  ~quantumForced() {
    if (quantum_ != 0) run("pw-metadata -n settings 0 clock.force-quantum 0 >/dev/null 2>&1");
    forcedQuantum = 0;
  }
  quantumForced(const quantumForced&) = delete;
  quantumForced& operator=(const quantumForced&) = delete;

private:
  unsigned quantum_;
};

// The peer of the same latency mode: on PipeWire pw-loopback's own default beside the default mode,
// `-l 10` beside the 10 ms mode, `-l 5` beside the lowest; on PulseAudio the server's module-loopback.
std::string namedPeer(const std::string& name) {
  if (!onPipewire()) return "module-loopback";
  const std::string mode = latencyMode(name);
  return mode == "lowest" ? "pw-loopback-5" : mode == "low" ? "pw-loopback-10" : "pw-loopback";
}

// The latency goal of the native backend's modes (ms; NaN: none): the default mode 60, the 10 ms mode
// 15, the lowest mode three quanta and 2 ms at the quantum the bench forced.
double latencyGoal(const std::string& name) {
  if (!isNativePipewire(name)) return NAN;
  const std::string mode = latencyMode(name);
  if (mode == "low") return 15;
  if (mode.empty()) return 60;
  return forcedQuantum ? 3000.0 * forcedQuantum / graphRate() + 2 : NAN;
}

// Every engine contender beside its named peer of the same run: latency against the goal, blocks lost,
// dropouts, and client + server CPU against the peer's (goal: at most 1.5 times).
void printPipewireSummary(const std::vector<trial>& ts) {
  const auto peerOf = [&](const std::string& name) -> const trial* {
    for (const auto& t : ts)
      if (t.ran && t.name == name) return &t;
    return nullptr;
  };
  const bool anyPeer = std::any_of(ts.begin(), ts.end(), [&](const trial& t) {
    return t.ran && !isEngine(t.name) && std::any_of(ts.begin(), ts.end(), [&](const trial& e) {
             return e.ran && isEngine(e.name) && namedPeer(e.name) == t.name;
           });
  });
  if (!anyPeer) return;
  std::printf(
      "summary beside the named peer (%s; goals: latency as the mode's, 0 lost, 0 dropouts, client+server "
      "CPU <= 1.5 x the peer's):\n",
      forcedQuantum  ? ("quantum " + std::to_string(forcedQuantum) + " forced").c_str()
      : onPipewire() ? "the graph's own quantum"
                     : "the server's own period");
  std::printf("  %-22s %7s %6s %5s %5s %9s %8s %8s  %-15s %8s %6s %5s\n", "contender", "lat ms", "goal", "met", "lost",
              "dropouts", "client%", "server%", "peer", "peer c+s", "ratio", "met");
  for (const auto& t : ts) {
    if (!t.ran || !isEngine(t.name)) continue;
    const double latency = median(latenciesBetween(t, 0, 1e9)), goal = latencyGoal(t.name);
    const size_t lost = t.blocksIn - std::min(t.blocksIn, t.blocksOut);
    const std::string dropouts = (t.engineStats.count("dropouts") ? std::to_string(engineStat(t, "dropouts")) : "-") +
                                 "/" + std::to_string(t.lostRuns + t.delayJumps);
    const trial* peer = peerOf(namedPeer(t.name));
    // At a forced quantum every pw-loopback runs at it, whatever its -l: any of them will do.
    for (const auto& other : ts)
      if (!peer && forcedQuantum && other.ran && isPwLoopback(other.name)) peer = &other;
    const double mine = (t.clientCpu + t.serverCpu) / t.wall;
    const double theirs = peer ? (peer->clientCpu + peer->serverCpu) / peer->wall : NAN;
    const double ratio = theirs > 0 ? mine / theirs : NAN;
    std::printf("  %-22s %7s %6s %5s %5zu %9s %8.2f %8.2f  %-15s %8s %6s %5s\n", t.name.c_str(), fmt(latency).c_str(),
                fmt(goal, "%.0f").c_str(),
                std::isnan(goal)  ? "-"
                : latency <= goal ? "yes"
                                  : "NO",
                lost, dropouts.c_str(), 100 * t.clientCpu / t.wall, 100 * t.serverCpu / t.wall,
                peer ? peer->name.c_str() : "(not run)", peer ? fmt(100 * theirs, "%.2f").c_str() : "-",
                fmt(ratio, "%.2f").c_str(),
                std::isnan(ratio) ? "-"
                : ratio <= 1.5    ? "yes"
                                  : "NO");
  }
  std::printf("  (dropouts: counted by the contender / heard by the bench, lost runs and jumps; lost: blocks)\n");
}

int steady(const options& o) {
  if (o.check && !std::getenv("TONVELL_TEST_PULSE")) {
    const char* ci = std::getenv("CI");
    if (ci && std::string(ci) == "true") {
      std::printf("CHECK FAILED: CI=true but no test sound server is running\n");
      return 1;
    }
    std::printf("skipped: no test sound server (run under scripts/with-test-pulse.sh or with-test-pipewire.sh)\n");
    return kSkipped;
  }
  session s(double(o.contenders.size()) * (o.seconds + 6));
  for (const auto& name : o.contenders) s.add(name, o.seconds, 1.5);
  if (!s.finish()) return 2;
  writeSeries(o, s.trials);
  std::printf("\nsteady: pass-through over %s null sinks, %u Hz, 16 bits, stereo, %.0f s of noise each%s\n",
              serverName().c_str(), kRate, o.seconds, sharedDesktop ? ", on a shared desktop" : "");
  // check-wakes.sh reads this line: the lowest mode's chunk on PipeWire is the quantum.
  if (onPipewire())
    std::printf("graph: rate %u, quantum %s\n", graphRate(),
                forcedQuantum ? (std::to_string(forcedQuantum) + " forced").c_str() : "its own");
  std::printf("%-16s %8s %15s %7s %7s %7s %10s %5s %5s %9s %9s\n", "contender", "lat ms", "(min..max)", "first5",
              "last5", "found", "unchanged", "lost", "jumps", "client%", "server%");
  bool ok = true;
  for (const auto& t : s.trials) {
    if (!t.ran) {
      std::printf("%-16s %s\n", t.name.c_str(), t.note.c_str());
      if (!t.skipped) ok = false;
      continue;
    }
    const auto all = latenciesBetween(t, 0, 1e9);
    const double lo = all.empty() ? NAN : *std::min_element(all.begin(), all.end());
    std::printf("%-16s %8s %7s..%-7s %7s %7s %7s %10s %5zu %5zu %9.2f %9.2f\n", t.name.c_str(),
                fmt(median(all)).c_str(), fmt(lo).c_str(), fmt(maxOf(all)).c_str(),
                fmt(median(latenciesBetween(t, 0, 5))).c_str(),
                fmt(median(latenciesBetween(t, t.seconds - 5, t.seconds))).c_str(),
                (std::to_string(t.blocksOut) + "/" + std::to_string(t.blocksIn)).c_str(),
                (std::to_string(t.unchanged) + "/" + std::to_string(t.intactIn)).c_str(), t.lostRuns, t.delayJumps,
                100 * t.clientCpu / t.wall, 100 * t.serverCpu / t.wall);
    if (o.check) {
      // A dropout on a loaded machine is the benchmark's business, not a failure: the blocks beside
      // one may differ, and what the engine itself counted as cut (a catch-up after a stall) may be
      // missing, or changed by the splice's crossfade. Anything else changed, missing or late is.
      const size_t mayMiss = t.blocksIn / 10 + countedDropBlocks(t);
      const bool arrived = t.blocksIn > 0 && t.blocksOut + mayMiss >= t.blocksIn;
      const bool quick = !all.empty() && median(all) < 1000;
      const bool exact = onPipewire() || (t.intactIn > 0 && t.intactIn - t.unchanged <=
                                                                2 * (t.lostRuns + t.delayJumps) + splicedBlocks(t));
      const auto stall = std::find_if(t.machinePauses.begin(), t.machinePauses.end(),
                                      [](const machinePause& m) { return m.seconds > kStallSeconds; });
      if (o.strict && isEngine(t.name) && stall != t.machinePauses.end()) {
        // The machine itself stood still: these were no quiet conditions, whatever the engine did.
        std::printf("strict check: %s not judged, the machine stood still for %.0f ms\n", t.name.c_str(),
                    stall->seconds * 1000);
      } else if (o.strict && isEngine(t.name) && !isLoopProgram(t.name)) {
        // Quiet conditions: while the signal runs the engine cuts, stretches and drops nothing, no block
        // is lost or moved, and (on PulseAudio, which passes samples as they are) every block arrives
        // bit for bit.
        // What the engine did once the signal ran (its counters then, less those as it began).
        unsigned long long splices = 0;
        for (const char* key : {"catch-ups", "stretches", "dropouts"})
          splices +=
              engineStat(t, key) - std::min(engineStat(t, key), engineStat(t, (std::string("start-") + key).c_str()));
        // Through ALSA's pulse plugin a gap inside the server is invisible to the engine (no xrun):
        // there, breaks with no splice of the engine's are reported, not judged.
        const bool throughPlugin = t.name.find("-pulse") == std::string::npos;
        const bool breaks = t.blocksOut != t.blocksIn || t.lostRuns > 0 || t.delayJumps > 0 ||
                            (!onPipewire() && (t.intactIn != t.blocksIn || t.unchanged != t.intactIn));
        const bool whole = splices == 0 && (!breaks || throughPlugin);
        const bool same = true;
        if (whole && breaks)
          std::printf(
              "strict check: %s had breaks of no splice of its own (%zu lost runs, %zu jumps, %zu/%zu unchanged)\n",
              t.name.c_str(), t.lostRuns, t.delayJumps, t.unchanged, t.intactIn);
        if (!whole || !same) {
          std::printf(
              "STRICT CHECK FAILED for %s: %zu/%zu blocks, %zu lost runs, %zu jumps, %llu splices or dropouts "
              "after the start, %zu/%zu unchanged\n",
              t.name.c_str(), t.blocksOut, t.blocksIn, t.lostRuns, t.delayJumps, splices, t.unchanged, t.intactIn);
          ok = false;
        }
      }
      if (!arrived || !quick || !exact) {
        std::printf("CHECK FAILED for %s (%zu blocks counted as cut by the engine, %zu as spliced): %s%s%s\n",
                    t.name.c_str(), countedDropBlocks(t), splicedBlocks(t),
                    arrived ? "" : "signal did not arrive whole; ", quick ? "" : "no latency below 1 s; ",
                    exact ? "" : "samples changed");
        ok = false;
      }
    }
  }
  printMachinePauses(s.trials);
  printEngineSplices(s.trials);
  printCountedDropouts(s.trials);
  std::printf("wakeups per second by thread (voluntary + involuntary context switches):\n");
  for (const auto& t : s.trials) {
    if (!t.ran || t.wakeups.empty()) continue;
    std::printf("  %-16s", t.name.c_str());
    double sum = 0;
    for (const auto& [thread, w] : t.wakeups) {
      std::printf(" %s %.0f;", thread.c_str(), w);
      sum += w;
    }
    std::printf(" total %.0f\n", sum);
  }
  std::printf("wakes per second by thread (voluntary context switches: waits that ended):\n");
  for (const auto& t : s.trials) {
    if (!t.ran || t.wakes.empty()) continue;
    std::printf("  %-16s", t.name.c_str());
    for (const auto& [thread, w] : t.wakes) std::printf(" %s %.1f;", thread.c_str(), w);
    std::printf("\n");
  }
  // Where a client's CPU goes (the kernel counts it in ticks: 1 / CLK_TCK s, 0.1 % over 10 s).
  std::printf("CPU %% of a core by thread (user + system):\n");
  for (const auto& t : s.trials) {
    if (!t.ran || t.threadCpu.empty()) continue;
    std::printf("  %-16s", t.name.c_str());
    for (const auto& [thread, c] : t.threadCpu) std::printf(" %s %.2f;", thread.c_str(), c);
    std::printf("\n");
  }
  std::printf("ratios (engine / peer):\n");
  printRatios(s.trials);
  printPipewireSummary(s.trials);
  const bool allSkipped = std::all_of(s.trials.begin(), s.trials.end(), [](const trial& t) { return t.skipped; });
  if (o.check && allSkipped) {
    std::printf("check: skipped (not built in)\n");
    return kSkipped;
  }
  if (o.check) std::printf("check: %s\n", ok ? "passed" : "FAILED");
  return o.check && !ok ? 1 : 0;
}

int starts(const options& o) {
  const double seconds = std::min(o.seconds, 3.0);
  session s(double(o.contenders.size() * size_t(o.starts)) * (seconds + 5));
  for (int i = 0; i < o.starts; ++i)
    for (const auto& name : o.contenders) s.add(name, seconds, 1.5);  // interleaved: same conditions
  if (!s.finish()) return 2;
  writeSeries(o, s.trials);
  std::printf(
      "\nstarts: %d separate starts per contender over %s, %.0f s of noise each; median latency (ms)"
      " of each start\n",
      o.starts, serverName().c_str(), seconds);
  for (const auto& contender : o.contenders) {
    const std::string name = labelOf(contender);
    std::vector<double> medians;
    std::string line, note;
    size_t unchanged = 0, in = 0, lost = 0, jumps = 0;
    double cpu = 0, wall = 0;
    for (const auto& t : s.trials) {
      if (t.name != name) continue;
      if (!t.ran) {
        note = t.note;
        continue;
      }
      const double m = median(latenciesBetween(t, 0, 1e9));
      medians.push_back(m);
      line += " " + fmt(m, "%.0f");
      unchanged += t.unchanged, in += t.intactIn, lost += t.lostRuns, jumps += t.delayJumps;
      cpu += t.clientCpu, wall += t.wall;
    }
    if (medians.empty()) {
      std::printf("%-16s %s\n", name.c_str(), note.c_str());
      continue;
    }
    std::printf("%-16s max %6s  spread %6s  unchanged %zu/%zu lost %zu jumps %zu client CPU %.2f%% |%s\n", name.c_str(),
                fmt(maxOf(medians)).c_str(),
                fmt(maxOf(medians) - *std::min_element(medians.begin(), medians.end())).c_str(), unchanged, in, lost,
                jumps, 100 * cpu / wall, line.c_str());
  }
  printMachinePauses(s.trials);
  return 0;
}

// SIGSTOP of the processes for `length` seconds at `at` seconds into the signal.
void stopFor(const std::vector<pid_t>& pids, double signalStart, double at, double length) {
  sleepSeconds(signalStart + at - nowSeconds());
  for (pid_t p : pids)
    if (p > 0) kill(p, SIGSTOP);
  sleepSeconds(length);
  for (pid_t p : pids)
    if (p > 0) kill(p, SIGCONT);
}

int stall(const options& o) {
  const double seconds = std::max(o.seconds, 12.0);
  const double firstAt = 3, secondAt = 7.5;
  session s(double(o.contenders.size()) * (seconds + 6));
  for (const auto& name : o.contenders) {
    if (name == "module-loopback") continue;  // no client process to stop
    s.add(name, seconds, 1.5, [&](contender& c, double start) {
      stopFor(c.pids, start, firstAt, 0.3);
      stopFor(c.pids, start, secondAt, 1.0);
    });
  }
  if (!s.finish()) return 2;
  writeSeries(o, s.trials);
  std::printf(
      "\nstall: client stopped (SIGSTOP) for 300 ms at %.0f s and for 1 s at %.1f s, over %s;"
      " latency ms before, peak after, seconds until back within 10 ms of before\n",
      firstAt, secondAt, serverName().c_str());
  std::printf("%-16s %8s %8s %8s | %8s %8s %8s | %7s %5s %5s\n", "contender", "before", "peak", "back s", "before",
              "peak", "back s", "found", "lost", "jumps");
  for (const auto& t : s.trials) {
    if (!t.ran) {
      std::printf("%-16s %s\n", t.name.c_str(), t.note.c_str());
      continue;
    }
    // Signal times: the blocks in flight when the client stopped are a little older than the stop.
    const double m = 0.5;
    const double b1 = median(latenciesBetween(t, 1, firstAt - m));
    const double p1 = maxOf(latenciesBetween(t, firstAt - m, secondAt - m));
    const double r1 = settleTime(t, firstAt + 0.3, secondAt - m, b1, 10);
    const double b2 = median(latenciesBetween(t, secondAt - 2, secondAt - m));
    const double p2 = maxOf(latenciesBetween(t, secondAt - m, seconds));
    const double r2 = settleTime(t, secondAt + 1, seconds, b2, 10);
    std::printf("%-16s %8s %8s %8s | %8s %8s %8s | %7s %5zu %5zu\n", t.name.c_str(), fmt(b1).c_str(), fmt(p1).c_str(),
                std::isnan(r1) ? "never" : fmt(r1, "%.2f").c_str(), fmt(b2).c_str(), fmt(p2).c_str(),
                std::isnan(r2) ? "never" : fmt(r2, "%.2f").c_str(),
                (std::to_string(t.blocksOut) + "/" + std::to_string(t.blocksIn)).c_str(), t.lostRuns, t.delayJumps);
  }
  return 0;
}

// The pauses a pauses mode puts in: their lengths, when the first comes and how far apart they are.
struct pausePlan {
  std::vector<double> lengths;
  double firstAt, every;
};

pausePlan pausePlanFor(const std::string& mode) {
  if (mode == "gaps") return {{0.15, 0.15, 0.15}, 3, 4};
  if (mode != "short-pauses") return {{0.06, 0.1, 0.15, 0.25, 0.06, 0.1, 0.15, 0.25}, 5, 5};
  // The bench machine's own (see the header), on cue: the same for every contender, where the
  // machine's own come by chance.
  pausePlan plan{{}, 3, 2.5};
  for (int i = 0; i < 24; ++i) plan.lengths.push_back(0.015 + 0.01 * (i % 3));
  return plan;
}

int pauses(const options& o) {
  const pausePlan plan = pausePlanFor(o.mode);
  const std::vector<double>& lengths = plan.lengths;
  const double firstAt = plan.firstAt, every = plan.every;
  const double lastAt = firstAt + every * double(lengths.size() - 1);
  const double seconds = std::max(o.seconds, lastAt + 10);
  session s(double(o.contenders.size()) * (seconds + 6));
  for (const auto& name : o.contenders)
    s.add(name, seconds, 1.5, [&](contender& c, double start) {
      std::vector<pid_t> all = serverPids();  // the whole machine pauses: server and client
      if (o.mode != "gaps") all.insert(all.end(), c.pids.begin(), c.pids.end());  // gaps: the server alone
      for (size_t i = 0; i < lengths.size(); ++i) stopFor(all, start, firstAt + every * double(i), lengths[i]);
    });
  if (!s.finish()) return 2;
  writeSeries(o, s.trials);
  std::printf(
      "\npauses: server and client stopped together %zu times (%.0f-%.0f ms) every %.1f s from %.0f s, over %s;"
      " latency ms\n",
      lengths.size(), 1000 * *std::min_element(lengths.begin(), lengths.end()),
      1000 * *std::max_element(lengths.begin(), lengths.end()), every, firstAt, serverName().c_str());
  std::printf("%-16s %8s %8s %8s %10s %7s %5s %5s\n", "contender", "first5", "last5", "change", "worst", "found",
              "lost", "jumps");
  for (const auto& t : s.trials) {
    if (!t.ran) {
      std::printf("%-16s %s\n", t.name.c_str(), t.note.c_str());
      continue;
    }
    const double first = median(latenciesBetween(t, 0, firstAt - 0.5));
    const double last = median(latenciesBetween(t, seconds - 5, seconds));
    std::printf("%-16s %8s %8s %8s %10s %7s %5zu %5zu\n", t.name.c_str(), fmt(first).c_str(), fmt(last).c_str(),
                fmt(last - first, "%+.1f").c_str(), fmt(maxOf(latenciesBetween(t, 0, seconds))).c_str(),
                (std::to_string(t.blocksOut) + "/" + std::to_string(t.blocksIn)).c_str(), t.lostRuns, t.delayJumps);
  }
  printEngineSplices(s.trials);
  printCountedDropouts(s.trials);
  return 0;
}

int stress(const options& o) {
  const double before = 5, hog = 25, after = std::max(o.seconds, 8.0);
  const double seconds = before + hog + after;
  // A hog on every processor (two on the 2-core bench machine): on a larger machine two hogs leave
  // the sound's threads processors of their own and measure nothing.
  const std::string hogs = std::to_string(std::max(2L, sysconf(_SC_NPROCESSORS_ONLN)));
  session s(double(o.contenders.size()) * (seconds + 6));
  for (const auto& name : o.contenders)
    s.add(name, seconds, 1.5, [&](contender&, double start) {
      sleepSeconds(start + before - nowSeconds());
      const pid_t p = spawn({"stress-ng", "--cpu", hogs, "--timeout", "25s", "--quiet"}, -1, -1);
      if (p > 0) waitpid(p, nullptr, 0);
    });
  if (!s.finish()) return 2;
  writeSeries(o, s.trials);
  std::printf("\nstress: `stress-ng --cpu %s` for %.0f s from %.0f s into the signal, over %s; latency ms\n",
              hogs.c_str(), hog, before, serverName().c_str());
  std::printf("%-16s %8s %12s %12s %10s %14s %7s %5s %5s\n", "contender", "idle", "during med", "during max",
              "after med", "back within 10", "found", "lost", "jumps");
  for (const auto& t : s.trials) {
    if (!t.ran) {
      std::printf("%-16s %s\n", t.name.c_str(), t.note.c_str());
      continue;
    }
    const double idle = median(latenciesBetween(t, 1, before));
    const auto during = latenciesBetween(t, before, before + hog);
    const double back = settleTime(t, before + hog, seconds, idle, 10);
    std::printf("%-16s %8s %12s %12s %10s %14s %7s %5zu %5zu\n", t.name.c_str(), fmt(idle).c_str(),
                fmt(median(during)).c_str(), fmt(maxOf(during)).c_str(),
                fmt(median(latenciesBetween(t, before + hog + 2, seconds))).c_str(),
                std::isnan(back) ? "never" : (fmt(back, "%.2f") + " s").c_str(),
                (std::to_string(t.blocksOut) + "/" + std::to_string(t.blocksIn)).c_str(), t.lostRuns, t.delayJumps);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  options o;
  char self[4096] = {};
  if (readlink("/proc/self/exe", self, sizeof self - 1) > 0) {
    enginePath = self;
    enginePath = enginePath.substr(0, enginePath.rfind('/') + 1) + "passThroughBench";
  }
  for (int i = 1; i < argc; ++i) {
    const std::string opt = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (opt == "--check") {
      o.check = true;
      continue;
    }
    if (opt == "--strict") {
      o.check = o.strict = true;
      continue;
    }
    if (opt == "--shared-desktop") {
      sharedDesktop = true;
      continue;
    }
    if (!value) {
      std::fprintf(stderr, "%s: %s needs a value\n", argv[0], opt.c_str());
      return 2;
    }
    ++i;
    if (opt == "--mode")
      o.mode = value;
    else if (opt == "--seconds")
      o.seconds = std::atof(value);
    else if (opt == "--starts")
      o.starts = std::max(1, std::atoi(value));
    else if (opt == "--engine")
      enginePath = value;
    else if (opt == "--series")
      o.seriesFile = value;
    else if (opt == "--quantum")
      o.quantum = unsigned(std::max(0, std::atoi(value)));
    else if (opt == "--contenders") {
      o.contenders.clear();
      std::stringstream list(value);
      for (std::string n; std::getline(list, n, ',');)
        if (!n.empty()) o.contenders.push_back(n);
    } else {
      std::fprintf(stderr,
                   "usage: %s [--mode steady|starts|stall|pauses|short-pauses|gaps|stress] [--seconds N] [--starts N]\n"
                   "          [--contenders engine,engine-low,engine-pulse,engine-pulse-low,arecord-aplay,alsaloop,"
                   "engine-loop,engine-loop-low,module-loopback] [--engine PATH] [--series FILE]\n"
                   "          [--shared-desktop] [--quantum N] [--check | --strict]\n"
                   "          (also engine-pw, engine-pw-low, engine-pw-lowest, engine-loop-pw[-low|-lowest],\n"
                   "          pw-loopback, pw-loopback-10, pw-loopback-5 on PipeWire)\n"
                   "Run under scripts/with-test-pulse.sh or scripts/with-test-pipewire.sh"
                   " (see bench/wave/run-pass-through-bench.sh).\n",
                   argv[0]);
      return 2;
    }
  }
  signal(SIGPIPE, SIG_IGN);
  const quantumForced quantum(o.quantum);
  if (o.mode == "steady") return steady(o);
  if (o.mode == "starts") return starts(o);
  if (o.mode == "stall") return stall(o);
  if (o.mode == "pauses" || o.mode == "short-pauses" || o.mode == "gaps") return pauses(o);
  if (o.mode == "stress") return stress(o);
  std::fprintf(stderr, "%s: unknown mode %s\n", argv[0], o.mode.c_str());
  return 2;
}
