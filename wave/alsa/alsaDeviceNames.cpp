/*
 * Device numbers are resolved by walking ALSA's card list afresh on each call, and the card number
 * found is then turned into PCM names or a readable description. Nothing is cached, so a position
 * can name another card after one is added or removed.
 */
#include "alsaDeviceNames.h"

#include <alsa/asoundlib.h>

#include <cstdio>
#include <cstdlib>

#include "unaWaveService.h"

uint32_t alsaCardCount() {
  uint32_t n = 0;
  int card = -1;
  while (snd_card_next(&card) == 0 && card >= 0) ++n;
  return n;
}

// Card numbers may have gaps: with cards 0 and 2, index 1 yields card 2. *card is written only on
// success.
bool alsaCardAt(int32_t index, int* card) {
  if (index < 0) return false;
  int c = -1;
  for (int32_t i = 0; snd_card_next(&c) == 0 && c >= 0; ++i) {
    if (i == index) {
      *card = c;
      return true;
    }
  }
  return false;
}

bool alsaPcmNamesFor(int32_t deviceId, uint32_t openFlags, alsaPcmNames& names) {
  // Cleared first, so a false return leaves count at 0.
  names = {};
  if (deviceId == WAVE_MAPPER) {
    std::snprintf(names.name[names.count++], kAlsaPcmNameMax, "default");
    return true;
  }
  int card = 0;
  if (!alsaCardAt(deviceId, &card)) return false;
  if (openFlags & WAVE_FORMAT_DIRECT) {
    std::snprintf(names.name[names.count++], kAlsaPcmNameMax, "hw:%d", card);
  } else {
    std::snprintf(names.name[names.count++], kAlsaPcmNameMax, "sysdefault:CARD=%d", card);
    std::snprintf(names.name[names.count++], kAlsaPcmNameMax, "plughw:%d", card);
  }
  return true;
}

bool alsaDeviceDescription(int32_t deviceId, char* text, uint32_t size) {
  if (!text || size == 0) return false;
  if (deviceId == WAVE_MAPPER) {
    std::snprintf(text, size, "ALSA default");
    return true;
  }
  int card = 0;
  if (!alsaCardAt(deviceId, &card)) return false;
  char* name = nullptr;
  if (snd_card_get_name(card, &name) == 0 && name) {
    std::snprintf(text, size, "%s", name);
    // ALSA allocates the name and the caller must free it.
    std::free(name);
  } else {
    std::snprintf(text, size, "card %d", card);
  }
  return true;
}
