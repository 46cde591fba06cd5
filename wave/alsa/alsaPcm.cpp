#include "alsaPcm.h"

#include <iterator>

#include "unaWaveService.h"
#include "waveSampleEncoding.h"

namespace {
// ALSA's format of each sample encoding (waveSampleEncoding's order).
constexpr snd_pcm_format_t kAlsaFormats[] = {SND_PCM_FORMAT_UNKNOWN,   SND_PCM_FORMAT_U8,     SND_PCM_FORMAT_S16_LE,
                                             SND_PCM_FORMAT_S24_3LE,   SND_PCM_FORMAT_S32_LE, SND_PCM_FORMAT_FLOAT_LE,
                                             SND_PCM_FORMAT_FLOAT64_LE};
static_assert(std::size(kAlsaFormats) == size_t(waveSampleEncoding::count_));
}  // namespace

MMRESULT alsaPcmFormatFrom(const WAVEFORMATEX* wfx, alsaPcmFormat& out) {
  out = {};
  if (!wfx) return MMSYSERR_INVALPARAM;
  const unsigned channels = wfx->nChannels;
  const unsigned rate = wfx->nSamplesPerSec;
  if (channels < 1 || channels > 64 || rate < 1000 || rate > 768000) return WAVERR_BADFORMAT;
  const waveSampleEncoding encoding = waveSampleEncodingOf(*wfx);
  if (encoding == waveSampleEncoding::none) return WAVERR_BADFORMAT;
  out.format = kAlsaFormats[size_t(encoding)];
  out.channels = channels;
  out.rate = rate;
  out.frameBytes = wfx->nBlockAlign;
  return MMSYSERR_NOERROR;
}

int alsaPcm::open(const char* name, snd_pcm_stream_t stream) {
  // Reopening releases the previous PCM, so one object never holds two.
  close();
  stream_ = stream;
  int err = snd_pcm_open(&pcm_, name, stream, SND_PCM_NONBLOCK);
  if (err < 0) pcm_ = nullptr;
  return err;
}

int alsaPcm::configure(const alsaPcmFormat& fmt, const alsaPcmTiming& timing, bool direct, const char** what) {
  if (!pcm_) return -EBADFD;
  snd_pcm_hw_params_t* hw = nullptr;
  snd_pcm_hw_params_alloca(&hw);
  int err = 0;
  auto step = [&](int result, const char* name) {
    if (err >= 0 && result < 0) {
      err = result;
      if (what) *what = name;
    }
  };
  step(snd_pcm_hw_params_any(pcm_, hw), "hw_params_any");
  step(snd_pcm_hw_params_set_rate_resample(pcm_, hw, direct ? 0 : 1), "set_rate_resample");
  step(snd_pcm_hw_params_set_access(pcm_, hw, SND_PCM_ACCESS_RW_INTERLEAVED), "set_access");
  step(snd_pcm_hw_params_set_format(pcm_, hw, fmt.format), "set_format");
  step(snd_pcm_hw_params_set_channels(pcm_, hw, fmt.channels), "set_channels");
  step(snd_pcm_hw_params_set_rate(pcm_, hw, fmt.rate, 0), "set_rate");
  if (err < 0) return err;

  // Sizes are wishes: a device that cannot meet them exactly gets the nearest it can.
  // Over a sound server's plugin, the server sends a capture stream its sound once a period's worth has
  // come in, in the pieces its source posts. Those are rarely a whole divisor of a short period (10 ms
  // posts at 22050 Hz are 219-220 frames, a 10 ms period 220.5): a period of 10 ms came every 20 ms,
  // two chunks at once, and the playback side ran dry between them. Half the period takes every post.
  const bool splitPeriod = stream_ == SND_PCM_STREAM_CAPTURE && snd_pcm_type(pcm_) == SND_PCM_TYPE_IOPLUG &&
                           timing.periodUs > 5000 && timing.periodUs <= 20000;
  unsigned periodUs = splitPeriod ? timing.periodUs / 2 : timing.periodUs;
  int dir = 0;
  snd_pcm_hw_params_set_period_time_near(pcm_, hw, &periodUs, &dir);
  unsigned bufferUs = timing.bufferUs < 2 * periodUs ? 2 * periodUs : timing.bufferUs;
  dir = 0;
  snd_pcm_hw_params_set_buffer_time_near(pcm_, hw, &bufferUs, &dir);
  step(snd_pcm_hw_params(pcm_, hw), "hw_params");
  if (err < 0) return err;
  snd_pcm_hw_params_get_period_size(hw, &periodFrames_, &dir);
  snd_pcm_hw_params_get_buffer_size(hw, &bufferFrames_);
  canPause_ = snd_pcm_hw_params_can_pause(hw) != 0;

  snd_pcm_sw_params_t* sw = nullptr;
  snd_pcm_sw_params_alloca(&sw);
  step(snd_pcm_sw_params_current(pcm_, sw), "sw_params_current");
  // With the period split, a wake takes three quarters of a chunk: two posts of a source that posts half
  // chunks, or each post of one that posts nearly whole chunks - never two chunks at once.
  const snd_pcm_uframes_t availMin = splitPeriod ? periodFrames_ * 3 / 2 : periodFrames_;
  step(snd_pcm_sw_params_set_avail_min(pcm_, sw, availMin), "set_avail_min");
  // Capture runs from an explicit start; playback begins as soon as the first frames are written,
  // because the queue it is fed from is already the pre-fill.
  step(snd_pcm_sw_params_set_start_threshold(pcm_, sw, stream_ == SND_PCM_STREAM_CAPTURE ? bufferFrames_ * 2 : 1),
       "set_start_threshold");
  // A plugin that feeds a sound server (pulse, type ioplug) counts ALSA's fill from what the server asks
  // for, and the server's buffer for the stream is larger than ALSA's (it adds its device's latency):
  // ALSA's own stop at a full buffer then fires while the server still holds sound, and the recovery
  // (a prepare) throws that sound away and restarts the stream from its pre-buffer - a gap of our
  // making, a lost block on the desktop. So such a stream never stops by ALSA's count; an underrun of
  // the server itself still comes as an xrun from the plugin. A card (hw, plug, dmix) keeps the stop at
  // a full buffer: running past it would play its ring buffer's stale sound.
  snd_pcm_uframes_t stopAt = bufferFrames_;
  serverFed_ = snd_pcm_type(pcm_) == SND_PCM_TYPE_IOPLUG;
  if (serverFed_) step(snd_pcm_sw_params_get_boundary(sw, &stopAt), "get_boundary");
  step(snd_pcm_sw_params_set_stop_threshold(pcm_, sw, stopAt), "set_stop_threshold");
  step(snd_pcm_sw_params(pcm_, sw), "sw_params");
  if (err < 0) return err;
  step(snd_pcm_prepare(pcm_), "prepare");
  return err;
}

void alsaPcm::close() {
  if (pcm_) {
    snd_pcm_drop(pcm_);
    snd_pcm_close(pcm_);
    pcm_ = nullptr;
  }
  periodFrames_ = bufferFrames_ = 0;
  canPause_ = false;
  serverFed_ = false;
}
