// The guard of the tests that need the private PulseAudio server of scripts/with-test-pulse.sh.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdlib>
#include <string>

// True when the private test sound server runs (the script sets TONVELL_TEST_PULSE).
inline bool testSoundServerRunning() { return std::getenv("TONVELL_TEST_PULSE") != nullptr; }

// The process id of the private test sound server (TONVELL_TEST_PULSE_PID), for tests that stop or
// kill it on purpose; 0 when it is not known.
inline pid_t testSoundServerPid() {
  const char* text = std::getenv("TONVELL_TEST_PULSE_PID");
  const long pid = text ? std::atol(text) : 0;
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
