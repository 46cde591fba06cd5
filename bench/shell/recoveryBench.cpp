// recovery_bench: the tray program's window with its real components on the private test server
// (run it through scripts/with-test-pulse.sh; bench/shell/run-recovery-bench.sh does), sound taken
// away and brought back again and again in each way of tests/support/recoveryRig.h. Per try: how
// long after the server (or the last card) answered both devices were open again, the delay before
// the loss and 2-3 s after the reopening, and the notices shown. A try passes when both were open
// within 0.5 s and the delay is back within 10 ms of where it ran.
//
//   recovery_bench [--tries=N] [--scenario=NAME] [--low-latency]
#include <QApplication>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "recoveryRig.h"

using namespace recoveryrig;

namespace {

constexpr double kOpenGoalMs = 500;
constexpr double kDelayGoalMs = 10;

struct options {
  int tries = 10;
  std::string scenario;  // empty: all
  bool lowLatency = false;
};

bool parse(int argc, char** argv, options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--tries=", 0) == 0)
      o.tries = std::max(1, std::atoi(a.c_str() + 8));
    else if (a.rfind("--scenario=", 0) == 0)
      o.scenario = a.substr(11);
    else if (a == "--low-latency")
      o.lowLatency = true;
    else
      return false;
  }
  return true;
}

// One scenario, `tries` times in a row on one window (as one desktop session lives through them).
int runScenario(const lossCase& c, const options& o) {
  recoveryRig rig(o.lowLatency ? std::vector<std::string>{"LowLatency=1"} : std::vector<std::string>{});
  if (!rig.pumpUntil([&] { return rig.working(); }, 10000)) {
    std::printf("%s: the devices did not open\n", c.name);
    return 1;
  }
  rig.pump(2000);
  int passed = 0;
  double worstOpen = 0, worstDelay = 0;
  for (int t = 1; t <= o.tries; ++t) {
    const double before = rig.settledDelay(1500);
    const size_t noticesBefore = rig.balloons().size();
    const clock_type::time_point answered = loseAndBringBack(rig, c.how);
    if (answered == clock_type::time_point{} || !rig.pumpUntil([&] { return rig.working(); }, 15000)) {
      std::printf("%s try %d: sound did not come back\n", c.name, t);
      continue;
    }
    rig.pump(20);
    const double openMs = msBetween(answered, rig.workingAgainAt());
    rig.pump(2000);
    const double after = rig.settledDelay(1000);
    rig.pump(500);  // the "back" notice
    std::string notices;
    for (size_t i = noticesBefore; i < rig.balloons().size(); ++i) notices += " | " + rig.balloons()[i];
    const bool ok = openMs <= kOpenGoalMs && std::fabs(after - before) <= kDelayGoalMs;
    passed += ok;
    worstOpen = std::max(worstOpen, openMs);
    worstDelay = std::max(worstDelay, std::fabs(after - before));
    std::printf("%-24s try %2d: open %6.0f ms after the answer, delay %5.1f -> %5.1f ms  %s  notices%s\n", c.name, t,
                openMs, before, after, ok ? "ok  " : "MISS", notices.c_str());
    std::fflush(stdout);
  }
  std::printf("%-24s %d of %d tries within %.0f ms and %.0f ms; worst open %.0f ms, worst delay change %.1f ms\n",
              c.name, passed, o.tries, kOpenGoalMs, kDelayGoalMs, worstOpen, worstDelay);
  return passed == o.tries ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  options o;
  if (!parse(argc, argv, o)) {
    std::fprintf(stderr, "usage: recovery_bench [--tries=N] [--scenario=NAME] [--low-latency]\n");
    return 2;
  }
  if (!testSoundServerRunning() || std::getenv("TONVELL_TEST_PULSE_START") == nullptr) {
    std::fprintf(stderr, "recovery_bench: run it through scripts/with-test-pulse.sh\n");
    return 2;
  }
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  int status = 0;
  for (const lossCase& c : lossCases())
    if (o.scenario.empty() || o.scenario == c.name) status |= runScenario(c, o);
  return status;
}
