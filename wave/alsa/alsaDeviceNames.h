// Device numbers of the wave service and the ALSA PCMs they stand for.
//
// Device -1 (WAVE_MAPPER) is ALSA's "default" PCM, which reaches PipeWire or PulseAudio where one runs
// and the first card otherwise. Device i >= 0 is the i-th sound card found by iterating snd_card_next
// from -1 (its 0-based position, whatever the card numbers are); the mixer service numbers cards the
// same way, so one number names the same card for both.
#pragma once

#include <cstdint>

constexpr unsigned kAlsaPcmNameMax = 48;
constexpr unsigned kAlsaPcmCandidates = 2;

// The PCM names to try, in order, for a device number and the open flags.
struct alsaPcmNames {
  char name[kAlsaPcmCandidates][kAlsaPcmNameMax] = {};
  unsigned count = 0;
};

// Number of sound cards.
uint32_t alsaCardCount();

// Card number (as ALSA counts) of the card at 0-based position index; false when there is none.
bool alsaCardAt(int32_t index, int* card);

// The PCMs for deviceId. A card is opened through its own default PCM ("sysdefault", which shares the
// card through dmix/dsnoop and converts formats where the card's configuration says so), falling back
// to "plughw"; with WAVE_FORMAT_DIRECT through "hw" only (no conversion). False when deviceId names no
// device.
bool alsaPcmNamesFor(int32_t deviceId, uint32_t openFlags, alsaPcmNames& names);

// Human-readable device name (UTF-8, terminated, at most size - 1 bytes); false when there is none.
bool alsaDeviceDescription(int32_t deviceId, char* text, uint32_t size);
