// Elements of real cards as ALSA's simple mixer shows them, and a stand-in for the card access that
// serves them and records every change.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "alsaMixerElements.h"
#include "alsaMixerMapping.h"

inline alsaElementVolume vol(long minimum, long maximum, std::vector<long> values) {
  return {true, minimum, maximum, std::move(values)};
}
inline alsaElementSwitch sw(std::vector<int> values) { return {true, std::move(values)}; }

// The element lists name only the fields a card has; the others keep their defaults.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

// A desktop HDA codec: outputs, inputs looped back to the output, and an enumerated capture source.
inline std::vector<alsaMixerElement> hdaCodecElements() {
  return {
      {.name = "Master", .playbackVolume = vol(0, 87, {60, 60}), .playbackSwitch = sw({1, 1})},
      {.name = "Headphone", .playbackVolume = vol(0, 87, {87, 87}), .playbackSwitch = sw({1, 1})},
      {.name = "Speaker", .playbackVolume = vol(0, 87, {87, 87}), .playbackSwitch = sw({1, 1})},
      {.name = "PCM", .playbackVolume = vol(0, 255, {200, 200})},
      {.name = "Front Mic", .playbackVolume = vol(0, 31, {0, 0}), .playbackSwitch = sw({0, 0})},
      {.name = "Front Mic Boost", .playbackVolume = vol(0, 3, {0, 0})},
      {.name = "Mic", .playbackVolume = vol(0, 31, {0, 0}), .playbackSwitch = sw({1, 1})},
      {.name = "Mic Boost", .playbackVolume = vol(0, 3, {1, 1})},
      {.name = "Line", .playbackVolume = vol(0, 31, {0, 0}), .playbackSwitch = sw({0, 0})},
      {.name = "Beep", .playbackVolume = vol(0, 15, {0}), .playbackSwitch = sw({0})},
      {.name = "Capture", .captureVolume = vol(0, 63, {39, 39}), .captureSwitch = sw({1, 1})},
      {.name = "Auto-Mute Mode", .enumItems = {"Disabled", "Enabled"}, .enumItem = 1},
      {.name = "Capture Source", .enumItems = {"Mic", "Line", "Front Mic"}, .enumCapture = true, .enumItem = 1},
  };
}

// An AC97-style card: every input has its own capture switch.
inline std::vector<alsaMixerElement> ac97Elements() {
  return {
      {.name = "Master", .playbackVolume = vol(0, 31, {20, 20}), .playbackSwitch = sw({1})},
      {.name = "PCM", .playbackVolume = vol(0, 31, {23, 23}), .playbackSwitch = sw({1})},
      {.name = "Phone", .playbackVolume = vol(0, 31, {0}), .playbackSwitch = sw({0}), .captureSwitch = sw({0})},
      {.name = "Mic", .playbackVolume = vol(0, 31, {0}), .playbackSwitch = sw({0}), .captureSwitch = sw({0})},
      {.name = "Mic Boost (+20dB)", .playbackSwitch = sw({0})},
      {.name = "Line", .playbackVolume = vol(0, 31, {8, 8}), .playbackSwitch = sw({0, 0}), .captureSwitch = sw({0, 0})},
      {.name = "CD", .playbackVolume = vol(0, 31, {8, 8}), .playbackSwitch = sw({0, 0}), .captureSwitch = sw({1, 1})},
      {.name = "Video",
       .playbackVolume = vol(0, 31, {0, 0}),
       .playbackSwitch = sw({0, 0}),
       .captureSwitch = sw({0, 0})},
      {.name = "Aux", .playbackVolume = vol(0, 31, {0, 0}), .playbackSwitch = sw({0, 0}), .captureSwitch = sw({0, 0})},
      {.name = "Capture", .captureVolume = vol(0, 15, {8, 8}), .captureSwitch = sw({1, 1})},
  };
}

// A USB microphone: one capture element and nothing to play.
inline std::vector<alsaMixerElement> usbMicElements() {
  return {{.name = "Mic", .captureVolume = vol(0, 16, {10}), .captureSwitch = sw({0})}};
}

#pragma GCC diagnostic pop

// Serves fixed cards; a change is recorded and applied, so a fresh look sees it.
class fixtureCardAccess : public alsaCardAccess {
public:
  struct card {
    alsaCardInfo info;
    std::vector<alsaMixerElement> elements;
    bool readable = true;
  };
  std::vector<card> fixtureCards;
  std::vector<std::pair<std::string, alsaElementWrite>> writes;
  bool failWrites = false;

  void addCard(std::string name, std::vector<alsaMixerElement> elements) {
    const std::string device = "hw:" + std::to_string(fixtureCards.size());
    fixtureCards.push_back({{device, std::move(name), true}, std::move(elements), true});
  }

  std::vector<alsaCardInfo> cards() override {
    std::vector<alsaCardInfo> out;
    for (const card& c : fixtureCards) out.push_back(c.info);
    return out;
  }
  bool readElements(const std::string& device, std::vector<alsaMixerElement>& elements) override {
    for (const card& c : fixtureCards)
      if (c.info.device == device && c.readable) {
        elements = c.elements;
        return true;
      }
    return false;
  }
  bool writeElement(const std::string& device, const alsaElementWrite& change) override {
    if (failWrites) return false;
    writes.emplace_back(device, change);
    for (card& c : fixtureCards)
      if (c.info.device == device) alsaApplyWrite(c.elements, change);
    return true;
  }
};
