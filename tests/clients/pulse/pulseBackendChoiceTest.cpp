// The choice between the sound-server and the ALSA backends: what TONVELL_AUDIO_BACKEND asks for, and
// when a server is asked whether it answers.
#include <gtest/gtest.h>

#include <string>

#include "pulseBackendChoice.h"
#include "rowName.h"

namespace {

// One row per setting of the variable. The names keep to letters, digits and underscores, which is
// all gtest accepts in a generated test name.
struct requestCase {
  const char* name;
  const char* value;  // nullptr: the variable is not set
  audioBackendRequest expected;
};

class AudioBackendRequests : public ::testing::TestWithParam<requestCase> {};

TEST_P(AudioBackendRequests, TheVariableIsReadAsARequest) {
  EXPECT_EQ(parseAudioBackendRequest(GetParam().value), GetParam().expected);
}

// Unset, empty and unknown values all fall back to automatic, so a typing error does not stop the
// program from choosing a backend. The "PULSE" row shows that case does not matter.
INSTANTIATE_TEST_SUITE_P(Table, AudioBackendRequests,
                         ::testing::Values(requestCase{"unset", nullptr, audioBackendRequest::automatic},
                                           requestCase{"empty", "", audioBackendRequest::automatic},
                                           requestCase{"auto", "auto", audioBackendRequest::automatic},
                                           requestCase{"pulse", "pulse", audioBackendRequest::pulse},
                                           requestCase{"pulse_upper_case", "PULSE", audioBackendRequest::pulse},
                                           requestCase{"alsa", "alsa", audioBackendRequest::alsa},
                                           requestCase{"unknown_is_auto", "jack", audioBackendRequest::automatic}),
                         rowName);

struct decisionCase {
  const char* name;
  audioBackendRequest request;
  bool serverAnswers;
  audioBackend expected;
  bool probes;  // whether the server is asked at all
};

class AudioBackendDecisions : public ::testing::TestWithParam<decisionCase> {};

TEST_P(AudioBackendDecisions, AForcedChoiceNeverAsksTheServer) {
  const decisionCase& c = GetParam();
  int asked = 0;
  // The probe is handed over as a callable, not as a ready answer, so the test can count how often
  // it is run.
  const audioBackend b = decideAudioBackend(c.request, [&] {
    ++asked;
    return c.serverAnswers;
  });
  EXPECT_EQ(b, c.expected);
  // Exactly one call for an automatic request: the count also catches a server that is asked
  // twice.
  EXPECT_EQ(asked, c.probes ? 1 : 0);
}

// The forced rows carry a server answer that argues against the expected backend. For
// forced_pulse_without_server the probe would say false, yet pulse is expected with no call made.
INSTANTIATE_TEST_SUITE_P(
    Table, AudioBackendDecisions,
    ::testing::Values(
        decisionCase{"auto_with_server", audioBackendRequest::automatic, true, audioBackend::pulse, true},
        decisionCase{"auto_bare_alsa", audioBackendRequest::automatic, false, audioBackend::alsa, true},
        decisionCase{"forced_pulse_without_server", audioBackendRequest::pulse, false, audioBackend::pulse, false},
        decisionCase{"forced_alsa_with_server", audioBackendRequest::alsa, true, audioBackend::alsa, false}),
    rowName);

}  // namespace
