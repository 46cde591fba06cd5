// Which sound card to use: the stored card name, when it still names a card, wins over the stored
// number, because cards renumber when USB devices come and go; a number that no longer names a card
// falls back to the system default device.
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

// `cards`: the card list, line i naming card i. `storedName`: empty when none is stored.
CardChoice chooseSoundCard(const std::vector<std::string>& cards, const std::string& storedName, int32_t storedNumber);

// The card `name` denotes: the first card with exactly that name, else the first whose name holds
// it ignoring ASCII case. None for an empty name or when no card matches.
std::optional<int32_t> findCardByName(const std::vector<std::string>& cards, const std::string& name);

// A device given by the user as a number ("0", "2") or a card name: the card it denotes, or none.
// "-1" and "default" mean the system default device.
std::optional<int32_t> parseDeviceArgument(const std::vector<std::string>& cards, const std::string& text);

}  // namespace tonvell
