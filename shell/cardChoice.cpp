#include "cardChoice.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace tonvell {
namespace {

std::string lowerAscii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::optional<int32_t> parseNumber(const std::string& text) {
  int32_t value = 0;
  const char* end = text.data() + text.size();
  // The end check refuses trailing text, so "2" is a number while "2x" is left to be looked up as
  // a name.
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

// Length in bytes of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
size_t sequenceLength(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2) return 2;
  return 1;
}

// `name` as the card list shows it: cut after kCardNameUnits UTF-16 units, never inside a character
// (one of four UTF-8 bytes takes two units).
std::string cutCardName(const std::string& name) {
  size_t units = 0;
  size_t pos = 0;
  while (pos < name.size()) {
    const size_t bytes = std::min(sequenceLength(static_cast<unsigned char>(name[pos])), name.size() - pos);
    const size_t need = bytes == 4 ? 2 : 1;
    if (units + need > kCardNameUnits) break;
    units += need;
    pos += bytes;
  }
  return name.substr(0, pos);
}

std::optional<int32_t> firstCardNamed(const std::vector<std::string>& cards, const std::string& name) {
  for (size_t i = 0; i < cards.size(); ++i)
    if (sameCardName(cards[i], name)) return static_cast<int32_t>(i);
  return std::nullopt;
}

}  // namespace

bool sameCardName(const std::string& a, const std::string& b) { return a == b || cutCardName(a) == cutCardName(b); }

std::optional<int32_t> findCardByName(const std::vector<std::string>& cards, const std::string& name) {
  if (name.empty()) return std::nullopt;
  if (const auto named = firstCardNamed(cards, name)) return named;
  const std::string wanted = lowerAscii(name);
  for (size_t i = 0; i < cards.size(); ++i)
    if (!cards[i].empty() && lowerAscii(cards[i]).find(wanted) != std::string::npos) return static_cast<int32_t>(i);
  return std::nullopt;
}

CardChoice chooseSoundCard(const std::vector<std::string>& cards, const std::string& storedName, int32_t storedNumber) {
  const bool numberListed = storedNumber >= 0 && static_cast<size_t>(storedNumber) < cards.size();
  // A stored name is matched whole: a part of a name could pick another card of the same maker.
  if (!storedName.empty()) {
    // Of several cards with the stored name, the stored number tells which one was chosen.
    if (numberListed && sameCardName(cards[static_cast<size_t>(storedNumber)], storedName))
      return {storedNumber, CardSource::name};
    if (const auto named = firstCardNamed(cards, storedName)) return {*named, CardSource::name};
  }
  if (numberListed) return {storedNumber, CardSource::number};
  return {};
}

std::optional<int32_t> parseDeviceArgument(const std::vector<std::string>& cards, const std::string& text) {
  if (text == "default") return kDefaultCard;
  if (const auto number = parseNumber(text)) {
    if (*number == kDefaultCard) return kDefaultCard;
    if (*number >= 0 && static_cast<size_t>(*number) < cards.size()) return *number;
    // A number out of range is not tried as a name: with two cards, "2" gives none.
    return std::nullopt;
  }
  return findCardByName(cards, text);
}

}  // namespace tonvell
