// What the tray's level meter costs: the program's pass-through (the capture and playback
// components on the simulated card, in real time) with the meter looking at the capture level ten
// times a second and the tray icon redrawn on every change, against the same run without them.
//
// Arg 0: no meter. Arg 1: meter on a steady level (nothing to redraw). Arg 2: meter on a level that
// changes five times a second (a redraw at almost every look it changes at).
// Counters: cpu_ms/audio_s (the whole process), ui_cpu_ms/audio_s (the user-interface thread, where
// all of the meter's work happens: the audio threads measure the level in every mode, as the
// program's capture component always does), redraws/s.
// The difference to the run without the meter, divided by 10, is the share of a core the meter adds,
// in percent. The process figure carries the noise of the audio threads on a shared machine; the
// user-interface thread's figure is the meter's own.
// Before any Qt header: Qt's "forever" keyword macro would clash with a name in it.
#include "simWaveService.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QIcon>
#include <QPixmap>
#include <QTimer>

#include <cmath>
#include <ctime>
#include <memory>

#include "pipeComponent.h"
#include "trayIconHost.h"
#include "trayLevelDisplay.h"

namespace {

constexpr uint32_t kRate = 22050;
constexpr int kSeconds = 10;

double cpuSeconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void BM_PassThroughWithTrayMeter(benchmark::State& state) {
  const int mode = int(state.range(0));
  simWaveService sim;
  sim.setKeepPlayed(false);
  sim.setGenerator([mode](uint8_t* p, uint32_t len, uint64_t offset) {
    auto* s = reinterpret_cast<int16_t*>(p);
    for (uint32_t i = 0; i < len / 2; ++i) {
      const uint64_t frame = offset / 4 + i / 2;
      // Mode 2: the amplitude steps between -30 and -6 dBFS every 200 ms.
      const double amplitude = mode == 2 && (frame / (kRate / 5)) % 2 ? 16000 : 1000;
      s[i] = int16_t(amplitude * std::sin(double(frame) * 0.125));
    }
  });
  tonvell::PipeComponent<TunavclWaveInDevice> in(&sim);
  tonvell::PipeComponent<TunavclWaveOutDevice> out(&sim);
  for (tonvell::PipeComponentPort* c :
       {static_cast<tonvell::PipeComponentPort*>(&in), static_cast<tonvell::PipeComponentPort*>(&out)})
    c->set_pcm_samplesPerSec(kRate);
  in.setCalcVolume(true);
  out.setAutoActivate(false);
  in.setOnDataAvailable([&](tonvell::PipeComponentPort&, const void* data, uint32_t len) { out.write(data, len); });
  out.setActive(true);
  in.setActive(true);
  if (!in.active() || !out.active()) {
    state.SkipWithError("open failed");
    return;
  }

  QPixmap pixmap(128, 128);
  pixmap.fill(Qt::darkGreen);
  tonvell::TrayIconHost tray(nullptr, QIcon(pixmap), [] { return true; });
  std::unique_ptr<tonvell::TrayLevelDisplay> meter;
  if (mode > 0) {
    meter = std::make_unique<tonvell::TrayLevelDisplay>([&in] { return in.level(); });
    QObject::connect(meter.get(), &tonvell::TrayLevelDisplay::barChanged, &tray,
                     [&](int step) { tray.setLevel(step, meter->levelText()); });
    meter->setCaptureOpen(true);
  }

  // Warm-up, then the measured run: the program's message loop runs all along.
  auto runFor = [](int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
  };
  runFor(500);
  const int redraws0 = meter ? meter->redraws() : 0;
  const double cpu0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
  const double ui0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  for (auto _ : state) runFor(kSeconds * 1000);
  const double cpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
  const double ui = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - ui0;
  const int redraws = (meter ? meter->redraws() : 0) - redraws0;
  in.setActive(false);
  out.setActive(false);

  const double audioSeconds = double(kSeconds) * double(state.iterations());
  state.counters["cpu_ms/audio_s"] = cpu * 1000.0 / audioSeconds;
  state.counters["ui_cpu_ms/audio_s"] = ui * 1000.0 / audioSeconds;
  state.counters["redraws/s"] = double(redraws) / audioSeconds;
}

}  // namespace

BENCHMARK(BM_PassThroughWithTrayMeter)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
