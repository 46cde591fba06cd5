// Sound servers as their introspection shows them: cards, sources and sinks of real machines, written
// from the property and port names libpulse documents (proplist.h, def.h) and the names the server's
// ALSA card profiles give (analog-input-mic, analog-output-headphones, ...).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "pulseServerSnapshot.h"

namespace pulseFixtures {

inline pulseServerPort port(std::string name, std::string description, uint32_t type, uint32_t priority,
                            uint32_t availability = PA_PORT_AVAILABLE_UNKNOWN) {
  return {std::move(name), std::move(description), type, availability, priority};
}

inline pulseServerDevice device(uint32_t index, std::string name, std::string description, uint32_t card,
                                pulseProperties properties, std::vector<pulseServerPort> ports = {},
                                std::string activePort = {}) {
  pulseServerDevice d;
  d.index = index;
  d.name = std::move(name);
  d.description = std::move(description);
  d.card = card;
  d.properties = std::move(properties);
  d.ports = std::move(ports);
  d.activePort = activePort.empty() && !d.ports.empty() ? d.ports.front().name : std::move(activePort);
  d.volumes = {PA_VOLUME_NORM, PA_VOLUME_NORM};
  return d;
}

// The monitor the server makes for every sink.
inline pulseServerDevice monitorOf(uint32_t index, const pulseServerDevice& sink) {
  pulseServerDevice d = device(index, sink.name + ".monitor", "Monitor of " + sink.description, sink.card,
                               {{PA_PROP_DEVICE_CLASS, "monitor"}});
  d.monitor = true;
  d.monitorOfSink = sink.index;
  return d;
}

inline void addSink(pulseServerSnapshot& s, pulseServerDevice sink, uint32_t monitorIndex) {
  s.sources.push_back(monitorOf(monitorIndex, sink));
  s.sinks.push_back(std::move(sink));
}

inline pulseProperties alsaCardProperties(int card, std::string description, std::string cardName, std::string bus,
                                          std::string formFactor = {}) {
  pulseProperties p{{"alsa.card", std::to_string(card)},
                    {"alsa.card_name", cardName},
                    {PA_PROP_DEVICE_API, "alsa"},
                    {PA_PROP_DEVICE_BUS, std::move(bus)},
                    {PA_PROP_DEVICE_CLASS, "sound"},
                    {PA_PROP_DEVICE_DESCRIPTION, std::move(description)},
                    {PA_PROP_DEVICE_PRODUCT_NAME, std::move(cardName)}};
  if (!formFactor.empty()) p[PA_PROP_DEVICE_FORM_FACTOR] = std::move(formFactor);
  return p;
}

// Card index 40: a desktop HDA codec, ALSA card 0. Its source switches between the front and rear
// microphone jacks and the line input; the rear microphone is chosen.
inline void addHdaDesktopCard(pulseServerSnapshot& s) {
  const uint32_t card = 40;
  s.cards.push_back({card, "alsa_card.pci-0000_00_1f.3",
                     alsaCardProperties(0, "Built-in Audio", "HDA Intel PCH", "pci", "internal")});
  pulseProperties p = alsaCardProperties(0, "Built-in Audio Analog Stereo", "HDA Intel PCH", "pci", "internal");
  p[PA_PROP_DEVICE_PROFILE_NAME] = "analog-stereo";
  addSink(s,
          device(400, "alsa_output.pci-0000_00_1f.3.analog-stereo", "Built-in Audio Analog Stereo", card, p,
                 {port("analog-output-lineout", "Line Out", PA_DEVICE_PORT_TYPE_LINE, 9000),
                  port("analog-output-headphones", "Headphones", PA_DEVICE_PORT_TYPE_HEADPHONES, 9900,
                       PA_PORT_AVAILABLE_NO)}),
          401);
  s.sources.push_back(
      device(402, "alsa_input.pci-0000_00_1f.3.analog-stereo", "Built-in Audio Analog Stereo", card, p,
             {port("analog-input-front-mic", "Front Microphone", PA_DEVICE_PORT_TYPE_MIC, 8500, PA_PORT_AVAILABLE_NO),
              port("analog-input-rear-mic", "Rear Microphone", PA_DEVICE_PORT_TYPE_MIC, 8200, PA_PORT_AVAILABLE_YES),
              port("analog-input-linein", "Line In", PA_DEVICE_PORT_TYPE_LINE, 8100)},
             "analog-input-rear-mic"));
}

// Card index 41: a laptop HDA codec, ALSA card 0, with a combined headset jack: internal microphone,
// "Microphone" (the plain jack), headset microphone and line input.
inline void addHdaLaptopCard(pulseServerSnapshot& s) {
  const uint32_t card = 41;
  s.cards.push_back(
      {card, "alsa_card.pci-0000_00_1b.0", alsaCardProperties(0, "Built-in Audio", "HDA Intel", "pci", "internal")});
  const pulseProperties p = alsaCardProperties(0, "Built-in Audio Analog Stereo", "HDA Intel", "pci", "internal");
  addSink(s,
          device(410, "alsa_output.pci-0000_00_1b.0.analog-stereo", "Built-in Audio Analog Stereo", card, p,
                 {port("analog-output-speaker", "Speakers", PA_DEVICE_PORT_TYPE_SPEAKER, 10000),
                  port("analog-output-headphones", "Headphones", PA_DEVICE_PORT_TYPE_HEADPHONES, 9900)}),
          411);
  s.sources.push_back(device(412, "alsa_input.pci-0000_00_1b.0.analog-stereo", "Built-in Audio Analog Stereo", card, p,
                             {port("analog-input-internal-mic", "Internal Microphone", PA_DEVICE_PORT_TYPE_MIC, 8900),
                              port("analog-input-mic", "Microphone", PA_DEVICE_PORT_TYPE_MIC, 8700),
                              port("analog-input-headset-mic", "Headset Microphone", PA_DEVICE_PORT_TYPE_HEADSET, 8800),
                              port("analog-input-linein", "Line In", PA_DEVICE_PORT_TYPE_LINE, 8100)},
                             "analog-input-internal-mic"));
}

// Card index 50: the HDMI audio of a graphics card, ALSA card 1: outputs only.
inline void addHdmiCard(pulseServerSnapshot& s) {
  const uint32_t card = 50;
  s.cards.push_back({card, "alsa_card.pci-0000_01_00.1",
                     alsaCardProperties(1, "GP106 High Definition Audio Controller", "HDA NVidia", "pci")});
  addSink(s,
          device(500, "alsa_output.pci-0000_01_00.1.hdmi-stereo",
                 "GP106 High Definition Audio Controller Digital Stereo (HDMI)", card,
                 alsaCardProperties(1, "GP106 Digital Stereo (HDMI)", "HDA NVidia", "pci"),
                 {port("hdmi-output-0", "HDMI / DisplayPort", PA_DEVICE_PORT_TYPE_HDMI, 5900, PA_PORT_AVAILABLE_YES)}),
          501);
}

// Card index 60: a USB headset, ALSA card 2, mono microphone.
inline void addUsbHeadset(pulseServerSnapshot& s) {
  const uint32_t card = 60;
  s.cards.push_back({card, "alsa_card.usb-Logitech_Logitech_USB_Headset-00",
                     alsaCardProperties(2, "Logitech USB Headset", "Logitech USB Headset", "usb", "headset")});
  const pulseProperties p =
      alsaCardProperties(2, "Logitech USB Headset Mono", "Logitech USB Headset", "usb", "headset");
  addSink(s,
          device(600, "alsa_output.usb-Logitech_Logitech_USB_Headset-00.analog-stereo",
                 "Logitech USB Headset Analog Stereo", card, p,
                 {port("analog-output", "Analog Output", PA_DEVICE_PORT_TYPE_ANALOG, 9900)}),
          601);
  pulseServerDevice mic =
      device(602, "alsa_input.usb-Logitech_Logitech_USB_Headset-00.mono-fallback", "Logitech USB Headset Mono", card, p,
             {port("analog-input-mic", "Microphone", PA_DEVICE_PORT_TYPE_MIC, 8700)});
  mic.volumes = {PA_VOLUME_NORM};
  s.sources.push_back(std::move(mic));
}

// Card index 70: a USB audio interface of ALSA card 3 whose source and sink have no ports at all.
inline void addPortlessCard(pulseServerSnapshot& s) {
  const uint32_t card = 70;
  s.cards.push_back(
      {card, "alsa_card.usb-Generic_USB_Audio-01", alsaCardProperties(3, "USB Audio Interface", "USB Audio", "usb")});
  const pulseProperties p = alsaCardProperties(3, "USB Audio Interface Pro", "USB Audio", "usb");
  addSink(s, device(700, "alsa_output.usb-Generic_USB_Audio-01.pro-output-0", "USB Audio Interface Pro", card, p), 701);
  s.sources.push_back(
      device(702, "alsa_input.usb-Generic_USB_Audio-01.pro-input-0", "USB Audio Interface Pro", card, p));
}

// Card index 80: a Bluetooth headset in its headset profile: no ALSA card number.
inline void addBluetoothHeadset(pulseServerSnapshot& s) {
  const uint32_t card = 80;
  s.cards.push_back({card,
                     "bluez_card.00_1B_66_AA_BB_CC",
                     {{PA_PROP_DEVICE_API, "bluez"},
                      {PA_PROP_DEVICE_BUS, "bluetooth"},
                      {PA_PROP_DEVICE_DESCRIPTION, "WH-1000XM3"},
                      {PA_PROP_DEVICE_FORM_FACTOR, "headphone"}}});
  const pulseProperties p{{PA_PROP_DEVICE_API, "bluez"}, {PA_PROP_DEVICE_DESCRIPTION, "WH-1000XM3"}};
  addSink(s,
          device(800, "bluez_sink.00_1B_66_AA_BB_CC.handsfree_head_unit", "WH-1000XM3", card, p,
                 {port("headphone-output", "Handsfree", PA_DEVICE_PORT_TYPE_HEADSET, 0)}),
          801);
  s.sources.push_back(device(802, "bluez_source.00_1B_66_AA_BB_CC.handsfree_head_unit", "WH-1000XM3", card, p,
                             {port("headphone-input", "Handsfree", PA_DEVICE_PORT_TYPE_HEADSET, 0)}));
}

// A card whose profile is "off": the server lists it, with no source or sink.
inline void addCardSwitchedOff(pulseServerSnapshot& s) {
  s.cards.push_back({90, "alsa_card.usb-C-Media_USB_Sound_Device-00",
                     alsaCardProperties(4, "USB PnP Sound Device", "USB PnP Sound Device", "usb")});
}

// The private test server: two null sinks without card properties, no card.
inline pulseServerSnapshot testServer() {
  pulseServerSnapshot s;
  addSink(s, device(1, "src", "src", PA_INVALID_INDEX, {{PA_PROP_DEVICE_DESCRIPTION, "src"}}), 2);
  addSink(s, device(3, "dst", "dst", PA_INVALID_INDEX, {{PA_PROP_DEVICE_DESCRIPTION, "dst"}}), 4);
  s.defaultSinkName = "dst";
  s.defaultSourceName = "src.monitor";
  return s;
}

// A null sink (and optionally a null source) given ALSA card properties, as the tests load them.
inline void addNullCard(pulseServerSnapshot& s, int alsaCard, const std::string& name, const std::string& description,
                        bool withSource, uint32_t firstIndex) {
  const pulseProperties p{{PA_PROP_DEVICE_DESCRIPTION, description}, {"alsa.card", std::to_string(alsaCard)}};
  addSink(s, device(firstIndex, name, description, PA_INVALID_INDEX, p), firstIndex + 1);
  if (withSource) s.sources.push_back(device(firstIndex + 2, name + "_in", description, PA_INVALID_INDEX, p));
}

// A desktop as the server lists it: HDMI, the USB headset, Bluetooth, then the built-in codec and a
// port-less interface, so that the server's order is not the ALSA order.
inline pulseServerSnapshot desktop() {
  pulseServerSnapshot s;
  addHdmiCard(s);
  addUsbHeadset(s);
  addBluetoothHeadset(s);
  addHdaDesktopCard(s);
  addPortlessCard(s);
  s.defaultSinkName = "alsa_output.pci-0000_00_1f.3.analog-stereo";
  s.defaultSourceName = "alsa_input.pci-0000_00_1f.3.analog-stereo";
  return s;
}

}  // namespace pulseFixtures
