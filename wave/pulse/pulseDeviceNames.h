// Device numbers of the sound-server backend: which source and sink a wave device number opens.
//
// Device -1 is the server's default source and sink. Device i >= 0 is card i of the sound card list
// (pulseCardMap), the same card that device i means in the mixer service and in the sound card list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class pulseConnection;

struct pulseDeviceEntry {
  std::string description;  // what the user sees
  std::string sourceName;   // the card's recording source; its sink's monitor when it has none
  std::string sinkName;     // the card's playback sink, or empty
};

// The server's cards in device order; false when the server does not answer within timeoutMs.
bool pulseListDevices(pulseConnection& connection, std::vector<pulseDeviceEntry>& devices, uint32_t timeoutMs);
