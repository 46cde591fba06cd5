// What the ALSA backend knows of a card's simple mixer elements, in plain terms.
//
// The thin layer over libasound (alsaSystemAccess) fills these records and carries alsaElementWrite
// changes to the card; everything else of the backend works on them alone, so tests can feed it with
// fixtures of real cards.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

struct alsaElementVolume {
  bool present = false;
  long minimum = 0;
  long maximum = 0;
  std::vector<long> values;  // one per channel of the element, in ALSA's channel order
};

struct alsaElementSwitch {
  bool present = false;
  std::vector<int> values;  // one per channel; non-zero: on (the sound passes)
};

struct alsaMixerElement {
  std::string name;
  unsigned index = 0;
  alsaElementVolume playbackVolume;
  alsaElementSwitch playbackSwitch;
  alsaElementVolume captureVolume;
  alsaElementSwitch captureSwitch;
  // Enumerated elements: the item names, whether the element picks the capture source, and the item
  // chosen on its first channel.
  std::vector<std::string> enumItems;
  bool enumCapture = false;
  unsigned enumItem = 0;
};

enum class alsaWriteKind { playbackVolume, playbackSwitch, captureVolume, captureSwitch, enumItem };

// One change of one element.
struct alsaElementWrite {
  std::string element;
  unsigned index = 0;
  alsaWriteKind kind = alsaWriteKind::playbackSwitch;
  int channel = -1;  // position among the element's channels; -1 for all
  long value = 0;

  bool operator==(const alsaElementWrite&) const = default;
};
std::ostream& operator<<(std::ostream& os, const alsaElementWrite& w);

// A card (or any ALSA control device) the backend presents as a mixer.
struct alsaCardInfo {
  std::string device;     // the ALSA name to open, "hw:0" for card 0
  std::string name;       // the card's name
  bool nameKnown = true;  // false when the name could not be read
};

// Access to the cards. The real one talks to libasound; fixtures stand in for cards in tests.
class alsaCardAccess {
public:
  virtual ~alsaCardAccess() = default;
  // The cards, in the order the mixer identifiers follow.
  virtual std::vector<alsaCardInfo> cards() = 0;
  // The simple mixer elements of a device, in ALSA's order; false when the mixer cannot be read.
  virtual bool readElements(const std::string& device, std::vector<alsaMixerElement>& elements) = 0;
  virtual bool writeElement(const std::string& device, const alsaElementWrite& change) = 0;
};
