/*
 * Opens ALSA streams for wave handles and answers queries about devices and counters. An open
 * first passes prepareOpen, which turns the caller's arguments into stream settings, and then
 * openStream, which starts the stream and makes a handle of it. The period and buffer sizes are
 * shared state under mutex_, copied into the settings at each open, so a change reaches only
 * handles opened later.
 */
#include "alsaWaveService.h"

#include <type_traits>

#include "alsaDeviceNames.h"
#include "alsaDeviceRate.h"
#include "alsaErrorText.h"

alsaWaveService::alsaWaveService() : details_(std::make_shared<alsaErrorDetails>()) {}

void alsaWaveService::setTiming(const alsaPcmTiming& capture, const alsaPcmTiming& playback) {
  std::lock_guard<std::mutex> lock(mutex_);
  captureTiming_ = capture;
  playbackTiming_ = playback;
  timingSet_ = true;
}

void alsaWaveService::setChunkDurationHint(uint32_t microseconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  chunkHintUs_ = microseconds;
}

// An unknown handle gives 0, the same as a stream without xruns.
uint64_t alsaWaveService::waveOutGetUnderflowCount(HWAVEOUT hwo) {
  alsaWaveStreamStats stats;
  return streamStats(hwo, stats) ? stats.xruns : 0;
}

uint64_t alsaWaveService::waveInGetOverflowCount(HWAVEIN hwi) {
  alsaWaveStreamStats stats;
  return streamStats(hwi, stats) ? stats.xruns : 0;
}

MMRESULT alsaWaveService::prepareOpen(int32_t deviceId, const WAVEFORMATEX* pwfx, unaEvent* callback, uint32_t flags,
                                      bool capture, alsaWaveStreamSettings& settings) {
  if (!alsaPcmNamesFor(deviceId, flags, settings.names)) return MMSYSERR_BADDEVICEID;
  const MMRESULT format = alsaPcmFormatFrom(pwfx, settings.format);
  if (format != MMSYSERR_NOERROR) return format;
  settings.direct = (flags & WAVE_FORMAT_DIRECT) != 0;
  settings.event = openEvent(callback, flags);
  std::lock_guard<std::mutex> lock(mutex_);
  settings.timing = capture ? captureTiming_ : playbackTiming_;
  // Sizes given to setTiming win whatever the order of the calls, and a hint under 1 ms is
  // ignored. With the default sizes, a hint of 10000 gives capture a 10000 period in its 200000
  // buffer and playback 10000 in 20000.
  if (!timingSet_ && chunkHintUs_ >= 1000) {
    settings.timing.periodUs = chunkHintUs_;
    if (!capture) settings.timing.bufferUs = 2 * chunkHintUs_;
  }
  return MMSYSERR_NOERROR;
}

template <class Stream, class Handle>
MMRESULT alsaWaveService::openStream(Handle* handle, const alsaWaveStreamSettings& settings) {
  // The stream must be owned by a shared_ptr before open, which calls shared_from_this to keep it
  // alive for its thread. When open fails, *handle stays unwritten.
  auto stream = std::make_shared<Stream>(details_);
  const MMRESULT opened = stream->open(settings);
  if (opened != MMSYSERR_NOERROR) return opened;
  *handle = keep(stream);
  return MMSYSERR_NOERROR;
}

uint32_t alsaWaveService::deviceCount(bool) { return alsaCardCount(); }

MMRESULT alsaWaveService::errorText(MMRESULT code, char* text, uint32_t cchText) {
  return details_->text(code, text, cchText);
}

MMRESULT alsaWaveService::waveOutGetDevCapsW(int32_t deviceId, WAVEOUTCAPSW* pwoc, uint32_t cbwoc) {
  if (!pwoc || cbwoc != sizeof(WAVEOUTCAPSW)) return MMSYSERR_INVALPARAM;
  char name[MAXPNAMELEN];
  if (!alsaDeviceDescription(deviceId, name, sizeof name)) return MMSYSERR_BADDEVICEID;
  *pwoc = WAVEOUTCAPSW{};
  // The name is ASCII in practice; anything else is carried byte by byte (UTF-8 units).
  for (uint32_t i = 0; i < MAXPNAMELEN && name[i]; ++i)
    pwoc->szPname[i] = char16_t(static_cast<unsigned char>(name[i]));
  // The loop can fill every unit, so the last is forced to zero.
  pwoc->szPname[MAXPNAMELEN - 1] = 0;
  pwoc->wChannels = 2;
  pwoc->dwSupport = WAVECAPS_SAMPLEACCURATE;  // positions count frames exactly; never synchronous
  return MMSYSERR_NOERROR;
}

uint32_t alsaWaveService::waveInGetDeviceRate(int32_t deviceId) {
  return alsaDeviceRate(deviceId, SND_PCM_STREAM_CAPTURE);
}

uint32_t alsaWaveService::waveOutGetDeviceRate(int32_t deviceId) {
  return alsaDeviceRate(deviceId, SND_PCM_STREAM_PLAYBACK);
}
