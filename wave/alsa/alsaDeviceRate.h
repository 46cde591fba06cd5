// The rate an ALSA device works at by itself, so that a stream opened at it passes the plugins
// unconverted.
#pragma once

#include <alsa/asoundlib.h>

#include <cstdint>

// Looks at device deviceId's PCMs (the card's hardware first, then what alsaPcmNamesFor opens) without
// keeping them: a PCM that allows a single rate (a card fixed to one, a dmix/dsnoop already running)
// gives it; one that allows many gives 48000 Hz, else 44100 Hz, else the nearest it has to 48000.
// 0 when no PCM of the device can be opened.
uint32_t alsaDeviceRate(int32_t deviceId, snd_pcm_stream_t stream);
