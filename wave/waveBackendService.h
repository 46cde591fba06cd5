// waveBackendService: waveStreamService plus the calls that every stream backend writes alike - the
// opens of both directions, the device counts and the error texts - each passed on to what the
// backend (Backend, the class that derives from it) writes once:
//
//   template <class Stream, class Handle>
//   MMRESULT openStream(Handle* handle, int32_t deviceId, const WAVEFORMATEX* pwfx, unaEvent* callback,
//                       uint32_t flags);                 // Stream: Capture or Playback
//   uint32_t deviceCount(bool capture);
//   MMRESULT errorText(MMRESULT code, char* text, uint32_t cchText);
//
// (private, with `friend` of this base). A stream that counts its own losses (a playback stream's
// underflowCount(), a capture stream's lossCount()) has them reported by the counter calls and, for
// playback, in its stats. What else the backend offers - its device capabilities, rates, counters -
// it declares itself. A backend may also derive from waveStreamService directly
// and write these calls out.
//
// Header-only: a backend library needs wave/ for it, not the engine library.
#pragma once

#include <string>

#include "waveStreamService.h"

template <class Backend, class Capture, class Playback>
class waveBackendService : public waveStreamService<Capture, Playback> {
public:
  uint32_t waveInGetNumDevs() override { return backend().deviceCount(true); }
  uint32_t waveOutGetNumDevs() override { return backend().deviceCount(false); }

  MMRESULT waveInOpen(HWAVEIN* phwi, int32_t deviceId, const WAVEFORMATEX* pwfx, unaEvent* callback, uintptr_t,
                      uint32_t flags) override {
    return backend().template openStream<Capture>(phwi, deviceId, pwfx, callback, flags);
  }
  MMRESULT waveOutOpen(HWAVEOUT* phwo, int32_t deviceId, const WAVEFORMATEX* pwfx, unaEvent* callback, uintptr_t,
                       uint32_t flags) override {
    return backend().template openStream<Playback>(phwo, deviceId, pwfx, callback, flags);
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

protected:
  // Fills the capabilities of a two-channel output device with its name (UTF-8, carried byte by
  // byte as UTF-16 units and cut to the field) and what it supports.
  static void fillOutputCaps(WAVEOUTCAPSW& caps, const std::string& name, uint32_t support) {
    caps = WAVEOUTCAPSW{};
    for (uint32_t i = 0; i < MAXPNAMELEN - 1 && i < name.size(); ++i)
      caps.szPname[i] = char16_t(static_cast<unsigned char>(name[i]));
    caps.wChannels = 2;
    caps.dwSupport = support;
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
};
