// The private PulseAudio server of scripts/with-test-pulse.sh for the tests that need it: the guard,
// its process id, asking it what it has (pactl), playing into and recording from it (pacat, parec)
// and modules loaded for one test.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testProcess.h"
#include "testSignal.h"

// True when the private test sound server runs (the script sets TONVELL_TEST_PULSE).
inline bool testSoundServerRunning() { return std::getenv("TONVELL_TEST_PULSE") != nullptr; }

// True when the private test server is PipeWire (scripts/with-test-pipewire.sh). PipeWire speaks
// the same protocol but is not PulseAudio: it converts every stream to its own rate, ignores a
// suspend of its null sinks and sizes their latency its own way; tests of such things skip there.
inline bool testSoundServerIsPipeWire() { return std::getenv("TONVELL_TEST_PIPEWIRE") != nullptr; }

#define SKIP_ON_TEST_PIPEWIRE(why)                          \
  do {                                                      \
    if (testSoundServerIsPipeWire()) GTEST_SKIP() << (why); \
  } while (0)

// The process id of the private test sound server running now, for tests that stop or kill it on
// purpose; 0 when it is not known. A test may have stopped the first server and started another
// (TONVELL_TEST_PULSE_START): the file TONVELL_TEST_PULSE_PIDFILE names the one running now,
// TONVELL_TEST_PULSE_PID only the first.
inline pid_t testSoundServerPid() {
  long pid = 0;
  if (const char* file = std::getenv("TONVELL_TEST_PULSE_PIDFILE")) std::ifstream(file) >> pid;
  if (pid <= 0) {
    const char* text = std::getenv("TONVELL_TEST_PULSE_PID");
    pid = text ? std::atol(text) : 0;
  }
  return pid > 0 ? pid_t(pid) : 0;
}

// True under CI (CI=true), where a missing test sound server is a failure, not a reason to skip.
inline bool testRunsUnderCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string(ci) == "true";
}

// Skips the test when the server is not there, except under CI, where its absence is a failure.
#define REQUIRE_TEST_PULSE()                                                                                           \
  do {                                                                                                                 \
    if (!testSoundServerRunning()) {                                                                                   \
      if (testRunsUnderCi()) FAIL() << "TONVELL_TEST_PULSE is unset under CI: run through scripts/with-test-pulse.sh"; \
      GTEST_SKIP() << "needs the private PulseAudio server (scripts/with-test-pulse.sh)";                              \
    }                                                                                                                  \
  } while (0)

// The pacat / parec command line for the test server's raw test signal (tests/support/testSignal.h:
// 22050 Hz, 16 bits, stereo) on a sink or source; the file to play, if any, goes at the end.
inline std::vector<std::string> paCommand(const char* tool, const char* device) {
  return {tool,
          std::string("--device=") + device,
          "--format=s16le",
          "--rate=22050",
          "--channels=2",
          "--raw",
          "--latency-msec=500"};
}

// Plays half a second of silence, the raw signal and half a second of silence into a sink with pacat
// and waits for the end (at most timeoutMs): pacat's exit code, or -1 (not started, failed, too slow).
inline int playIntoSink(const char* sink, const std::vector<char>& signal, int timeoutMs = 15000) {
  const std::vector<char> quiet(kRate / 2 * kFrameBytes, 0);
  testFile file;
  if (!file.write(quiet) || !file.write(signal) || !file.write(quiet)) return -1;
  auto argv = paCommand("pacat", sink);
  argv.push_back(file.path());
  testProcess pacat(argv, testProcess::none);
  return pacat.started() ? pacat.wait(timeoutMs) : -1;
}

// What pactl prints for the given arguments ("" when it could not run).
inline std::string pactl(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"pactl"};
  argv.insert(argv.end(), args.begin(), args.end());
  return processOutput(argv);
}

// Columns of each line of a "pactl list short <what>" listing.
inline std::vector<std::vector<std::string>> shortList(const char* what) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(pactl({"list", "short", what}));
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> cols;
    std::istringstream fields(line);
    for (std::string col; std::getline(fields, col, '\t');) cols.push_back(col);
    if (!cols.empty()) rows.push_back(cols);
  }
  return rows;
}

// The name of a sink or source by its index in a short listing ("sinks" or "sources"), or "".
inline std::string nameOfIndex(const char* what, const std::string& index) {
  for (const auto& row : shortList(what))
    if (row.size() > 1 && row[0] == index) return row[1];
  return {};
}

// The block of a long "pactl list <what>" listing that starts with "<title> #<index>", or "".
inline std::string listBlock(const char* what, const char* title, uint32_t index) {
  const std::string all = pactl({"list", what});
  const std::string head = std::string(title) + " #" + std::to_string(index) + "\n";
  const size_t at = all.find(head);
  if (at == std::string::npos) return {};
  const size_t end = all.find("\n\n", at);
  return all.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// A unique name for something a test loads into the shared server.
inline std::string uniqueTestName(const std::string& stem) { return stem + "_" + std::to_string(getpid()); }

// The properties argument of a module: sink_properties='device.description="Some Card" alsa.card=7'
// (quoted for the module's argument parser; pactl passes it on as one argument).
inline std::string modulePropertiesArgument(const std::string& key, const std::string& description, int alsaCard) {
  return key + "='device.description=\"" + description + "\" alsa.card=" + std::to_string(alsaCard) + "'";
}

// A null sink that says it is ALSA card alsaCard.
inline std::vector<std::string> nullSinkModule(const std::string& name, const std::string& description, int alsaCard) {
  return {"module-null-sink", "sink_name=" + name, modulePropertiesArgument("sink_properties", description, alsaCard)};
}

// A recording source that says it is ALSA card alsaCard: null sources take no properties, so this is a
// source remapped from a monitor (which the server does not count as a monitor).
inline std::vector<std::string> cardSourceModule(const std::string& name, const std::string& master,
                                                 const std::string& description, int alsaCard) {
  return {"module-remap-source", "master=" + master, "source_name=" + name,
          modulePropertiesArgument("source_properties", description, alsaCard)};
}

// Modules loaded into the test server for one test, unloaded in reverse order when it ends.
class loadedModules {
public:
  loadedModules() = default;
  loadedModules(const loadedModules&) = delete;
  loadedModules& operator=(const loadedModules&) = delete;
  ~loadedModules() {
    for (auto it = modules_.rbegin(); it != modules_.rend(); ++it) pactl({"unload-module", *it});
  }
  // {"module-null-sink", "sink_name=..."} -> true when the server loaded it.
  bool load(const std::vector<std::string>& moduleAndArguments) {
    std::vector<std::string> args{"load-module"};
    args.insert(args.end(), moduleAndArguments.begin(), moduleAndArguments.end());
    const std::string out = pactl(args);
    const int id = std::atoi(out.c_str());
    if (out.empty() || id <= 0) return false;
    modules_.push_back(std::to_string(id));
    return true;
  }

private:
  std::vector<std::string> modules_;
};
