// The choice among the audio backends: what TONVELL_AUDIO_BACKEND asks for, and which probes are asked.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "audioBackendRegistry.h"
#include "rowName.h"

namespace {

// Two backends as the program has them: a server that answers or not, then one that always serves.
struct probeLog {
  bool serverAnswers = false;
  // Holds one entry per probe call, so a test sees how often the probe ran as well as how it was
  // asked.
  std::vector<std::string> calls;  // "auto" or "forced", in order
};
// A probe is a plain function pointer with no context argument, so it reaches the running test's
// log through this global. It is null except around the chooseAudioBackend call; a probe run at
// any other time would dereference null.
probeLog* gLog = nullptr;

bool serverProbe(bool forced) {
  gLog->calls.push_back(forced ? "forced" : "auto");
  return gLog->serverAnswers;
}

// Order matters: the automatic choice falls through to the second entry when the first one's probe
// says no. The null probe marks an entry that needs no asking. The other two members stay null
// because these tests only pick an entry and look at its name.
const audioBackendEntry kBackends[] = {
    {"pulse", serverProbe, nullptr, nullptr},
    {"alsa", nullptr, nullptr, nullptr},
};

struct requestCase {
  const char* name;
  const char* value;     // nullptr: the variable is not set
  const char* expected;  // nullptr: automatic
};

class AudioBackendRequests : public ::testing::TestWithParam<requestCase> {};

TEST_P(AudioBackendRequests, TheVariableNamesABackendOrAsksForTheAutomaticChoice) {
  const audioBackendEntry* b = requestedAudioBackend(kBackends, GetParam().value);
  // An unknown name such as "jack" ends here too, with the same null result as an unset variable.
  if (!GetParam().expected) {
    EXPECT_EQ(b, nullptr);
    return;
  }
  // Must be fatal, since the next line dereferences b.
  ASSERT_NE(b, nullptr);
  EXPECT_STREQ(b->name, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, AudioBackendRequests,
                         ::testing::Values(requestCase{"unset", nullptr, nullptr}, requestCase{"empty", "", nullptr},
                                           requestCase{"auto", "auto", nullptr}, requestCase{"pulse", "pulse", "pulse"},
                                           requestCase{"pulse_upper_case", "PULSE", "pulse"},
                                           requestCase{"alsa", "alsa", "alsa"},
                                           requestCase{"unknown_is_auto", "jack", nullptr}),
                         rowName);

struct decisionCase {
  const char* name;
  const char* value;
  bool serverAnswers;
  const char* expected;
  const char* probeCall;  // how the server's probe is asked; nullptr: not at all
};

class AudioBackendDecisions : public ::testing::TestWithParam<decisionCase> {};

// With "pulse" forced and no server, the probe is called once with forced set and returns false,
// yet "pulse" is still chosen.
TEST_P(AudioBackendDecisions, AForcedChoiceNeverWaitsForTheServersAnswer) {
  const decisionCase& c = GetParam();
  probeLog log;
  log.serverAnswers = c.serverAnswers;
  gLog = &log;
  const audioBackendEntry& b = chooseAudioBackend(kBackends, c.value);
  // The log is a local, so the pointer is cleared before it can dangle.
  gLog = nullptr;
  EXPECT_STREQ(b.name, c.expected);
  if (c.probeCall)
    EXPECT_EQ(log.calls, std::vector<std::string>{c.probeCall});
  else
    EXPECT_TRUE(log.calls.empty());
}

INSTANTIATE_TEST_SUITE_P(Table, AudioBackendDecisions,
                         ::testing::Values(decisionCase{"auto_with_server", nullptr, true, "pulse", "auto"},
                                           decisionCase{"auto_bare_alsa", "auto", false, "alsa", "auto"},
                                           decisionCase{"forced_pulse_without_server", "pulse", false, "pulse",
                                                        "forced"},
                                           decisionCase{"forced_alsa_with_server", "alsa", true, "alsa", nullptr}),
                         rowName);

TEST(AudioBackends, TheProgramHasAnEntryThatAlwaysServesLast) {
  const auto backends = audioBackends();
  // Fatal because back() on an empty list is undefined.
  ASSERT_FALSE(backends.empty());
  EXPECT_STREQ(backends.back().name, "alsa");
  EXPECT_EQ(backends.back().probe, nullptr);
  for (const audioBackendEntry& b : backends) {
    SCOPED_TRACE(b.name);
    EXPECT_NE(b.waveService, nullptr);
    EXPECT_NE(b.mixerService, nullptr);
  }
}

}  // namespace
