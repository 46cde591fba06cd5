/*
 * Lists sound cards, copies a card's simple mixer elements into plain snapshots and carries single
 * changes back, all through libasound. Each read or write opens its own mixer handle and closes it
 * on return, so a write finds its element again by name and index. Channels are addressed by their
 * position in the list channelsOf builds, which readSide and setOnChannels share: the value read
 * at position i belongs to the channel written as i.
 */
#include "alsaSystemAccess.h"

#include <alsa/asoundlib.h>

#include <cstdlib>
#include <memory>

namespace {

struct mixerCloser {
  void operator()(snd_mixer_t* m) const { snd_mixer_close(m); }
};
using mixerHandle = std::unique_ptr<snd_mixer_t, mixerCloser>;

struct ctlCloser {
  void operator()(snd_ctl_t* c) const { snd_ctl_close(c); }
};
using ctlHandle = std::unique_ptr<snd_ctl_t, ctlCloser>;

// A simple mixer on a control device, loaded; null when any step fails.
mixerHandle openMixer(const std::string& device) {
  snd_mixer_t* raw = nullptr;
  if (snd_mixer_open(&raw, 0) < 0) return {};
  // The handle takes ownership right after the open, so the early return below closes the mixer
  // too.
  mixerHandle mixer(raw);
  if (snd_mixer_attach(raw, device.c_str()) < 0 || snd_mixer_selem_register(raw, nullptr, nullptr) < 0 ||
      snd_mixer_load(raw) < 0)
    return {};
  return mixer;
}

// The ALSA channel numbers an element has in one direction, in ALSA's order.
std::vector<snd_mixer_selem_channel_id_t> channelsOf(snd_mixer_elem_t* e, bool capture) {
  std::vector<snd_mixer_selem_channel_id_t> channels;
  for (int ch = SND_MIXER_SCHN_FRONT_LEFT; ch <= SND_MIXER_SCHN_LAST; ++ch) {
    const auto id = static_cast<snd_mixer_selem_channel_id_t>(ch);
    if (capture ? snd_mixer_selem_has_capture_channel(e, id) : snd_mixer_selem_has_playback_channel(e, id))
      channels.push_back(id);
  }
  return channels;
}

// Fills one direction's volume and switch, with one value per channel in channelsOf order. When
// the element lacks a volume or switch in this direction, its values stay untouched.
void readSide(snd_mixer_elem_t* e, bool capture, alsaElementVolume& volume, alsaElementSwitch& sw) {
  const auto channels = channelsOf(e, capture);
  volume.present = capture ? snd_mixer_selem_has_capture_volume(e) : snd_mixer_selem_has_playback_volume(e);
  sw.present = capture ? snd_mixer_selem_has_capture_switch(e) : snd_mixer_selem_has_playback_switch(e);
  if (volume.present) {
    if (capture)
      snd_mixer_selem_get_capture_volume_range(e, &volume.minimum, &volume.maximum);
    else
      snd_mixer_selem_get_playback_volume_range(e, &volume.minimum, &volume.maximum);
    for (auto ch : channels) {
      // The result of the read is not checked: on failure the channel counts as being at the
      // minimum, and a switch below as on.
      long v = volume.minimum;
      if (capture)
        snd_mixer_selem_get_capture_volume(e, ch, &v);
      else
        snd_mixer_selem_get_playback_volume(e, ch, &v);
      volume.values.push_back(v);
    }
  }
  if (sw.present) {
    for (auto ch : channels) {
      int v = 1;
      if (capture)
        snd_mixer_selem_get_capture_switch(e, ch, &v);
      else
        snd_mixer_selem_get_playback_switch(e, ch, &v);
      sw.values.push_back(v);
    }
  }
}

alsaMixerElement readElement(snd_mixer_elem_t* e) {
  alsaMixerElement out;
  out.name = snd_mixer_selem_get_name(e);
  out.index = snd_mixer_selem_get_index(e);
  readSide(e, false, out.playbackVolume, out.playbackSwitch);
  readSide(e, true, out.captureVolume, out.captureSwitch);
  if (snd_mixer_selem_is_enumerated(e)) {
    const int n = snd_mixer_selem_get_enum_items(e);
    for (int i = 0; i < n; ++i) {
      char name[64] = {};
      // The buffer is zeroed and ALSA is told of 63 of its 64 bytes, so the last byte always ends
      // the string. An item whose name cannot be read is still added, with an empty name, because
      // an item's position in enumItems must equal its ALSA number.
      if (snd_mixer_selem_get_enum_item_name(e, static_cast<unsigned>(i), sizeof name - 1, name) < 0) name[0] = 0;
      out.enumItems.emplace_back(name);
    }
    out.enumCapture = snd_mixer_selem_is_enum_capture(e) == 1;
    unsigned item = 0;
    // The front left channel's item stands for the whole element, matching writeElement, which
    // sets one item on all channels.
    if (snd_mixer_selem_get_enum_item(e, SND_MIXER_SCHN_FRONT_LEFT, &item) >= 0) out.enumItem = item;
  }
  return out;
}

// Sets a value on one channel (channel >= 0: its position among the element's channels) or on all.
template <typename SetOne, typename SetAll>
bool setOnChannels(snd_mixer_elem_t* e, bool capture, int channel, SetOne one, SetAll all) {
  if (channel < 0) return all() >= 0;
  const auto channels = channelsOf(e, capture);
  // With two channels, positions 0 and 1 are accepted and 2 is refused, before the list is
  // indexed.
  if (static_cast<size_t>(channel) >= channels.size()) return false;
  return one(channels[channel]) >= 0;
}

// Gives an empty string when the device cannot be opened or asked; cards() then shows the device's
// own name instead.
std::string ctlCardName(const std::string& device) {
  snd_ctl_t* raw = nullptr;
  if (snd_ctl_open(&raw, device.c_str(), 0) < 0) return {};
  ctlHandle ctl(raw);
  snd_ctl_card_info_t* info = nullptr;
  if (snd_ctl_card_info_malloc(&info) < 0) return {};
  std::string name;
  // The name belongs to info, so it is copied into the string before info is freed.
  if (snd_ctl_card_info(raw, info) >= 0) name = snd_ctl_card_info_get_name(info);
  snd_ctl_card_info_free(info);
  return name;
}

}  // namespace

alsaSystemAccess::alsaSystemAccess() = default;

alsaSystemAccess::alsaSystemAccess(std::vector<std::string> devices)
    : devices_(std::move(devices)), soundCards_(false) {}

std::vector<alsaCardInfo> alsaSystemAccess::cards() {
  std::vector<alsaCardInfo> out;
  if (!soundCards_) {
    for (const std::string& device : devices_) {
      std::string name = ctlCardName(device);
      out.push_back({device, name.empty() ? device : name, true});
    }
    return out;
  }
  // Starting from -1 asks for the first card, and snd_card_next gives -1 again after the last.
  // Card numbers may have gaps: cards 0 and 2 become "hw:0" and "hw:2" at positions 0 and 1.
  int card = -1;
  while (snd_card_next(&card) >= 0 && card >= 0) {
    alsaCardInfo info;
    info.device = "hw:" + std::to_string(card);
    char* name = nullptr;
    if (snd_card_get_name(card, &name) >= 0 && name) {
      info.name = name;
    } else {
      // The card stays in the list so that later cards keep their positions; alsaMixerService
      // turns the flag into failCaps.
      info.nameKnown = false;
    }
    // snd_card_get_name allocates the string for the caller; freeing null does nothing.
    std::free(name);
    out.push_back(std::move(info));
  }
  return out;
}

bool alsaSystemAccess::readElements(const std::string& device, std::vector<alsaMixerElement>& elements) {
  elements.clear();
  mixerHandle mixer = openMixer(device);
  if (!mixer) return false;
  // Elements belong to the mixer handle, so readElement copies what it needs while the handle is
  // open. Inactive elements are left out, and a card without elements still gives true, with an
  // empty list.
  for (snd_mixer_elem_t* e = snd_mixer_first_elem(mixer.get()); e; e = snd_mixer_elem_next(e))
    if (snd_mixer_selem_is_active(e)) elements.push_back(readElement(e));
  return true;
}

bool alsaSystemAccess::writeElement(const std::string& device, const alsaElementWrite& change) {
  mixerHandle mixer = openMixer(device);
  if (!mixer) return false;
  snd_mixer_selem_id_t* id = nullptr;
  // The identifier lives on this function's stack and needs no free.
  snd_mixer_selem_id_alloca(&id);
  snd_mixer_selem_id_set_name(id, change.element.c_str());
  snd_mixer_selem_id_set_index(id, change.index);
  snd_mixer_elem_t* e = snd_mixer_find_selem(mixer.get(), id);
  if (!e) return false;
  const long v = change.value;
  switch (change.kind) {
    case alsaWriteKind::playbackVolume:
      return setOnChannels(
          e, false, change.channel, [&](auto ch) { return snd_mixer_selem_set_playback_volume(e, ch, v); },
          [&] { return snd_mixer_selem_set_playback_volume_all(e, v); });
    case alsaWriteKind::playbackSwitch:
      return setOnChannels(
          e, false, change.channel, [&](auto ch) { return snd_mixer_selem_set_playback_switch(e, ch, v != 0); },
          [&] { return snd_mixer_selem_set_playback_switch_all(e, v != 0); });
    case alsaWriteKind::captureVolume:
      return setOnChannels(
          e, true, change.channel, [&](auto ch) { return snd_mixer_selem_set_capture_volume(e, ch, v); },
          [&] { return snd_mixer_selem_set_capture_volume_all(e, v); });
    case alsaWriteKind::captureSwitch:
      return setOnChannels(
          e, true, change.channel, [&](auto ch) { return snd_mixer_selem_set_capture_switch(e, ch, v != 0); },
          [&] { return snd_mixer_selem_set_capture_switch_all(e, v != 0); });
    case alsaWriteKind::enumItem: {
      // The sign is checked here because the item number is cast to unsigned below, where -1 would
      // become a huge number.
      if (!snd_mixer_selem_is_enumerated(e) || v < 0) return false;
      // Every channel of the element takes the item; the first must, the others stop at the last channel.
      if (snd_mixer_selem_set_enum_item(e, SND_MIXER_SCHN_FRONT_LEFT, static_cast<unsigned>(v)) < 0) return false;
      for (int ch = SND_MIXER_SCHN_FRONT_LEFT + 1; ch <= SND_MIXER_SCHN_LAST; ++ch)
        if (snd_mixer_selem_set_enum_item(e, static_cast<snd_mixer_selem_channel_id_t>(ch), static_cast<unsigned>(v)) <
            0)
          break;
      return true;
    }
  }
  return false;
}
