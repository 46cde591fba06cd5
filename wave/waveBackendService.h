// waveBackendService: waveStreamService plus the calls that every stream backend writes alike - the
// opens of both directions, the device counts and the error texts - each passed on to what the
// backend (Backend, the class that derives from it) writes once:
//
//   using streamSettings = ...;                            // what a stream is opened with
//   MMRESULT prepareOpen(int32_t deviceId, const WAVEFORMATEX* pwfx, unaEvent* callback, uint32_t flags,
//                        bool capture, streamSettings& settings);  // its checks; fills the settings
//   template <class Stream, class Handle>
//   MMRESULT openStream(Handle* handle, const streamSettings& settings);  // Stream: Capture or Playback
//   uint32_t deviceCount(bool capture);
//   MMRESULT errorText(MMRESULT code, char* text, uint32_t cchText);
//
// (private, with `friend` of this base). The open's common checks (waveStreamService's) come first,
// then prepareOpen; a format query ends there. A backend without settings of its own (a test double)
// writes instead the whole open, openStream(handle, deviceId, pwfx, callback, flags). A stream that counts its own losses (a playback stream's
// underflowCount(), a capture stream's lossCount()) has them reported by the counter calls and, for
// playback, in its stats. What else the backend offers - its device capabilities, rates, counters -
// it declares itself. A backend may also derive from waveStreamService directly
// and write these calls out.
//
// Header-only: a backend library needs wave/ for it, not the engine library.
#pragma once

#include <algorithm>
#include <string>
#include <type_traits>

#include "waveStreamService.h"

template <class Backend, class Capture, class Playback>
class waveBackendService : public waveStreamService<Capture, Playback> {
public:
  uint32_t waveInGetNumDevs() override { return backend().deviceCount(true); }
  uint32_t waveOutGetNumDevs() override { return backend().deviceCount(false); }

  MMRESULT waveInOpen(HWAVEIN* phwi, int32_t deviceId, const WAVEFORMATEX* pwfx, unaEvent* callback, uintptr_t,
                      uint32_t flags) override {
    return open<Capture>(phwi, deviceId, pwfx, callback, flags);
  }
  MMRESULT waveOutOpen(HWAVEOUT* phwo, int32_t deviceId, const WAVEFORMATEX* pwfx, unaEvent* callback, uintptr_t,
                       uint32_t flags) override {
    return open<Playback>(phwo, deviceId, pwfx, callback, flags);
  }

  // Both directions tell the same texts.
  MMRESULT waveInGetErrorTextA(MMRESULT code, char* text, uint32_t cchText) override {
    return backend().errorText(code, text, cchText);
  }
  MMRESULT waveOutGetErrorTextA(MMRESULT code, char* text, uint32_t cchText) override {
    return backend().errorText(code, text, cchText);
  }

  uint64_t waveOutGetUnderflowCount(HWAVEOUT hwo) override {
    if constexpr (requires(Playback & p) { p.underflowCount(); }) {
      auto s = this->findOut(hwo);
      return s ? s->underflowCount() : 0;
    }
    return 0;
  }
  uint64_t waveInGetOverflowCount(HWAVEIN hwi) override {
    if constexpr (requires(Capture & c) { c.lossCount(); }) {
      auto s = this->findIn(hwi);
      return s ? s->lossCount() : 0;
    }
    return 0;
  }
  // A playback stream that knows its margin (startMargin(chunkBytes)) declares it; else a chunk.
  uint32_t waveOutGetStartMargin(HWAVEOUT hwo, uint32_t chunkBytes) override {
    if constexpr (requires(Playback & p) { p.startMargin(chunkBytes); }) {
      auto s = this->findOut(hwo);
      return s ? std::min(s->startMargin(chunkBytes), chunkBytes) : chunkBytes;
    }
    return chunkBytes;
  }

protected:
  // The capabilities of a two-channel output device: the argument checks, then its name from
  // cardName(name) for a card (device -1: defaultName; a result code when the card is unknown or its
  // sound system does not answer), carried byte by byte as UTF-16 units (UTF-8) and cut to the
  // field, and what it supports.
  template <class CardName>
  static MMRESULT outputCaps(int32_t deviceId, WAVEOUTCAPSW* pwoc, uint32_t cbwoc, const char* defaultName,
                             uint32_t support, CardName cardName) {
    if (!pwoc || cbwoc != sizeof(WAVEOUTCAPSW)) return MMSYSERR_INVALPARAM;
    if (deviceId < WAVE_MAPPER) return MMSYSERR_BADDEVICEID;
    std::string name = defaultName;
    if (deviceId >= 0)
      if (const MMRESULT r = cardName(name); r != MMSYSERR_NOERROR) return r;
    *pwoc = WAVEOUTCAPSW{};
    for (uint32_t i = 0; i < MAXPNAMELEN - 1 && i < name.size(); ++i)
      pwoc->szPname[i] = char16_t(static_cast<unsigned char>(name[i]));
    pwoc->wChannels = 2;
    pwoc->dwSupport = support;
    return MMSYSERR_NOERROR;
  }

  // The counters of an open handle (its stream's stats(), a playback stream's underflows with them);
  // false for an unknown handle.
  template <class Stats>
  bool statsOf(HWAVEIN hwi, Stats& stats) {
    auto s = this->findIn(hwi);
    if (s) stats = s->stats();
    return bool(s);
  }
  template <class Stats>
  bool statsOf(HWAVEOUT hwo, Stats& stats) {
    auto s = this->findOut(hwo);
    if (!s) return false;
    stats = s->stats();
    if constexpr (requires(Playback & p) { p.underflowCount(); }) stats.underflows = s->underflowCount();
    return true;
  }

private:
  Backend& backend() { return static_cast<Backend&>(*this); }

  template <class Stream, class Handle>
  MMRESULT open(Handle* handle, int32_t deviceId, const WAVEFORMATEX* pwfx, unaEvent* callback, uint32_t flags) {
    if constexpr (requires { typename Backend::streamSettings; }) {
      MMRESULT r = this->checkOpenArguments(handle, callback, flags);
      typename Backend::streamSettings settings;
      if (r == MMSYSERR_NOERROR)
        r = backend().prepareOpen(deviceId, pwfx, callback, flags, std::is_same_v<Stream, Capture>, settings);
      if (r != MMSYSERR_NOERROR || (flags & WAVE_FORMAT_QUERY)) return r;
      return backend().template openStream<Stream>(handle, settings);
    } else {
      return backend().template openStream<Stream>(handle, deviceId, pwfx, callback, flags);
    }
  }
};
