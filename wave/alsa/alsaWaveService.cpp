#include "alsaWaveService.h"

#include <algorithm>
#include <cstdio>

#include "alsaCaptureStream.h"
#include "alsaDeviceNames.h"
#include "alsaDeviceRate.h"
#include "alsaErrorText.h"
#include "alsaPlaybackStream.h"

alsaWaveService::alsaWaveService() : details_(std::make_shared<alsaErrorDetails>()) {}

alsaWaveService::~alsaWaveService() {
  std::vector<std::shared_ptr<alsaCaptureStream>> captures;
  std::vector<std::shared_ptr<alsaPlaybackStream>> playbacks;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    captures.swap(captures_);
    playbacks.swap(playbacks_);
  }
  for (auto& s : captures) {
    s->reset();
    s->close();
  }
  for (auto& s : playbacks) {
    s->reset();
    s->close();
  }
}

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

uint64_t alsaWaveService::waveOutGetUnderflowCount(HWAVEOUT hwo) {
  alsaWaveStreamStats stats;
  return streamStats(hwo, stats) ? stats.xruns : 0;
}

uint64_t alsaWaveService::waveInGetOverflowCount(HWAVEIN hwi) {
  alsaWaveStreamStats stats;
  return streamStats(hwi, stats) ? stats.xruns : 0;
}

bool alsaWaveService::streamStats(HWAVEIN hwi, alsaWaveStreamStats& stats) {
  auto s = findIn(hwi);
  if (s) stats = s->stats();
  return bool(s);
}

bool alsaWaveService::streamStats(HWAVEOUT hwo, alsaWaveStreamStats& stats) {
  auto s = findOut(hwo);
  if (s) stats = s->stats();
  return bool(s);
}

std::shared_ptr<alsaCaptureStream> alsaWaveService::findIn(HWAVEIN hwi) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& s : captures_)
    if (reinterpret_cast<HWAVEIN>(s.get()) == hwi) return s;
  return nullptr;
}

std::shared_ptr<alsaPlaybackStream> alsaWaveService::findOut(HWAVEOUT hwo) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& s : playbacks_)
    if (reinterpret_cast<HWAVEOUT>(s.get()) == hwo) return s;
  return nullptr;
}

template <class Stream>
void alsaWaveService::forget(std::vector<std::shared_ptr<Stream>>& list, const Stream* stream) {
  std::lock_guard<std::mutex> lock(mutex_);
  list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& s) { return s.get() == stream; }), list.end());
}

MMRESULT alsaWaveService::prepareOpen(int32_t deviceId, const WAVEFORMATEX* pwfx, unaEvent* callback, uint32_t flags,
                                      bool capture, alsaWaveStreamSettings& settings) {
  const uint32_t callbackType = flags & CALLBACK_TYPEMASK;
  if (callbackType != CALLBACK_EVENT && callbackType != CALLBACK_NULL) return MMSYSERR_INVALFLAG;
  if (callbackType == CALLBACK_EVENT && !callback && !(flags & WAVE_FORMAT_QUERY)) return MMSYSERR_INVALPARAM;
  if (!alsaPcmNamesFor(deviceId, flags, settings.names)) return MMSYSERR_BADDEVICEID;
  const MMRESULT format = alsaPcmFormatFrom(pwfx, settings.format);
  if (format != MMSYSERR_NOERROR) return format;
  settings.direct = (flags & WAVE_FORMAT_DIRECT) != 0;
  settings.event = callbackType == CALLBACK_EVENT ? callback : nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  settings.timing = capture ? captureTiming_ : playbackTiming_;
  if (!timingSet_ && chunkHintUs_ >= 1000) {
    settings.timing.periodUs = chunkHintUs_;
    if (!capture) settings.timing.bufferUs = 2 * chunkHintUs_;
  }
  return MMSYSERR_NOERROR;
}

// ---- capture ----

uint32_t alsaWaveService::waveInGetNumDevs() { return alsaCardCount(); }

MMRESULT alsaWaveService::waveInOpen(HWAVEIN* phwi, int32_t deviceId, const WAVEFORMATEX* pwfx, unaEvent* callback,
                                     uintptr_t instance, uint32_t flags) {
  const bool query = (flags & WAVE_FORMAT_QUERY) != 0;
  if (!query && !phwi) return MMSYSERR_INVALPARAM;
  if (phwi && !query) *phwi = nullptr;
  alsaWaveStreamSettings settings;
  const MMRESULT r = prepareOpen(deviceId, pwfx, callback, flags, true, settings);
  if (r != MMSYSERR_NOERROR || query) return r;

  auto stream = std::make_shared<alsaCaptureStream>(details_);
  const MMRESULT opened = stream->open(settings);
  if (opened != MMSYSERR_NOERROR) return opened;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    captures_.push_back(stream);
  }
  *phwi = reinterpret_cast<HWAVEIN>(stream.get());
  return MMSYSERR_NOERROR;
}

MMRESULT alsaWaveService::waveInPrepareHeader(HWAVEIN hwi, WAVEHDR* pwh, uint32_t cbwh) {
  auto s = findIn(hwi);
  return s ? s->prepareHeader(pwh, cbwh) : MMSYSERR_INVALHANDLE;
}

MMRESULT alsaWaveService::waveInUnprepareHeader(HWAVEIN hwi, WAVEHDR* pwh, uint32_t cbwh) {
  auto s = findIn(hwi);
  return s ? s->unprepareHeader(pwh, cbwh) : MMSYSERR_INVALHANDLE;
}

MMRESULT alsaWaveService::waveInAddBuffer(HWAVEIN hwi, WAVEHDR* pwh, uint32_t cbwh) {
  auto s = findIn(hwi);
  return s ? s->addBuffer(pwh, cbwh) : MMSYSERR_INVALHANDLE;
}

MMRESULT alsaWaveService::waveInStart(HWAVEIN hwi) {
  auto s = findIn(hwi);
  return s ? s->start() : MMSYSERR_INVALHANDLE;
}

MMRESULT alsaWaveService::waveInStop(HWAVEIN hwi) {
  auto s = findIn(hwi);
  return s ? s->stop() : MMSYSERR_INVALHANDLE;
}

MMRESULT alsaWaveService::waveInReset(HWAVEIN hwi) {
  auto s = findIn(hwi);
  return s ? s->reset() : MMSYSERR_INVALHANDLE;
}

MMRESULT alsaWaveService::waveInClose(HWAVEIN hwi) {
  auto s = findIn(hwi);
  if (!s) return MMSYSERR_INVALHANDLE;
  const MMRESULT r = s->close();
  if (r == MMSYSERR_NOERROR) forget(captures_, s.get());
  return r;
}

MMRESULT alsaWaveService::waveInGetPosition(HWAVEIN hwi, MMTIME* pmmt, uint32_t cbmmt) {
  auto s = findIn(hwi);
  return s ? s->position(pmmt, cbmmt) : MMSYSERR_INVALHANDLE;
}

MMRESULT alsaWaveService::waveInGetErrorTextA(MMRESULT code, char* text, uint32_t cchText) {
  return details_->text(code, text, cchText);
}

// ---- playback ----

uint32_t alsaWaveService::waveOutGetNumDevs() { return alsaCardCount(); }

MMRESULT alsaWaveService::waveOutGetDevCapsW(int32_t deviceId, WAVEOUTCAPSW* pwoc, uint32_t cbwoc) {
  if (!pwoc || cbwoc != sizeof(WAVEOUTCAPSW)) return MMSYSERR_INVALPARAM;
  char name[MAXPNAMELEN];
  if (!alsaDeviceDescription(deviceId, name, sizeof name)) return MMSYSERR_BADDEVICEID;
  *pwoc = WAVEOUTCAPSW{};
  // The name is ASCII in practice; anything else is carried byte by byte (UTF-8 units).
  for (uint32_t i = 0; i < MAXPNAMELEN && name[i]; ++i)
    pwoc->szPname[i] = char16_t(static_cast<unsigned char>(name[i]));
  pwoc->szPname[MAXPNAMELEN - 1] = 0;
  pwoc->wChannels = 2;
  pwoc->dwSupport = WAVECAPS_SAMPLEACCURATE;  // positions count frames exactly; never synchronous
  return MMSYSERR_NOERROR;
}

MMRESULT alsaWaveService::waveOutOpen(HWAVEOUT* phwo, int32_t deviceId, const WAVEFORMATEX* pwfx, unaEvent* callback,
                                      uintptr_t instance, uint32_t flags) {
  const bool query = (flags & WAVE_FORMAT_QUERY) != 0;
  if (!query && !phwo) return MMSYSERR_INVALPARAM;
  if (phwo && !query) *phwo = nullptr;
  alsaWaveStreamSettings settings;
  const MMRESULT r = prepareOpen(deviceId, pwfx, callback, flags, false, settings);
  if (r != MMSYSERR_NOERROR || query) return r;

  auto stream = std::make_shared<alsaPlaybackStream>(details_);
  const MMRESULT opened = stream->open(settings);
  if (opened != MMSYSERR_NOERROR) return opened;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    playbacks_.push_back(stream);
  }
  *phwo = reinterpret_cast<HWAVEOUT>(stream.get());
  return MMSYSERR_NOERROR;
}

MMRESULT alsaWaveService::waveOutPrepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, uint32_t cbwh) {
  auto s = findOut(hwo);
  return s ? s->prepareHeader(pwh, cbwh) : MMSYSERR_INVALHANDLE;
}

MMRESULT alsaWaveService::waveOutUnprepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, uint32_t cbwh) {
  auto s = findOut(hwo);
  return s ? s->unprepareHeader(pwh, cbwh) : MMSYSERR_INVALHANDLE;
}

MMRESULT alsaWaveService::waveOutWrite(HWAVEOUT hwo, WAVEHDR* pwh, uint32_t cbwh) {
  auto s = findOut(hwo);
  return s ? s->addBuffer(pwh, cbwh) : MMSYSERR_INVALHANDLE;
}

MMRESULT alsaWaveService::waveOutPause(HWAVEOUT hwo) {
  auto s = findOut(hwo);
  return s ? s->pause() : MMSYSERR_INVALHANDLE;
}

MMRESULT alsaWaveService::waveOutRestart(HWAVEOUT hwo) {
  auto s = findOut(hwo);
  return s ? s->restart() : MMSYSERR_INVALHANDLE;
}

MMRESULT alsaWaveService::waveOutReset(HWAVEOUT hwo) {
  auto s = findOut(hwo);
  return s ? s->reset() : MMSYSERR_INVALHANDLE;
}

MMRESULT alsaWaveService::waveOutClose(HWAVEOUT hwo) {
  auto s = findOut(hwo);
  if (!s) return MMSYSERR_INVALHANDLE;
  const MMRESULT r = s->close();
  if (r == MMSYSERR_NOERROR) forget(playbacks_, s.get());
  return r;
}

MMRESULT alsaWaveService::waveOutGetPosition(HWAVEOUT hwo, MMTIME* pmmt, uint32_t cbmmt) {
  auto s = findOut(hwo);
  return s ? s->position(pmmt, cbmmt) : MMSYSERR_INVALHANDLE;
}

MMRESULT alsaWaveService::waveOutGetErrorTextA(MMRESULT code, char* text, uint32_t cchText) {
  return details_->text(code, text, cchText);
}

void alsaWaveService::waveInSetLossEvent(HWAVEIN hwi, unaEvent* event) {
  if (auto s = findIn(hwi)) s->setLossEvent(event);
}

void alsaWaveService::waveOutSetLossEvent(HWAVEOUT hwo, unaEvent* event) {
  if (auto s = findOut(hwo)) s->setLossEvent(event);
}

MMRESULT alsaWaveService::waveInGetFailure(HWAVEIN hwi) {
  auto s = findIn(hwi);
  return s ? s->lostCode() : MMSYSERR_NOERROR;  // an unknown handle learns at its next call
}

MMRESULT alsaWaveService::waveOutGetFailure(HWAVEOUT hwo) {
  auto s = findOut(hwo);
  return s ? s->lostCode() : MMSYSERR_NOERROR;
}

uint32_t alsaWaveService::waveInGetDeviceRate(int32_t deviceId) {
  return alsaDeviceRate(deviceId, SND_PCM_STREAM_CAPTURE);
}

uint32_t alsaWaveService::waveOutGetDeviceRate(int32_t deviceId) {
  return alsaDeviceRate(deviceId, SND_PCM_STREAM_PLAYBACK);
}
