// alsaPcm: owns one open snd_pcm_t (closed on destruction) and knows how it was configured.
//
// Only the thread of the stream that owns it calls into it: ALSA's plugins (pulse above all) are not
// meant to be driven from several threads at once.
#pragma once

#include <alsa/asoundlib.h>

#include <cstdint>

#include "alsaWaveTypes.h"
#include "unaTypes.h"

struct WAVEFORMATEX;

// A wave format in ALSA's terms.
struct alsaPcmFormat {
  snd_pcm_format_t format = SND_PCM_FORMAT_UNKNOWN;
  unsigned channels = 0;
  unsigned rate = 0;
  unsigned frameBytes = 0;
};

// Checks a wave format record and translates it: PCM with 8 (unsigned), 16, 24 (packed) or 32 bits,
// or IEEE float with 32 or 64 bits; 1..64 channels; 1000..768000 samples per second; a block
// alignment of one frame. WAVERR_BADFORMAT for anything else, MMSYSERR_INVALPARAM for no record.
MMRESULT alsaPcmFormatFrom(const WAVEFORMATEX* wfx, alsaPcmFormat& out);

class alsaPcm {
public:
  alsaPcm() = default;
  ~alsaPcm() { close(); }
  alsaPcm(const alsaPcm&) = delete;
  alsaPcm& operator=(const alsaPcm&) = delete;

  // Opens name in non-blocking mode. 0 or a negative ALSA error.
  int open(const char* name, snd_pcm_stream_t stream);

  // Sets interleaved access, the format (rate exact; resampling by the plugins unless direct), the
  // period and buffer sizes, and wake-up after one period. Playback starts with the first frame
  // written; capture starts only on start(). A card stops (an xrun) when its buffer runs full or
  // empty; a stream through a sound server's plugin only when the server says so. 0 or a negative ALSA error; *what names the step.
  int configure(const alsaPcmFormat& fmt, const alsaPcmTiming& timing, bool direct, const char** what);

  void close();

  snd_pcm_t* get() const { return pcm_; }
  bool isOpen() const { return pcm_ != nullptr; }
  snd_pcm_uframes_t periodFrames() const { return periodFrames_; }
  snd_pcm_uframes_t bufferFrames() const { return bufferFrames_; }
  bool canPause() const { return canPause_; }
  // An ALSA plugin that hands the sound to a sound server (pulse): its stream never stops by ALSA's own
  // count of a full or empty buffer (see configure).
  bool serverFed() const { return serverFed_; }

private:
  snd_pcm_t* pcm_ = nullptr;
  snd_pcm_stream_t stream_ = SND_PCM_STREAM_PLAYBACK;
  snd_pcm_uframes_t periodFrames_ = 0;
  snd_pcm_uframes_t bufferFrames_ = 0;
  bool canPause_ = false;
  bool serverFed_ = false;
};
