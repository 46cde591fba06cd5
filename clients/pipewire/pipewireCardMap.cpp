#include "pipewireCardMap.h"

#include "soundCardOrder.h"

#include <charconv>

int pipewireAlsaCardOf(const pipewireProperties& props) {
  // PipeWire's ALSA devices and nodes carry "api.alsa.card"; pulse-made ones "alsa.card".
  std::string text = pipewirePropertyOf(props, "api.alsa.card");
  if (text.empty()) text = pipewirePropertyOf(props, "alsa.card");
  int number = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size() || number < 0) return -1;
  return number;
}

namespace {

// A card being put together: its entry and where it stands in the registry's order.
struct candidate {
  pipewireCardEntry entry;
  bool listedDevice = false;  // a device, rather than a device-less group
  size_t order = 0;           // position among the devices, or of the group's first node
};

int sessionPriority(const pipewireNode& n) {
  const std::string text = pipewirePropertyOf(n.props, "priority.session");
  int value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// Of the nodes chosen by `belongs`, the default one, else the one of the highest session priority,
// else the first.
template <typename predicate>
const pipewireNode* pickNode(const std::vector<pipewireNode>& nodes, const std::string& defaultName,
                             predicate belongs) {
  const pipewireNode* best = nullptr;
  for (const pipewireNode& n : nodes) {
    if (!belongs(n)) continue;
    if (!defaultName.empty() && n.name == defaultName) return &n;
    if (!best || sessionPriority(n) > sessionPriority(*best)) best = &n;
  }
  return best;
}

void fillNodes(candidate& c, const pipewireNode* source, const pipewireNode* sink) {
  if (source) {
    c.entry.sourceNodeName = source->name;
    c.entry.sourceNodeId = source->id;
  }
  if (sink) {
    c.entry.sinkNodeName = sink->name;
    c.entry.sinkNodeId = sink->id;
  }
}

bool isEndpoint(const pipewireNode& n) { return !n.isStream() && !n.isOurs() && (n.isSink() || n.isSource()); }

candidate deviceCard(const pipewireGraphSnapshot& s, size_t position) {
  const pipewireDevice& device = s.devices[position];
  candidate c;
  c.listedDevice = true;
  c.order = position;
  c.entry.description = device.description;
  c.entry.deviceName = device.name;
  c.entry.deviceId = device.id;
  auto ofDevice = [&](const pipewireNode& n) { return isEndpoint(n) && n.deviceId == device.id; };
  const pipewireNode* source =
      pickNode(s.nodes, s.defaultSourceName, [&](const pipewireNode& n) { return ofDevice(n) && n.isSource(); });
  const pipewireNode* sink =
      pickNode(s.nodes, s.defaultSinkName, [&](const pipewireNode& n) { return ofDevice(n) && n.isSink(); });
  fillNodes(c, source, sink);
  c.entry.alsaCard = pipewireAlsaCardOf(device.props);
  if (c.entry.alsaCard < 0 && source) c.entry.alsaCard = pipewireAlsaCardOf(source->props);
  if (c.entry.alsaCard < 0 && sink) c.entry.alsaCard = pipewireAlsaCardOf(sink->props);
  return c;
}

// A node of no device we know (none named, or one that is not an audio device of the graph).
bool isDeviceLess(const pipewireGraphSnapshot& s, const pipewireNode& n) {
  return n.deviceId == kPipewireNoId || !s.findDevice(n.deviceId);
}

// The device-less sinks and sources with an ALSA card number, one candidate per number.
std::vector<candidate> deviceLessGroups(const pipewireGraphSnapshot& s) {
  std::vector<int> numbers;  // in the order first met
  for (const pipewireNode& n : s.nodes) {
    const int number = pipewireAlsaCardOf(n.props);
    if (isEndpoint(n) && isDeviceLess(s, n) && number >= 0 &&
        std::find(numbers.begin(), numbers.end(), number) == numbers.end())
      numbers.push_back(number);
  }
  std::vector<candidate> groups;
  for (size_t g = 0; g < numbers.size(); ++g) {
    const int number = numbers[g];
    auto inGroup = [&](const pipewireNode& n) {
      return isEndpoint(n) && isDeviceLess(s, n) && pipewireAlsaCardOf(n.props) == number;
    };
    const pipewireNode* sink =
        pickNode(s.nodes, s.defaultSinkName, [&](const pipewireNode& n) { return inGroup(n) && n.isSink(); });
    const pipewireNode* source =
        pickNode(s.nodes, s.defaultSourceName, [&](const pipewireNode& n) { return inGroup(n) && n.isSource(); });
    candidate c;
    c.order = s.devices.size() + g;
    c.entry.alsaCard = number;
    c.entry.description = sink ? sink->description : source->description;
    fillNodes(c, source, sink);
    groups.push_back(std::move(c));
  }
  return groups;
}

}  // namespace

std::vector<pipewireCardEntry> pipewireCardMap(const pipewireGraphSnapshot& snapshot) {
  std::vector<candidate> all;
  for (size_t i = 0; i < snapshot.devices.size(); ++i) all.push_back(deviceCard(snapshot, i));
  for (candidate& c : deviceLessGroups(snapshot)) all.push_back(std::move(c));

  return inSoundCardOrder(std::move(all));
}
