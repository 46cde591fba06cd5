// The card numbering on PipeWire, on graphs written by hand: ALSA card numbers first, the default node
// of a card taken among several, device-less nodes grouped by their ALSA number, and what is no card.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pipewireCardMap.h"
#include "rowName.h"

namespace {

// Builds PipeWire graphs in memory and checks the card list that pipewireCardMap derives from
// them. The small builders fill a struct's fields and its property map from the same arguments,
// and a graph then bundles devices, nodes and the default names. Each table row pairs such a graph
// with the cards expected from it, and one parameterized test runs over the rows. A separate test
// checks the device name and id of an entry, which the rows do not hold.
pipewireNode node(uint32_t id, const char* name, const char* mediaClass, uint32_t deviceId = kPipewireNoId,
                  pipewireProperties props = {}) {
  pipewireNode n;
  n.id = id;
  n.name = name;
  // Derived from the name so that a row can expect it: the card made of loose.in and loose.out,
  // which has no device to describe it, is expected as "loose.out description".
  n.description = std::string(name) + " description";
  n.mediaClass = mediaClass;
  n.deviceId = deviceId;
  // Set after the caller's properties are in, so these two keys always agree with the fields
  // above, even if props already held them.
  props["node.name"] = name;
  props["media.class"] = mediaClass;
  // props is the function's own copy, so moving it leaves shared constants such as kAlsaTwo intact
  // for the next row.
  n.props = std::move(props);
  return n;
}

pipewireDevice device(uint32_t id, const char* name, const char* description, int alsaCard = -1) {
  pipewireDevice d;
  d.id = id;
  d.name = name;
  d.description = description;
  d.props["device.name"] = name;
  d.props["media.class"] = "Audio/Device";
  // Zero is a real ALSA card number, hence >= 0. With the default of -1 the property is left out
  // altogether, which is how a row gives a device without a number.
  if (alsaCard >= 0) d.props["api.alsa.card"] = std::to_string(alsaCard);
  return d;
}

// What a row expects of one card.
struct card {
  std::string description;
  // The source and sink are node names; a card with no node on one side has that name empty.
  std::string source;
  std::string sink;
  // -1 where neither the device nor its nodes give a usable number.
  int alsaCard;
};

struct cardMapCase {
  const char* name;
  pipewireGraphSnapshot graph;
  // In the order the map must return them: the test compares by position.
  std::vector<card> cards;
};

pipewireGraphSnapshot graph(std::vector<pipewireDevice> devices, std::vector<pipewireNode> nodes,
                            const char* defaultSource = "", const char* defaultSink = "") {
  pipewireGraphSnapshot g;
  g.devices = std::move(devices);
  g.nodes = std::move(nodes);
  g.defaultSourceName = defaultSource;
  g.defaultSinkName = defaultSink;
  return g;
}

// These constants must stand above kCases: namespace-scope objects of one file are initialised in
// the order of their definition, and the rows copy them.
const pipewireProperties kAlsaTwo{{"api.alsa.card", "2"}};
const pipewireProperties kPriorityHigh{{"priority.session", "2000"}};
const pipewireProperties kPriorityLow{{"priority.session", "1000"}};
const pipewireProperties kOurs{{"application.name", "Tonvell"}};

// Cards with an ALSA number come first, in ascending order; the rest follow in the order of their
// devices. With device 40 unnumbered, 41 numbered 0 and 42 unnumbered, the expected order is 41,
// 40, 42. In the priority row the defaults name nodes outside the graph, so the sink with 2000
// beats the one with 1000. A number may also come from a node: "5" under alsa.card numbers its
// card 5, while "2x" is not a number and leaves -1.
const std::vector<cardMapCase> kCases = {
    {"cardsInAlsaNumberOrderWhateverTheRegistryOrder",
     graph({device(40, "alsa_card.usb", "USB Headset", 1), device(41, "alsa_card.pci", "Built-in Audio", 0)},
           {node(50, "usb.in", "Audio/Source", 40), node(51, "usb.out", "Audio/Sink", 40),
            node(52, "pci.in", "Audio/Source", 41), node(53, "pci.out", "Audio/Sink", 41)}),
     {{"Built-in Audio", "pci.in", "pci.out", 0}, {"USB Headset", "usb.in", "usb.out", 1}}},
    {"theDefaultNodeIsTakenAmongSeveralOfOneCard",
     graph({device(40, "alsa_card.pci", "Built-in Audio", 0)},
           {node(50, "pci.mic", "Audio/Source", 40), node(51, "pci.line", "Audio/Source", 40),
            node(52, "pci.speakers", "Audio/Sink", 40), node(53, "pci.hdmi", "Audio/Sink", 40)},
           "pci.line", "pci.hdmi"),
     {{"Built-in Audio", "pci.line", "pci.hdmi", 0}}},
    {"withoutADefaultTheHighestSessionPriorityWins",
     graph({device(40, "alsa_card.pci", "Built-in Audio", 0)},
           {node(50, "pci.low", "Audio/Sink", 40, kPriorityLow), node(51, "pci.high", "Audio/Sink", 40, kPriorityHigh)},
           "elsewhere.in", "elsewhere.out"),
     {{"Built-in Audio", "", "pci.high", 0}}},
    {"aDuplexNodeIsTheCardsSourceAndSink",
     graph({device(40, "alsa_card.pro", "Pro Interface", 3)}, {node(50, "pro.duplex", "Audio/Duplex", 40)}),
     {{"Pro Interface", "pro.duplex", "pro.duplex", 3}}},
    {"deviceLessNodesOfOneAlsaNumberAreOneCard",
     graph({device(40, "alsa_card.pci", "Built-in Audio", 0)},
           {node(50, "pci.out", "Audio/Sink", 40), node(60, "loose.in", "Audio/Source", kPipewireNoId, kAlsaTwo),
            node(61, "loose.out", "Audio/Sink", kPipewireNoId, kAlsaTwo)}),
     {{"Built-in Audio", "", "pci.out", 0}, {"loose.out description", "loose.in", "loose.out", 2}}},
    {"aNullSinkOfNoDeviceAndNoNumberIsNoCard",
     graph({}, {node(30, "src", "Audio/Sink"), node(31, "dst", "Audio/Sink")}, "src", "dst"),
     {}},
    {"unnumberedDevicesFollowInRegistryOrder",
     graph({device(40, "bluez_card.B", "Headphones B"), device(41, "alsa_card.pci", "Built-in Audio", 0),
            device(42, "bluez_card.A", "Headphones A")},
           {node(50, "bt.b", "Audio/Sink", 40), node(51, "pci.out", "Audio/Sink", 41),
            node(52, "bt.a", "Audio/Sink", 42)}),
     {{"Built-in Audio", "", "pci.out", 0}, {"Headphones B", "", "bt.b", -1}, {"Headphones A", "", "bt.a", -1}}},
    {"theNumberComesFromANodeWhenTheDeviceHasNone",
     graph({device(40, "bluez_card.X", "Headphones X"), device(41, "alsa_card.odd", "Odd Card")},
           {node(50, "x.out", "Audio/Sink", 40), node(51, "odd.out", "Audio/Sink", 41, {{"alsa.card", "5"}})}),
     {{"Odd Card", "", "odd.out", 5}, {"Headphones X", "", "x.out", -1}}},
    {"streamsAndOurOwnNodesAreNeverACardsNodes",
     graph({device(40, "alsa_card.pci", "Built-in Audio", 0)},
           {node(50, "player", "Stream/Output/Audio", 40), node(51, "tonvell.out", "Audio/Sink", 40, kOurs),
            node(52, "pci.out", "Audio/Sink", 40)},
           "", "tonvell.out"),
     {{"Built-in Audio", "", "pci.out", 0}}},
    {"aDeviceWithoutNodesStaysInTheNumbering",
     graph({device(40, "alsa_card.off", "Profile Off", 0), device(41, "alsa_card.on", "Profile On", 1)},
           {node(50, "on.out", "Audio/Sink", 41)}),
     {{"Profile Off", "", "", 0}, {"Profile On", "", "on.out", 1}}},
    {"anAlsaNumberThatIsNoNumberCountsAsNone",
     graph({device(40, "alsa_card.bad", "Bad Number"), device(41, "alsa_card.pci", "Built-in Audio", 0)},
           {node(50, "bad.out", "Audio/Sink", 40, {{"api.alsa.card", "2x"}}), node(51, "pci.out", "Audio/Sink", 41)}),
     {{"Built-in Audio", "", "pci.out", 0}, {"Bad Number", "", "bad.out", -1}}},
};

class PipewireCardMap : public ::testing::TestWithParam<cardMapCase> {};

TEST_P(PipewireCardMap, NumbersTheCardsAndNamesTheirNodes) {
  const cardMapCase& c = GetParam();
  const std::vector<pipewireCardEntry> entries = pipewireCardMap(c.graph);
  // Stops the test on a mismatch, because the loop runs to the size of entries and would index
  // past the end of a shorter c.cards.
  ASSERT_EQ(entries.size(), c.cards.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    // Adds the card's position to any failure message below, since the same checks run for each
    // card.
    SCOPED_TRACE("card " + std::to_string(i));
    EXPECT_EQ(entries[i].description, c.cards[i].description);
    EXPECT_EQ(entries[i].sourceNodeName, c.cards[i].source);
    EXPECT_EQ(entries[i].sinkNodeName, c.cards[i].sink);
    EXPECT_EQ(entries[i].alsaCard, c.cards[i].alsaCard);
    // The ids name the same nodes as the names, for callers that link or watch by id.
    const pipewireNode* source = c.graph.findNode(entries[i].sourceNodeName);
    const pipewireNode* sink = c.graph.findNode(entries[i].sinkNodeName);
    // A lookup that finds nothing gives null, and the entry must then hold kPipewireNoId. In the
    // duplex row both lookups find node 50, so both ids must be 50.
    EXPECT_EQ(entries[i].sourceNodeId, source ? source->id : kPipewireNoId);
    EXPECT_EQ(entries[i].sinkNodeId, sink ? sink->id : kPipewireNoId);
  }
}

// GoogleTest needs the names rowName returns to be unique within the table and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, PipewireCardMap, ::testing::ValuesIn(kCases), rowName);

// One card comes from device 40 with ALSA number 0, the other only from a node that carries number
// 2, so the device's card is entry 0 and the group entry 1.
TEST(PipewireCardMapDevice, ADeviceCardNamesItsDeviceAndAGroupNone) {
  const auto entries = pipewireCardMap(
      graph({device(40, "alsa_card.pci", "Built-in Audio", 0)},
            {node(50, "pci.out", "Audio/Sink", 40), node(60, "loose.out", "Audio/Sink", kPipewireNoId, kAlsaTwo)}));
  // Must hold before entries[0] and entries[1] are read.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].deviceName, "alsa_card.pci");
  EXPECT_EQ(entries[0].deviceId, 40u);
  EXPECT_EQ(entries[1].deviceName, "");
  EXPECT_EQ(entries[1].deviceId, kPipewireNoId);
}

}  // namespace
