// A capture and a playback handle of one wave service on the default devices, each with its event,
// for the tests of the PipeWire backend.
#pragma once

#include <gtest/gtest.h>

#include "unaEvent.h"
#include "unaWaveService.h"

// A capture and a playback handle of one service on the default devices, each with its event.
struct defaultStreamPair {
  unaEvent inEvent, outEvent;
  HWAVEIN in = nullptr;
  HWAVEOUT out = nullptr;
  // Opens both; success only when both opened.
  ::testing::AssertionResult open(unaWaveService& svc, const WAVEFORMATEX& format) {
    const MMRESULT r = svc.waveInOpen(&in, WAVE_MAPPER, &format, &inEvent, 0, CALLBACK_EVENT);
    if (r != MMSYSERR_NOERROR) return ::testing::AssertionFailure() << "capture open: " << r;
    const MMRESULT w = svc.waveOutOpen(&out, WAVE_MAPPER, &format, &outEvent, 0, CALLBACK_EVENT);
    if (w != MMSYSERR_NOERROR) return ::testing::AssertionFailure() << "playback open: " << w;
    return ::testing::AssertionSuccess();
  }
};
