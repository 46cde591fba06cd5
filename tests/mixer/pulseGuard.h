// Tests that need the private PulseAudio server of scripts/with-test-pulse.sh.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

// Skips the test when the server is not there, except under CI, where its absence is a failure.
#define REQUIRE_TEST_PULSE()                                                                      \
  do {                                                                                            \
    if (!std::getenv("TONVELL_TEST_PULSE")) {                                                     \
      const char* ci = std::getenv("CI");                                                         \
      if (ci && std::string(ci) == "true")                                                        \
        FAIL() << "TONVELL_TEST_PULSE is unset under CI: run through scripts/with-test-pulse.sh"; \
      GTEST_SKIP() << "needs the private PulseAudio server (scripts/with-test-pulse.sh)";         \
    }                                                                                             \
  } while (0)
