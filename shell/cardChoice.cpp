/*
 * Turns a stored or typed device into a card index, which is the card's position in the list.
 * chooseSoundCard() tries the stored name, then the stored number, and ends at the system default,
 * while parseDeviceArgument() reports a miss as no value, so its caller can tell a miss from the
 * default.
 */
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

}  // namespace

std::optional<int32_t> findCardByName(const std::vector<std::string>& cards, const std::string& name) {
  if (name.empty()) return std::nullopt;
  for (size_t i = 0; i < cards.size(); ++i)
    if (cards[i] == name) return static_cast<int32_t>(i);
  // Runs only after the exact pass found nothing, so a full name wins over an earlier card that
  // merely contains it.
  const std::string wanted = lowerAscii(name);
  for (size_t i = 0; i < cards.size(); ++i)
    if (!cards[i].empty() && lowerAscii(cards[i]).find(wanted) != std::string::npos) return static_cast<int32_t>(i);
  return std::nullopt;
}

CardChoice chooseSoundCard(const std::vector<std::string>& cards, const std::string& storedName, int32_t storedNumber) {
  // A stored name is matched exactly: a part of a name could pick another card of the same maker.
  if (!storedName.empty()) {
    const auto named = std::find(cards.begin(), cards.end(), storedName);
    if (named != cards.end()) return {static_cast<int32_t>(named - cards.begin()), CardSource::name};
  }
  if (storedNumber >= 0 && static_cast<size_t>(storedNumber) < cards.size()) return {storedNumber, CardSource::number};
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
