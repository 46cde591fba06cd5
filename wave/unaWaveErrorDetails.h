// What a wave backend remembers of its last failure per result code, so that the error-text calls
// can say more than the code's standard text. Fixed size: noting an error never allocates.
// Header-only, like the service interface, so a backend library needs nothing else of the engine.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>

#include "unaWaveResultText.h"

class unaWaveErrorDetails {
public:
  // Remembers "what: libraryText" (or just what) for code.
  void note(MMRESULT code, const char* what, const char* libraryText) {
    if (code >= kSlots) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (libraryText)
      std::snprintf(detail_[code], kDetail, "%s: %s", what, libraryText);
    else
      std::snprintf(detail_[code], kDetail, "%s", what);
  }

  // The code's standard text, followed by the last detail noted for it. MMSYSERR_BADERRNUM for an
  // unknown code, MMSYSERR_INVALPARAM for no room.
  MMRESULT text(MMRESULT code, char* text, uint32_t cchText) {
    if (!text || cchText == 0) return MMSYSERR_INVALPARAM;
    const char* base = waveResultBaseText(code);
    if (!base) {
      text[0] = 0;
      return MMSYSERR_BADERRNUM;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (code < kSlots && detail_[code][0])
      std::snprintf(text, cchText, "%s (%s)", base, detail_[code]);
    else
      std::snprintf(text, cchText, "%s", base);
    return MMSYSERR_NOERROR;
  }

private:
  static constexpr unsigned kSlots = 40;  // codes 0..39 cover every code the backends produce
  static constexpr unsigned kDetail = 96;
  std::mutex mutex_;
  char detail_[kSlots][kDetail] = {};
};
