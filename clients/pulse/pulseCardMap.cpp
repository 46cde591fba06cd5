#include "pulseCardMap.h"

#include "soundCardOrder.h"

#include <charconv>

int pulseAlsaCardOf(const pulseProperties& properties) {
  // PulseAudio's ALSA modules write "alsa.card"; PipeWire's ALSA devices carry "api.alsa.card" too.
  std::string text = pulsePropertyOf(properties, "alsa.card");
  if (text.empty()) text = pulsePropertyOf(properties, "api.alsa.card");
  int number = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size() || number < 0) return -1;
  return number;
}

namespace {

// A card being put together: its entry and where it stands in the server's lists.
struct candidate {
  pulseCardEntry entry;
  bool listedCard = false;  // a card the server lists, rather than a card-less group
  size_t order = 0;         // position among the server's cards, or of the group's first device
};

// Of the devices chosen by `belongs`, the default one, else the first.
template <typename predicate>
const pulseServerDevice* pickDevice(const std::vector<pulseServerDevice>& devices, const std::string& defaultName,
                                    predicate belongs) {
  const pulseServerDevice* first = nullptr;
  for (const pulseServerDevice& d : devices) {
    if (!belongs(d)) continue;
    if (d.name == defaultName) return &d;
    if (!first) first = &d;
  }
  return first;
}

void fillDevices(candidate& c, const pulseServerSnapshot& s, const pulseServerDevice* source,
                 const pulseServerDevice* sink) {
  if (source) c.entry.sourceName = source->name;
  if (sink) c.entry.sinkName = sink->name;
  if (sink) {
    for (const pulseServerDevice& d : s.sources)
      if (d.monitor && d.monitorOfSink == sink->index) {
        c.entry.monitorSourceName = d.name;
        break;
      }
  }
}

candidate listedCard(const pulseServerSnapshot& s, size_t position) {
  const pulseServerCard& card = s.cards[position];
  candidate c;
  c.listedCard = true;
  c.order = position;
  c.entry.description = card.description();
  c.entry.cardName = card.name;
  c.entry.cardIndex = card.index;
  const pulseServerDevice* source = pickDevice(
      s.sources, s.defaultSourceName, [&](const pulseServerDevice& d) { return !d.monitor && d.card == card.index; });
  const pulseServerDevice* sink =
      pickDevice(s.sinks, s.defaultSinkName, [&](const pulseServerDevice& d) { return d.card == card.index; });
  fillDevices(c, s, source, sink);
  c.entry.alsaCard = pulseAlsaCardOf(card.properties);
  if (c.entry.alsaCard < 0 && source) c.entry.alsaCard = pulseAlsaCardOf(source->properties);
  if (c.entry.alsaCard < 0 && sink) c.entry.alsaCard = pulseAlsaCardOf(sink->properties);
  return c;
}

bool isCardLess(const pulseServerDevice& d) { return d.card == PA_INVALID_INDEX; }

// The card-less sources and sinks with an ALSA card number, one candidate per number.
std::vector<candidate> cardLessGroups(const pulseServerSnapshot& s) {
  std::vector<int> numbers;  // in the order first met: sinks, then sources
  auto note = [&](const pulseServerDevice& d) {
    const int n = pulseAlsaCardOf(d.properties);
    if (isCardLess(d) && n >= 0 && std::find(numbers.begin(), numbers.end(), n) == numbers.end()) numbers.push_back(n);
  };
  for (const pulseServerDevice& d : s.sinks) note(d);
  for (const pulseServerDevice& d : s.sources)
    if (!d.monitor) note(d);

  std::vector<candidate> groups;
  for (size_t g = 0; g < numbers.size(); ++g) {
    const int n = numbers[g];
    auto inGroup = [n](const pulseServerDevice& d) { return isCardLess(d) && pulseAlsaCardOf(d.properties) == n; };
    const pulseServerDevice* sink = pickDevice(s.sinks, s.defaultSinkName, inGroup);
    const pulseServerDevice* source = pickDevice(s.sources, s.defaultSourceName,
                                                 [&](const pulseServerDevice& d) { return !d.monitor && inGroup(d); });
    candidate c;
    c.order = s.cards.size() + g;
    c.entry.alsaCard = n;
    c.entry.description = sink ? sink->description : source->description;
    fillDevices(c, s, source, sink);
    groups.push_back(std::move(c));
  }
  return groups;
}

}  // namespace

std::vector<pulseCardEntry> pulseCardMap(const pulseServerSnapshot& snapshot) {
  std::vector<candidate> all;
  for (size_t i = 0; i < snapshot.cards.size(); ++i) all.push_back(listedCard(snapshot, i));
  for (candidate& c : cardLessGroups(snapshot)) all.push_back(std::move(c));

  return inSoundCardOrder(std::move(all));
}
