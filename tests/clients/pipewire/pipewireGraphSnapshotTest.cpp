// What the graph copy makes of the daemon's words: the default node in a "default" metadata value, and
// which nodes carry the desktop's sound.
#include <gtest/gtest.h>

#include "pipewireGraphSnapshot.h"
#include "rowName.h"

namespace {

// Feeds hand-made metadata values and graphs to the snapshot code, with no daemon or connection
// involved. Two tables drive parameterized tests: a row holds a test name, the inputs and the
// expected answers, and rowName supplies the name for each instance. Plain tests cover the null
// value and the choice between forced and ordinary clock settings.
struct defaultValueCase {
  const char* name;
  const char* value;
  const char* node;
};

// Only a "name" key at the top level counts, wherever it stands: nestedValueFirst must give
// "outer", not "inner". Text that is no object is taken as the name itself, but a broken object
// gives nothing, not its raw text.
const defaultValueCase kDefaultValues[] = {
    {"compactObject", R"({"name":"alsa_output.pci-0000_00_1b.0.analog-stereo"})",
     "alsa_output.pci-0000_00_1b.0.analog-stereo"},
    {"spacedObject", R"({ "name": "dst" })", "dst"},
    {"otherKeysFirst", R"({ "priority": 7, "name": "dst" })", "dst"},
    {"nestedValueFirst", R"({ "extra": { "name": "inner" }, "name": "outer" })", "outer"},
    {"noNameKey", R"({ "label": "dst" })", ""},
    {"bareName", "dst", "dst"},
    {"emptyValue", "", ""},
    {"brokenJson", R"({"name":)", ""},
};

class PipewireDefaultValue : public ::testing::TestWithParam<defaultValueCase> {};

TEST_P(PipewireDefaultValue, NamesTheNodeOrNothing) {
  EXPECT_EQ(pipewireDefaultNodeName(GetParam().value), GetParam().node);
}

INSTANTIATE_TEST_SUITE_P(Table, PipewireDefaultValue, ::testing::ValuesIn(kDefaultValues), rowName);

// PipeWire reports a removed metadata key with a null value, so null has to read as no default.
TEST(PipewireDefaultValue, NoValueIsNoNode) { EXPECT_EQ(pipewireDefaultNodeName(nullptr), ""); }

// The sink and source flags are expected of the node alone, carriesSound of a graph that holds
// just that node. An empty application means the property is not set.
struct endpointCase {
  const char* name;
  const char* mediaClass;
  const char* application;
  bool sink;
  bool source;
  bool carriesSound;
};

// The rows "sink" and "ourOwnSink" differ only in the application: the second is still a sink, yet
// must not count as a sign that the graph carries the desktop's sound.
const endpointCase kEndpoints[] = {
    {"sink", "Audio/Sink", "", true, false, true},
    {"source", "Audio/Source", "", false, true, true},
    {"virtualSource", "Audio/Source/Virtual", "", false, true, true},
    {"duplex", "Audio/Duplex", "", true, true, true},
    {"playbackStream", "Stream/Output/Audio", "Firefox", false, false, false},
    {"captureStream", "Stream/Input/Audio", "", false, false, false},
    {"ourOwnSink", "Audio/Sink", "Tonvell", true, false, false},
    {"videoSource", "Video/Source", "", false, false, false},
};

class PipewireEndpoint : public ::testing::TestWithParam<endpointCase> {};

TEST_P(PipewireEndpoint, IsASinkOrSourceThatCarriesTheDesktopsSound) {
  const endpointCase& c = GetParam();
  pipewireGraphSnapshot g;
  pipewireNode n;
  n.id = 7;
  n.name = "n";
  n.mediaClass = c.mediaClass;
  if (*c.application) n.props["application.name"] = c.application;
  g.nodes.push_back(n);
  EXPECT_EQ(n.isSink(), c.sink);
  EXPECT_EQ(n.isSource(), c.source);
  EXPECT_EQ(g.hasAudioEndpoints(), c.carriesSound);
}

INSTANTIATE_TEST_SUITE_P(Table, PipewireEndpoint, ::testing::ValuesIn(kEndpoints), rowName);

TEST(PipewireGraphSnapshot, TheForcedClockWinsOverTheGraphsOwn) {
  pipewireGraphSnapshot g;
  g.clockRate = 48000;
  g.clockQuantum = 1024;
  EXPECT_EQ(g.graphRate(), 48000u);
  EXPECT_EQ(g.graphQuantum(), 1024u);
  // Until here the forced fields were untouched and the graph's own values held; once set, 44100
  // replaces 48000 and 256 replaces 1024.
  g.clockForceRate = 44100;
  g.clockForceQuantum = 256;
  EXPECT_EQ(g.graphRate(), 44100u);
  EXPECT_EQ(g.graphQuantum(), 256u);
}

}  // namespace
