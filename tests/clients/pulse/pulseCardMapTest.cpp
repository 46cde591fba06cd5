/*
 * Feeds snapshots built in memory to pulseCardMap and compares the list it returns: which devices
 * form a card, what each is called and in what order they stand. Small functions assemble a
 * snapshot from the fixtures and alter it where a case needs that. The kCardMaps table pairs each
 * snapshot function with the cards it should yield, and the parameterised test runs one row at a
 * time. Separate tests cover the server's own card name and index, and how the ALSA number is read
 * from a property list.
 */
#include "pulseCardMap.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "pulseServerFixtures.h"
#include "rowName.h"

namespace {

using namespace pulseFixtures;

// What a device number stands for, in the terms a test can state.
struct expectedCard {
  std::string description;
  std::string source;
  std::string sink;
  std::string monitor;
  int alsaCard;

  // Compares every field, so a field added here is checked at once. The test that fills this
  // struct lists its values by position and must then be extended in the same order.
  bool operator==(const expectedCard&) const = default;
  // gtest uses this to print both lists when they differ.
  friend std::ostream& operator<<(std::ostream& os, const expectedCard& c) {
    return os << "{'" << c.description << "' source '" << c.source << "' sink '" << c.sink << "' monitor '" << c.monitor
              << "' alsa " << c.alsaCard << "}";
  }
};

struct cardMapCase {
  const char* name;
  // A function rather than a finished snapshot, so each run of a test builds its own.
  pulseServerSnapshot (*server)();
  std::vector<expectedCard> cards;
};

// Test listings name a case by its name.
void PrintTo(const cardMapCase& c, std::ostream* os) { *os << c.name; }

pulseServerSnapshot withNullCards() {
  pulseServerSnapshot s = testServer();
  // Loaded in the reverse of their numbers; the second has a null source beside its sink.
  addNullCard(s, 5, "tonvell_card_b", "Test Card B", false, 10);
  addNullCard(s, 4, "tonvell_card_a", "Test Card A", true, 20);
  return s;
}

// The USB card is put in first although its number, 4, is the higher one. The built-in card with
// number 0 must still come out ahead of it.
pulseServerSnapshot laptopWithSwitchedOffUsbCard() {
  pulseServerSnapshot s;
  addCardSwitchedOff(s);
  addHdaLaptopCard(s);
  return s;
}

pulseServerSnapshot twoBluetoothCards() {
  pulseServerSnapshot s;
  addBluetoothHeadset(s);
  s.cards.push_back({81, "bluez_card.AA", {{PA_PROP_DEVICE_DESCRIPTION, "Speaker"}, {PA_PROP_DEVICE_API, "bluez"}}});
  s.cards.push_back({82, "bluez_card.BB", {}});  // no description: the card's name stands in
  return s;
}

// The ALSA number is on the source and sink only, as some servers put it.
pulseServerSnapshot cardNumberOnDevicesOnly() {
  pulseServerSnapshot s;
  addHdaDesktopCard(s);
  addUsbHeadset(s);
  // back() is the headset and front() the built-in card because of the order in which they were
  // added above.
  s.cards.back().properties.erase("alsa.card");
  s.cards.front().properties.erase("alsa.card");
  // Card 40 is the built-in one. With 7 on its devices it must follow the headset, whose number is
  // 2, although the server lists it first.
  for (auto& d : s.sources)
    if (d.card == 40) d.properties["alsa.card"] = "7";
  for (auto& d : s.sinks)
    if (d.card == 40) d.properties["alsa.card"] = "7";
  return s;
}

pulseServerSnapshot numbersThatAreNotNumbers() {
  pulseServerSnapshot s = testServer();
  addNullCard(s, 0, "bad_a", "Bad A", false, 10);
  // Each bad text replaces the 0 just given to the newest sink, so this has to happen before the
  // next card is added and becomes the last sink.
  s.sinks.back().properties["alsa.card"] = "one";
  addNullCard(s, 0, "bad_b", "Bad B", false, 20);
  s.sinks.back().properties["alsa.card"] = "-2";
  addNullCard(s, 0, "bad_c", "Bad C", false, 30);
  s.sinks.back().properties["alsa.card"] = "3x";
  return s;
}

// Two sources on one card: the default is taken even though it comes second.
pulseServerSnapshot cardWithTwoSources() {
  pulseServerSnapshot s;
  addHdaDesktopCard(s);
  s.sources.push_back(device(403, "alsa_input.pci-0000_00_1f.3.analog-surround", "Surround", 40, {}));
  s.defaultSourceName = "alsa_input.pci-0000_00_1f.3.analog-surround";
  return s;
}

pulseServerSnapshot empty() { return {}; }

// These strings must stay above kCardMaps: objects at namespace scope in one file are initialised
// in the order they are defined, and the table copies them.
const std::string hdaSource = "alsa_input.pci-0000_00_1f.3.analog-stereo";
const std::string hdaSink = "alsa_output.pci-0000_00_1f.3.analog-stereo";
const std::string usbSource = "alsa_input.usb-Logitech_Logitech_USB_Headset-00.mono-fallback";
const std::string usbSink = "alsa_output.usb-Logitech_Logitech_USB_Headset-00.analog-stereo";

// Numbered cards come in the order of their ALSA number, and those with -1 follow in the server's
// order. The HDMI card has a monitor but an empty source, since a sink's monitor is reported apart
// and does not stand in for an input. A card without a sink has no monitor name either.
const cardMapCase kCardMaps[] = {
    {"desktopInAlsaOrderThenTheOthers",
     desktop,
     {{"Built-in Audio", hdaSource, hdaSink, hdaSink + ".monitor", 0},
      {"GP106 High Definition Audio Controller", "", "alsa_output.pci-0000_01_00.1.hdmi-stereo",
       "alsa_output.pci-0000_01_00.1.hdmi-stereo.monitor", 1},
      {"Logitech USB Headset", usbSource, usbSink, usbSink + ".monitor", 2},
      {"USB Audio Interface", "alsa_input.usb-Generic_USB_Audio-01.pro-input-0",
       "alsa_output.usb-Generic_USB_Audio-01.pro-output-0", "alsa_output.usb-Generic_USB_Audio-01.pro-output-0.monitor",
       3},
      {"WH-1000XM3", "bluez_source.00_1B_66_AA_BB_CC.handsfree_head_unit",
       "bluez_sink.00_1B_66_AA_BB_CC.handsfree_head_unit", "bluez_sink.00_1B_66_AA_BB_CC.handsfree_head_unit.monitor",
       -1}}},
    {"serverWithoutCardsHasNone", testServer, {}},
    {"emptyServer", empty, {}},
    {"nullSinksWithCardPropertiesAreCards",
     withNullCards,
     {{"Test Card A", "tonvell_card_a_in", "tonvell_card_a", "tonvell_card_a.monitor", 4},
      {"Test Card B", "", "tonvell_card_b", "tonvell_card_b.monitor", 5}}},
    {"cardSwitchedOffKeepsItsNumber",
     laptopWithSwitchedOffUsbCard,
     {{"Built-in Audio", "alsa_input.pci-0000_00_1b.0.analog-stereo", "alsa_output.pci-0000_00_1b.0.analog-stereo",
       "alsa_output.pci-0000_00_1b.0.analog-stereo.monitor", 0},
      {"USB PnP Sound Device", "", "", "", 4}}},
    {"cardsWithoutNumberInServerOrder",
     twoBluetoothCards,
     {{"WH-1000XM3", "bluez_source.00_1B_66_AA_BB_CC.handsfree_head_unit",
       "bluez_sink.00_1B_66_AA_BB_CC.handsfree_head_unit", "bluez_sink.00_1B_66_AA_BB_CC.handsfree_head_unit.monitor",
       -1},
      {"Speaker", "", "", "", -1},
      {"bluez_card.BB", "", "", "", -1}}},
    {"cardNumberFromTheSourceOrSink",
     cardNumberOnDevicesOnly,
     {{"Logitech USB Headset", usbSource, usbSink, usbSink + ".monitor", 2},
      {"Built-in Audio", hdaSource, hdaSink, hdaSink + ".monitor", 7}}},
    {"cardNumbersThatAreNotNumbersMakeNoCard", numbersThatAreNotNumbers, {}},
    {"theDefaultSourceOfACardIsItsSource",
     cardWithTwoSources,
     {{"Built-in Audio", "alsa_input.pci-0000_00_1f.3.analog-surround", hdaSink, hdaSink + ".monitor", 0}}},
};

class CardMap : public testing::TestWithParam<cardMapCase> {};

TEST_P(CardMap, NumbersTheCardsAsTheSoundCardListShowsThem) {
  std::vector<expectedCard> got;
  for (const pulseCardEntry& e : pulseCardMap(GetParam().server()))
    got.push_back({e.description, e.sourceName, e.sinkName, e.monitorSourceName, e.alsaCard});
  // Comparing whole vectors checks the number of cards and their order along with the fields.
  EXPECT_EQ(got, GetParam().cards);
}

INSTANTIATE_TEST_SUITE_P(Table, CardMap, testing::ValuesIn(kCardMaps), rowName);

TEST(CardMap, NamesTheServersCardsAndGroupsOnlyWhatHasNoCard) {
  const std::vector<pulseCardEntry> cards = pulseCardMap(desktop());
  ASSERT_EQ(cards.size(), 5u);
  EXPECT_EQ(cards[0].cardName, "alsa_card.pci-0000_00_1f.3");
  // This is the server's index for the card. It differs from the card's place in the list and from
  // its ALSA number, which are both 0 here.
  EXPECT_EQ(cards[0].cardIndex, 40u);
  EXPECT_EQ(cards[4].cardName, "bluez_card.00_1B_66_AA_BB_CC");

  const std::vector<pulseCardEntry> nulls = pulseCardMap(withNullCards());
  ASSERT_EQ(nulls.size(), 2u);
  EXPECT_EQ(nulls[0].cardName, "");
  // No card of the server stands behind a group of null devices, so the name is empty and the
  // index is the library's invalid value.
  EXPECT_EQ(nulls[0].cardIndex, PA_INVALID_INDEX);
}

// A null sink given the number of a card the server lists is a card of its own, after that one.
TEST(CardMap, ACardLessGroupWithTheNumberOfAListedCardComesAfterIt) {
  pulseServerSnapshot s = desktop();
  addNullCard(s, 0, "tonvell_card_zero", "Zero", false, 900);
  const std::vector<pulseCardEntry> cards = pulseCardMap(s);
  // The five desktop cards and the null one. Two now carry number 0 and must not be merged, so the
  // numbers run 0, 0, 1 and so on.
  ASSERT_EQ(cards.size(), 6u);
  EXPECT_EQ(cards[0].description, "Built-in Audio");
  EXPECT_EQ(cards[1].description, "Zero");
  EXPECT_EQ(cards[2].description, "GP106 High Definition Audio Controller");
}

TEST(AlsaCardNumber, ReadsOnlyWholeNonNegativeNumbers) {
  struct numberCase {
    const char* text;
    int number;
  };
  // The whole text has to be digits. A plain strtol would take " 1" and "1a" as 1, and -1 is kept
  // for "no number".
  const numberCase cases[] = {{"0", 0}, {"12", 12}, {"", -1}, {"-1", -1}, {"1a", -1}, {" 1", -1}, {"x", -1}};
  for (const numberCase& c : cases) EXPECT_EQ(pulseAlsaCardOf({{"alsa.card", c.text}}), c.number) << c.text;
  EXPECT_EQ(pulseAlsaCardOf({}), -1);
  EXPECT_EQ(pulseAlsaCardOf({{"api.alsa.card", "3"}}), 3);  // as PipeWire's ALSA devices say it
  // With both properties present alsa.card wins, giving 1 and not 3.
  EXPECT_EQ(pulseAlsaCardOf({{"alsa.card", "1"}, {"api.alsa.card", "3"}}), 1);
}

}  // namespace
