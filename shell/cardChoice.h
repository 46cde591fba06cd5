// Which sound card to use: the stored card name, when it still names a card, wins over the stored
// number, because cards renumber when USB devices come and go; a number that no longer names a card
// falls back to the system default device. Two cards of one name (two identical USB headsets) are told
// apart by the stored number.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tonvell {

// Device number of the system's preferred device (the wave and mixer services' WAVE_MAPPER).
inline constexpr int32_t kDefaultCard = -1;

// Where a chosen card came from.
enum class CardSource { name, number, systemDefault };

struct CardChoice {
  int32_t index = kDefaultCard;
  CardSource source = CardSource::systemDefault;
};

// The card list names a card by at most this many UTF-16 units (the mixer's product-name field less
// its terminator): longer names arrive cut, so names that differ only past this point look alike.
inline constexpr size_t kCardNameUnits = 31;

// Whether two card names are the same as far as the card list can tell: equal once both are cut to
// kCardNameUnits as the list cuts them.
bool sameCardName(const std::string& a, const std::string& b);

// `cards`: the card list, line i naming card i. `storedName`: empty when none is stored. The stored
// number wins when its card has the stored name; else the first card of that name; then the number.
CardChoice chooseSoundCard(const std::vector<std::string>& cards, const std::string& storedName, int32_t storedNumber);

// The card `name` denotes: the first card with that name (sameCardName), else the first whose name holds
// it ignoring ASCII case. None for an empty name or when no card matches.
std::optional<int32_t> findCardByName(const std::vector<std::string>& cards, const std::string& name);

// A device given by the user as a number ("0", "2") or a card name: the card it denotes, or none.
// "-1" and "default" mean the system default device.
std::optional<int32_t> parseDeviceArgument(const std::vector<std::string>& cards, const std::string& text);

}  // namespace tonvell
