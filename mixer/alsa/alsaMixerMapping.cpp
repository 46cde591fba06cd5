/*
 * Turns a card's simple mixer elements into a mixer layout with a playback and a recording
 * destination, and turns changed control values back into element writes. alsaDescribeCard lets
 * layoutBuilder fill both destinations, and each control gets a binding that says which element it
 * came from. alsaWritesFor later follows such a binding from new control values to writes, and
 * alsaApplyWrite carries a write into the element records. Bindings hold positions in the element
 * vector, so alsaWritesFor needs a vector in the same order as the one the layout was built from.
 * The code works on the records alone and does no card access.
 */
#include "alsaMixerMapping.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  // std::tolower is undefined for negative values, so the cast is needed for bytes above 127 where
  // char is signed.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Splits at each character that is not a letter or digit, in lower case: "Line-Out 2" gives
// "line", "out", "2". An empty name gives no words.
std::vector<std::string> wordsOf(std::string_view name) {
  std::vector<std::string> words;
  std::string word;
  for (char c : lower(name)) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      word += c;
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  // The last word has no separator behind it to push it.
  if (!word.empty()) words.push_back(word);
  return words;
}

// "mic", "mic2" and "line1" all name their input; "micro" does not.
bool wordIs(const std::string& word, std::string_view key) {
  // A word shorter than the key fails here, which keeps the iterator arithmetic below in range. A
  // word equal to the key leaves an empty rest, for which all_of is true.
  if (word.compare(0, key.size(), key) != 0) return false;
  return std::all_of(word.begin() + static_cast<long>(key.size()), word.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

bool hasWord(const std::vector<std::string>& words, std::string_view key) {
  return std::any_of(words.begin(), words.end(), [&](const std::string& w) { return wordIs(w, key); });
}

// Both words must match exactly and stand next to each other; unlike hasWord, trailing digits are
// not accepted.
bool hasPhrase(const std::vector<std::string>& words, std::string_view first, std::string_view second) {
  // Writing i + 1 < size, not i < size - 1, avoids unsigned wrap-around when there are no words.
  for (size_t i = 0; i + 1 < words.size(); ++i)
    if (words[i] == first && words[i + 1] == second) return true;
  return false;
}

// Elements that drive an output of the card rather than feed it: the playback destination itself.
bool isOutputName(std::string_view name) {
  static constexpr std::string_view outputs[] = {"master",    "master mono", "master surround", "master center",
                                                 "headphone", "headphones",  "speaker",         "bass speaker",
                                                 "front",     "surround",    "center",          "lfe",
                                                 "side",      "mono",        "line out",        "line-out"};
  // The whole name is compared, so "Front" is an output while "Front Mic" stays an input. Only
  // names that begin with "headphone " match by their start.
  const std::string n = lower(name);
  return std::find(std::begin(outputs), std::end(outputs), n) != std::end(outputs) || n.rfind("headphone ", 0) == 0;
}

// An amplifier stage in front of another input ("Mic Boost"), not an input of its own.
bool isBoost(std::string_view name) { return hasWord(wordsOf(name), "boost"); }

// An enumerated element called "Capture" is excluded because it chooses a source;
// captureSourceElement takes it as a candidate instead.
bool isCaptureMaster(const alsaMixerElement& e) { return lower(e.name) == "capture" && e.enumItems.empty(); }

// ALSA tells elements of the same name apart by index, so "Mic" with index 1 is shown as "Mic 1".
std::string displayName(const alsaMixerElement& e) {
  return e.index == 0 ? e.name : e.name + " " + std::to_string(e.index);
}

// The line is as wide as the wider of its volume and switch. The result is at least 1, even when
// neither holds a value.
uint32_t channelsOf(const alsaElementVolume& v, const alsaElementSwitch& s) {
  const size_t n = std::max(v.present ? v.values.size() : 0, s.present ? s.values.size() : 0);
  return n == 0 ? 1 : static_cast<uint32_t>(n);
}

mixerControlDescription volumeControl(const alsaElementVolume& v, uint32_t lineChannels) {
  mixerControlDescription c;
  c.type = MIXERCONTROL_CONTROLTYPE_VOLUME;
  c.name = "Volume";
  c.minimum = 0;
  c.maximum = 65535;
  // Steps count positions, not intervals: a range of 0 to 31 gives 32. The clamp keeps the result
  // between 2 and 65536, also for an empty or reversed range.
  c.steps = static_cast<uint32_t>(std::clamp<long>(v.maximum - v.minimum, 1, 65535)) + 1;
  if (v.values.size() <= 1) c.flags = MIXERCONTROL_CONTROLF_UNIFORM;
  // A uniform control has exactly one value; otherwise there is one per channel of the line, which
  // can be wider than this volume because of the switch.
  for (uint32_t ch = 0; ch < (v.values.size() <= 1 ? 1 : lineChannels); ++ch) {
    // Line channels beyond the element's own repeat its last value, and an element without values
    // reads as its minimum.
    const long value = v.values.empty() ? v.minimum : v.values[std::min<size_t>(ch, v.values.size() - 1)];
    c.values.push_back(alsaVolumeToMixer(value, v.minimum, v.maximum));
  }
  return c;
}

mixerControlDescription muteControl(const alsaElementSwitch& s, uint32_t lineChannels) {
  mixerControlDescription c;
  c.type = MIXERCONTROL_CONTROLTYPE_MUTE;
  c.name = "Mute";
  c.maximum = 1;
  if (s.values.size() <= 1) c.flags = MIXERCONTROL_CONTROLF_UNIFORM;
  for (uint32_t ch = 0; ch < (s.values.size() <= 1 ? 1 : lineChannels); ++ch) {
    // A switch without values counts as on, so its line shows as not muted.
    const int on = s.values.empty() ? 1 : s.values[std::min<size_t>(ch, s.values.size() - 1)];
    c.values.push_back(on ? 0 : 1);  // muted while the switch is off
  }
  return c;
}

// The element that picks the capture source, or -1: the first enumerated capture element, preferring
// the usual names and the first of several converters.
int captureSourceElement(const std::vector<alsaMixerElement>& elements) {
  int found = -1;
  for (size_t i = 0; i < elements.size(); ++i) {
    const alsaMixerElement& e = elements[i];
    if (!e.enumCapture || e.enumItems.empty()) continue;
    const std::string n = lower(e.name);
    // A usual name with index 0 ends the search at once, even after another candidate was noted.
    // With "Input Source" index 1 listed before "Input Source" index 0, the latter is returned.
    const bool usual = e.index == 0 && (n == "capture source" || n == "input source" || n == "capture");
    if (usual) return static_cast<int>(i);
    if (found < 0) found = static_cast<int>(i);
  }
  return found;
}

// Builds a destination's sources from inputs found in the card's order and returns, for every input,
// its source index. The tree prefers the first of alike sources it meets, so the inputs are put in
// the order of preference: the card's order, plain names ("Mic") before qualified ones ("Front Mic").
// The source indices run the other way (see the header).
std::vector<int> placeSources(mixerLineDescription& destination, std::vector<mixerLineDescription> inputs) {
  const size_t n = inputs.size();
  std::vector<size_t> preferred(n);
  for (size_t i = 0; i < n; ++i) preferred[i] = i;
  // The sort must be stable to keep the card's order among names with equally many words. It
  // orders positions, not the inputs, so that the result can still be given per original input.
  std::stable_sort(preferred.begin(), preferred.end(),
                   [&](size_t a, size_t b) { return wordsOf(inputs[a].name).size() < wordsOf(inputs[b].name).size(); });
  std::vector<int> sourceIndex(n);
  destination.sources.assign(n, {});
  for (size_t rank = 0; rank < n; ++rank) {
    // The most preferred input gets the highest index. "Front Mic", "Mic", "Line" rank as Mic,
    // Line, Front Mic and receive the source indices 2, 1 and 0, so the function returns 0, 2, 1
    // in input order.
    const size_t source = n - 1 - rank;
    sourceIndex[preferred[rank]] = static_cast<int>(source);
    destination.sources[source] = std::move(inputs[preferred[rank]]);
  }
  return sourceIndex;
}

// Collects the layout while both describe methods run. The elements are held by reference and must
// outlive the builder; the bindings refer to them by position.
struct layoutBuilder {
  const std::vector<alsaMixerElement>& elements;
  alsaMixerLayout layout;

  // Adds volume and mute of an element's playback side to a line; returns the bindings, placed later.
  std::vector<alsaControlBinding> playbackControls(size_t element, mixerLineDescription& line) {
    // Bindings are returned in the order the controls are added. As callers pass a line that has
    // no controls yet, a binding's place in the result equals its control's place on the line.
    const alsaMixerElement& e = elements[element];
    std::vector<alsaControlBinding> bindings;
    if (e.playbackVolume.present) {
      line.controls.push_back(volumeControl(e.playbackVolume, line.channels));
      bindings.push_back({alsaControlBinding::kind::volume, false, element, {}, {}});
    }
    if (e.playbackSwitch.present) {
      line.controls.push_back(muteControl(e.playbackSwitch, line.channels));
      bindings.push_back({alsaControlBinding::kind::mute, false, element, {}, {}});
    }
    return bindings;
  }

  // Bindings are made last because an input's source index is known only after placeSources has
  // ordered all inputs.
  void describePlayback() {
    mixerLineDescription dest;
    dest.componentType = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
    dest.targetType = MIXERLINE_TARGETTYPE_WAVEOUT;
    dest.name = "Playback";
    dest.channels = 2;

    // The destination's own controls: the master, else the first output element.
    int master = -1;
    // The condition on master ends the loop at the first hit. A "Master" without playback volume
    // or switch is passed over, and the second loop then accepts any output name.
    for (size_t i = 0; i < elements.size() && master < 0; ++i)
      if (lower(elements[i].name) == "master" &&
          (elements[i].playbackVolume.present || elements[i].playbackSwitch.present))
        master = static_cast<int>(i);
    for (size_t i = 0; i < elements.size() && master < 0; ++i)
      if (isOutputName(elements[i].name) && (elements[i].playbackVolume.present || elements[i].playbackSwitch.present))
        master = static_cast<int>(i);
    std::vector<alsaControlBinding> own;
    // Without an output element the destination keeps two channels and has no controls of its own.
    if (master >= 0) {
      dest.channels = channelsOf(elements[master].playbackVolume, elements[master].playbackSwitch);
      own = playbackControls(static_cast<size_t>(master), dest);
    }

    std::vector<mixerLineDescription> inputs;
    std::vector<std::vector<alsaControlBinding>> inputBindings;
    for (size_t i = 0; i < elements.size(); ++i) {
      const alsaMixerElement& e = elements[i];
      // Output elements are skipped even when they were not chosen as master, so "Headphone"
      // beside "Master" does not turn up as a source.
      if (!(e.playbackVolume.present || e.playbackSwitch.present) || isOutputName(e.name) || isBoost(e.name)) continue;
      mixerLineDescription src;
      src.name = displayName(e);
      src.componentType = alsaSourceTypeForName(e.name);
      src.channels = channelsOf(e.playbackVolume, e.playbackSwitch);
      // The channel count must be set before this call, which sizes the control values by it, and
      // the line can be moved away only afterwards.
      inputBindings.push_back(playbackControls(i, src));
      inputs.push_back(std::move(src));
    }
    const std::vector<int> sourceIndex = placeSources(dest, std::move(inputs));

    // Source index -1 stands for the destination line itself, and p is the control's position on
    // its line.
    for (size_t p = 0; p < own.size(); ++p) layout.bind(alsaPlaybackDestination, -1, p, own[p]);
    for (size_t k = 0; k < inputBindings.size(); ++k)
      for (size_t p = 0; p < inputBindings[k].size(); ++p)
        layout.bind(alsaPlaybackDestination, sourceIndex[k], p, inputBindings[k][p]);
    layout.mixer.destinations.push_back(std::move(dest));
  }

  // The element of this name with a capture volume, for the volume of an enumerated input.
  int captureVolumeNamed(std::string_view name) const {
    // The capture master is left out because its volume already belongs to the recording
    // destination. The comparison ignores case and element index, and the first match wins.
    for (size_t i = 0; i < elements.size(); ++i)
      if (elements[i].captureVolume.present && lower(elements[i].name) == lower(name) && !isCaptureMaster(elements[i]))
        return static_cast<int>(i);
    return -1;
  }

  // Builds the recording side from one of two kinds of card: one with an enumerated source
  // element, whose items become the inputs, or one whose capture elements are inputs themselves,
  // each with its own switch. The destination's controls and the bindings in own are added in
  // step, so their positions agree.
  void describeRecording() {
    mixerLineDescription dest;
    dest.componentType = MIXERLINE_COMPONENTTYPE_DST_WAVEIN;
    dest.targetType = MIXERLINE_TARGETTYPE_WAVEIN;
    dest.name = "Recording";
    dest.channels = 2;

    std::vector<alsaControlBinding> own;
    for (size_t i = 0; i < elements.size(); ++i) {
      if (isCaptureMaster(elements[i]) && elements[i].captureVolume.present) {
        dest.channels = channelsOf(elements[i].captureVolume, elements[i].captureSwitch);
        dest.controls.push_back(volumeControl(elements[i].captureVolume, dest.channels));
        own.push_back({alsaControlBinding::kind::volume, true, i, {}, {}});
        break;
      }
    }

    // The inputs: the items of the capture source element, or the elements that can be recorded.
    std::vector<mixerLineDescription> inputs;
    // inputVolume has one entry per input in both branches below. inputElement is filled only when
    // there is no source element, since enumerated items are not elements.
    std::vector<int> inputVolume;  // element giving the input's volume, or -1
    std::vector<size_t> inputElement;
    const int selector = captureSourceElement(elements);
    if (selector >= 0) {
      // Item j becomes input j; the selector below relies on this when it looks up sourceIndex[j].
      for (const std::string& item : elements[selector].enumItems) {
        mixerLineDescription src;
        src.name = item;
        src.componentType = alsaSourceTypeForName(item);
        const int volume = captureVolumeNamed(item);
        // An item without a capture volume of its own takes the channel count of the destination.
        src.channels = volume >= 0 ? channelsOf(elements[volume].captureVolume, {}) : dest.channels;
        inputs.push_back(std::move(src));
        inputVolume.push_back(volume);
      }
    } else {
      for (size_t i = 0; i < elements.size(); ++i) {
        const alsaMixerElement& e = elements[i];
        // Enumerated elements are left out because they offer a choice, not a signal to record.
        if (!(e.captureVolume.present || e.captureSwitch.present) || isCaptureMaster(e) || isBoost(e.name) ||
            !e.enumItems.empty())
          continue;
        mixerLineDescription src;
        src.name = displayName(e);
        src.componentType = alsaSourceTypeForName(e.name);
        src.channels = channelsOf(e.captureVolume, e.captureSwitch);
        inputs.push_back(std::move(src));
        // An element with a capture switch but no capture volume is still an input; it only gets
        // no volume control.
        inputVolume.push_back(e.captureVolume.present ? static_cast<int>(i) : -1);
        inputElement.push_back(i);
      }
    }
    // The volumes are added before placeSources moves the inputs away. An input has at most this
    // one control, which is why its binding below uses position 0.
    for (size_t k = 0; k < inputs.size(); ++k)
      if (inputVolume[k] >= 0)
        inputs[k].controls.push_back(volumeControl(elements[inputVolume[k]].captureVolume, inputs[k].channels));
    const std::vector<int> sourceIndex = placeSources(dest, std::move(inputs));

    // The selector, after the destination's volume.
    mixerControlDescription sel;
    // The selector holds one value per item, not per channel: 1 for a chosen input and 0 for the
    // others.
    sel.flags = MIXERCONTROL_CONTROLF_UNIFORM;
    sel.maximum = 1;
    alsaControlBinding selBinding;
    if (selector >= 0) {
      const alsaMixerElement& e = elements[selector];
      sel.type = MIXERCONTROL_CONTROLTYPE_MUX;
      sel.name = e.name;
      selBinding.what = alsaControlBinding::kind::mux;
      selBinding.element = static_cast<size_t>(selector);
      for (unsigned j = 0; j < e.enumItems.size(); ++j) {
        // Each item points to its source line by the index placeSources gave it, while itemEnums
        // keeps the item's number on the card. With item 1 of three chosen, the values are 0, 1,
        // 0.
        sel.items.push_back({e.enumItems[j], sourceIndex[j], 0, 0});
        sel.values.push_back(j == e.enumItem ? 1 : 0);
        selBinding.itemEnums.push_back(j);
      }
    } else {
      sel.type = MIXERCONTROL_CONTROLTYPE_MIXER;
      sel.name = "Capture Switches";
      selBinding.what = alsaControlBinding::kind::captureSwitches;
      for (size_t k = 0; k < inputElement.size(); ++k) {
        const alsaMixerElement& e = elements[inputElement[k]];
        // Inputs without a switch get no item, so item positions can differ from input positions.
        // itemElements records which element each item switches.
        if (!e.captureSwitch.present) continue;
        sel.items.push_back({displayName(e), sourceIndex[k], 0, 0});
        // The first channel speaks for the whole element; alsaWritesFor sets all channels when the
        // item changes.
        const bool on = !e.captureSwitch.values.empty() && e.captureSwitch.values[0] != 0;
        sel.values.push_back(on ? 1 : 0);
        selBinding.itemElements.push_back(inputElement[k]);
      }
    }
    // With nothing to select, both the control and its binding are dropped together, which keeps
    // own in step with the destination's controls.
    if (!sel.items.empty()) {
      dest.controls.push_back(std::move(sel));
      own.push_back(std::move(selBinding));
    }

    for (size_t p = 0; p < own.size(); ++p) layout.bind(alsaRecordingDestination, -1, p, own[p]);
    for (size_t k = 0; k < sourceIndex.size(); ++k)
      if (inputVolume[k] >= 0)
        layout.bind(alsaRecordingDestination, sourceIndex[k], 0,
                    {alsaControlBinding::kind::volume, true, static_cast<size_t>(inputVolume[k]), {}, {}});
    layout.mixer.destinations.push_back(std::move(dest));
  }
};

}  // namespace

// The texts are indexed by the enum value, so they must stay in the order of alsaWriteKind. A line
// reads like: 'Mic',0 playback switch ch -1 = 1.
std::ostream& operator<<(std::ostream& os, const alsaElementWrite& w) {
  static constexpr const char* kinds[] = {"playback volume", "playback switch", "capture volume", "capture switch",
                                          "enum item"};
  return os << "'" << w.element << "'," << w.index << " " << kinds[static_cast<int>(w.kind)] << " ch " << w.channel
            << " = " << w.value;
}

// The first match decides, so the order of the tests matters: "Digital Mic" is a microphone, not a
// digital input. "Microphone" and "telephone" need keys of their own because hasWord accepts only
// digits after a key.
uint32_t alsaSourceTypeForName(std::string_view name) {
  const std::vector<std::string> w = wordsOf(name);
  if (hasWord(w, "mic") || hasWord(w, "microphone")) return MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE;
  if (hasWord(w, "line")) return MIXERLINE_COMPONENTTYPE_SRC_LINE;
  if (hasWord(w, "cd")) return MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC;
  if (hasWord(w, "beep") || hasPhrase(w, "pc", "speaker")) return MIXERLINE_COMPONENTTYPE_SRC_PCSPEAKER;
  if (hasWord(w, "iec958") || hasWord(w, "spdif") || hasPhrase(w, "s", "pdif") || hasWord(w, "digital"))
    return MIXERLINE_COMPONENTTYPE_SRC_DIGITAL;
  if (hasWord(w, "aux")) return MIXERLINE_COMPONENTTYPE_SRC_AUXILIARY;
  if (hasWord(w, "phone") || hasWord(w, "telephone")) return MIXERLINE_COMPONENTTYPE_SRC_TELEPHONE;
  if (hasWord(w, "synth") || hasWord(w, "synthesizer") || hasWord(w, "fm") || hasWord(w, "midi") ||
      hasWord(w, "wavetable"))
    return MIXERLINE_COMPONENTTYPE_SRC_SYNTHESIZER;
  if (hasWord(w, "pcm") || hasWord(w, "wave")) return MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT;
  if (hasWord(w, "analog")) return MIXERLINE_COMPONENTTYPE_SRC_ANALOG;
  return MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED;
}

namespace {

// Only the text is put in lower case; the part searched for must be given in lower case.
bool contains(std::string_view text, std::string_view part) { return lower(text).find(part) != std::string::npos; }

// The profiles' names are read as the element names once "linein" is read as "line in"; headsets,
// hands-free sets and a Bluetooth headphone's input are microphones.
uint32_t typeForPortName(std::string_view name) {
  if (name.empty()) return MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED;
  // These are searched as plain substrings, before the word rules, so they also match inside
  // longer names.
  if (contains(name, "headset") || contains(name, "handsfree") || contains(name, "headphone-input"))
    return MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE;
  std::string spaced = lower(name);
  // The replacement is one character longer than the match, so the search resumes 7 characters on.
  // "analog-input-linein" becomes "analog-input-line in" and is read as a line input, because
  // "line" is tested before "analog".
  for (size_t at = spaced.find("linein"); at != std::string::npos; at = spaced.find("linein", at + 7))
    spaced.replace(at, 6, "line in");
  return alsaSourceTypeForName(spaced);
}

}  // namespace

uint32_t alsaSourceTypeForPortName(std::string_view name, std::string_view description) {
  // The description counts only when the name yields no type. A name such as "analog-input"
  // already gives the analog type, so a description that mentions a microphone is then not looked
  // at.
  const uint32_t byName = typeForPortName(name);
  return byName != MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED ? byName : typeForPortName(description);
}

alsaMixerLayout alsaDescribeCard(const std::string& cardName, const std::vector<alsaMixerElement>& elements) {
  // The elements need to live only for this call, as the finished layout keeps positions instead
  // of references.
  layoutBuilder b{elements, {}};
  b.layout.mixer.name = cardName;
  b.describePlayback();
  b.describeRecording();
  // A member of a local object is not moved implicitly on return, so without std::move the whole
  // layout would be copied.
  return std::move(b.layout);
}

// Maps the element's range linearly onto 0 to 65535, rounded to the nearest: 23 in a range of 0 to
// 31 gives 48623. Values outside the range are clamped to it first.
int32_t alsaVolumeToMixer(long value, long minimum, long maximum) {
  // An empty or reversed range has no scale, and the division below would be by zero or by a
  // negative number.
  if (maximum <= minimum) return 0;
  const double f =
      static_cast<double>(std::clamp(value, minimum, maximum) - minimum) / static_cast<double>(maximum - minimum);
  return static_cast<int32_t>(std::lround(f * 65535.0));
}

// The inverse of alsaVolumeToMixer: 48623 in a range of 0 to 31 gives 23 again. Input outside 0 to
// 65535 is clamped, and an empty range gives its minimum.
long alsaVolumeFromMixer(int32_t value, long minimum, long maximum) {
  if (maximum <= minimum) return minimum;
  const double f = std::clamp<int32_t>(value, 0, 65535) / 65535.0;
  return minimum + std::lround(f * static_cast<double>(maximum - minimum));
}

// Returns the writes that bring the element behind a binding to newValues, or an empty list when
// nothing needs to change. The binding's positions are used without a range check, so they must
// fit the given elements.
std::vector<alsaElementWrite> alsaWritesFor(const alsaControlBinding& binding,
                                            const std::vector<alsaMixerElement>& elements,
                                            const std::vector<int32_t>& oldValues,
                                            const std::vector<int32_t>& newValues) {
  std::vector<alsaElementWrite> writes;
  // Values without an old counterpart count as changed, so an empty oldValues causes all new
  // values to be written.
  auto changed = [&](size_t i) { return i >= oldValues.size() || oldValues[i] != newValues[i]; };
  switch (binding.what) {
    case alsaControlBinding::kind::volume: {
      const alsaMixerElement& e = elements[binding.element];
      const alsaElementVolume& v = binding.capture ? e.captureVolume : e.playbackVolume;
      const auto kind = binding.capture ? alsaWriteKind::captureVolume : alsaWriteKind::playbackVolume;
      // A single value goes to all channels as channel -1; several values are written one by one,
      // and only where they changed. From 0, 0 to 0, 65535 gives one write, for channel 1.
      for (size_t ch = 0; ch < newValues.size(); ++ch)
        if (changed(ch))
          writes.push_back({e.name, e.index, kind, newValues.size() == 1 ? -1 : static_cast<int>(ch),
                            alsaVolumeFromMixer(newValues[ch], v.minimum, v.maximum)});
      break;
    }
    case alsaControlBinding::kind::mute: {
      const alsaMixerElement& e = elements[binding.element];
      // The sense is turned round as in muteControl: a mute value of 1 switches the element off, 0
      // switches it on.
      for (size_t ch = 0; ch < newValues.size(); ++ch)
        if (changed(ch))
          writes.push_back({e.name, e.index, alsaWriteKind::playbackSwitch,
                            newValues.size() == 1 ? -1 : static_cast<int>(ch), newValues[ch] ? 0 : 1});
      break;
    }
    case alsaControlBinding::kind::mux: {
      // The chosen item is set even when it seems chosen already: the card may have moved since.
      const alsaMixerElement& e = elements[binding.element];
      // The first non-zero value wins and later ones are ignored, since the element takes one
      // item. When no value is set, nothing is written.
      for (size_t j = 0; j < newValues.size() && j < binding.itemEnums.size(); ++j)
        if (newValues[j]) {
          writes.push_back({e.name, e.index, alsaWriteKind::enumItem, -1, static_cast<long>(binding.itemEnums[j])});
          break;
        }
      break;
    }
    case alsaControlBinding::kind::captureSwitches:
      // Unlike the source element, each switch stands alone, so several inputs can be turned on or
      // off in one call.
      for (size_t j = 0; j < newValues.size() && j < binding.itemElements.size(); ++j)
        if (changed(j)) {
          const alsaMixerElement& e = elements[binding.itemElements[j]];
          writes.push_back({e.name, e.index, alsaWriteKind::captureSwitch, -1, newValues[j] ? 1 : 0});
        }
      break;
  }
  return writes;
}

// Brings the records in line with a write without reading the card again. A write whose name and
// index match no element changes nothing.
void alsaApplyWrite(std::vector<alsaMixerElement>& elements, const alsaElementWrite& change) {
  for (alsaMixerElement& e : elements) {
    if (e.name != change.element || e.index != change.index) continue;
    // Generic because volumes are stored as long and switches as int; the cast converts to
    // whichever type the vector holds. A channel beyond the vector's end has no effect.
    auto set = [&](auto& values) {
      for (size_t ch = 0; ch < values.size(); ++ch)
        if (change.channel < 0 || static_cast<size_t>(change.channel) == ch)
          values[ch] = static_cast<std::remove_reference_t<decltype(values[ch])>>(change.value);
    };
    switch (change.kind) {
      case alsaWriteKind::playbackVolume:
        set(e.playbackVolume.values);
        break;
      case alsaWriteKind::playbackSwitch:
        set(e.playbackSwitch.values);
        break;
      case alsaWriteKind::captureVolume:
        set(e.captureVolume.values);
        break;
      case alsaWriteKind::captureSwitch:
        set(e.captureSwitch.values);
        break;
      case alsaWriteKind::enumItem:
        // An enumerated element has one recorded item, so the channel of the write plays no part
        // here.
        e.enumItem = static_cast<unsigned>(change.value);
        break;
    }
    // Name and index together identify an element, so the search ends with the first match.
    return;
  }
}
