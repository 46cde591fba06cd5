#include "alsaDeviceRate.h"

#include <memory>

#include "alsaDeviceNames.h"
#include "unaWaveService.h"

namespace {

uint32_t rateOf(snd_pcm_t* pcm) {
  snd_pcm_hw_params_t* params = nullptr;
  if (snd_pcm_hw_params_malloc(&params) < 0) return 0;
  std::unique_ptr<snd_pcm_hw_params_t, decltype(&snd_pcm_hw_params_free)> owned(params, &snd_pcm_hw_params_free);
  if (snd_pcm_hw_params_any(pcm, params) < 0) return 0;
  unsigned low = 0, high = 0;
  int dir = 0;
  if (snd_pcm_hw_params_get_rate_min(params, &low, &dir) < 0 || snd_pcm_hw_params_get_rate_max(params, &high, &dir) < 0)
    return 0;
  if (low == high) return low;
  for (unsigned preferred : {48000u, 44100u})
    if (snd_pcm_hw_params_test_rate(pcm, params, preferred, 0) == 0) return preferred;
  unsigned rate = 48000;
  return snd_pcm_hw_params_set_rate_near(pcm, params, &rate, &dir) < 0 ? 0 : rate;
}

uint32_t rateOfFirst(const alsaPcmNames& names, snd_pcm_stream_t stream) {
  for (unsigned i = 0; i < names.count; ++i) {
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, names.name[i], stream, SND_PCM_NONBLOCK) < 0) continue;
    const uint32_t rate = rateOf(pcm);
    snd_pcm_close(pcm);
    if (rate != 0) return rate;
  }
  return 0;
}

}  // namespace

uint32_t alsaDeviceRate(int32_t deviceId, snd_pcm_stream_t stream) {
  alsaPcmNames names;
  // The card itself answers with what its hardware allows; while another program holds it (or it is
  // shared through dmix/dsnoop) the shared PCM answers with the rate it runs at.
  if (deviceId >= 0 && alsaPcmNamesFor(deviceId, WAVE_FORMAT_DIRECT, names)) {
    if (const uint32_t rate = rateOfFirst(names, stream)) return rate;
  }
  return alsaPcmNamesFor(deviceId, 0, names) ? rateOfFirst(names, stream) : 0;
}
