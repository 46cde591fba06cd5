// Open handles of the contract's cases with their buffers; whatever is still open is reset and
// closed at the end.
#pragma once

#include <gtest/gtest.h>

#include <chrono>

#include "testBuffers.h"
#include "testFormats.h"
#include "testTiming.h"
#include "unaEvent.h"

inline bool doneAndOut(const WAVEHDR* h) { return (h->dwFlags.load() & (WHDR_DONE | WHDR_INQUEUE)) == WHDR_DONE; }

// The calls of one direction, so that one helper serves both.
template <class Handle>
struct waveCalls {
  MMRESULT (unaWaveService::*open)(Handle*, int32_t, const WAVEFORMATEX*, unaEvent*, uintptr_t, uint32_t);
  MMRESULT (unaWaveService::*prepare)(Handle, WAVEHDR*, uint32_t);
  MMRESULT (unaWaveService::*unprepare)(Handle, WAVEHDR*, uint32_t);
  MMRESULT (unaWaveService::*add)(Handle, WAVEHDR*, uint32_t);
  MMRESULT (unaWaveService::*reset)(Handle);
  MMRESULT (unaWaveService::*close)(Handle);
  MMRESULT (unaWaveService::*position)(Handle, MMTIME*, uint32_t);
};
inline constexpr waveCalls<HWAVEIN> kCaptureCalls{
    &unaWaveService::waveInOpen,       &unaWaveService::waveInPrepareHeader, &unaWaveService::waveInUnprepareHeader,
    &unaWaveService::waveInAddBuffer,  &unaWaveService::waveInReset,         &unaWaveService::waveInClose,
    &unaWaveService::waveInGetPosition};
inline constexpr waveCalls<HWAVEOUT> kPlaybackCalls{
    &unaWaveService::waveOutOpen,       &unaWaveService::waveOutPrepareHeader, &unaWaveService::waveOutUnprepareHeader,
    &unaWaveService::waveOutWrite,      &unaWaveService::waveOutReset,         &unaWaveService::waveOutClose,
    &unaWaveService::waveOutGetPosition};

// A handle of the default device with `count` prepared buffers of `bytes` each.
template <class Handle, const waveCalls<Handle>& calls>
struct contractStream {
  unaWaveService& svc;
  unaEvent event;
  Handle h = nullptr;
  testBuffers buffers;
  MMRESULT opened = MMSYSERR_ERROR;

  contractStream(unaWaveService& s, size_t count, uint32_t bytes) : svc(s), buffers(count, bytes) {
    const WAVEFORMATEX format = pcmFormat();
    opened = (svc.*calls.open)(&h, WAVE_MAPPER, &format, &event, 0, CALLBACK_EVENT);
    if (opened != MMSYSERR_NOERROR) return;
    for (size_t i = 0; i < buffers.size(); ++i) (svc.*calls.prepare)(h, buffers[i], sizeof(WAVEHDR));
  }
  ~contractStream() { closeNow(); }
  MMRESULT add(size_t i) { return (svc.*calls.add)(h, buffers[i], sizeof(WAVEHDR)); }
  MMRESULT addAll() {
    for (size_t i = 0; i < buffers.size(); ++i)
      if (const MMRESULT r = add(i); r != MMSYSERR_NOERROR) return r;
    return MMSYSERR_NOERROR;
  }
  // Queues again every buffer that came back; the first error a queue call returns.
  MMRESULT requeueDone() {
    for (size_t i = 0; i < buffers.size(); ++i)
      if (doneAndOut(buffers[i]))
        if (const MMRESULT r = add(i); r != MMSYSERR_NOERROR) return r;
    return MMSYSERR_NOERROR;
  }
  uint32_t position() {
    MMTIME t{TIME_SAMPLES, {0}};
    (svc.*calls.position)(h, &t, sizeof t);
    return t.u.sample;
  }
  // Reset, unprepare and close, as the engine does; the time it took.
  double closeNow() {
    const auto t0 = std::chrono::steady_clock::now();
    if (!h) return 0;
    EXPECT_EQ((svc.*calls.reset)(h), MMSYSERR_NOERROR);
    for (size_t i = 0; i < buffers.size(); ++i)
      EXPECT_EQ((svc.*calls.unprepare)(h, buffers[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    EXPECT_EQ((svc.*calls.close)(h), MMSYSERR_NOERROR);
    h = nullptr;
    return msSince(t0);
  }
};
using contractCapture = contractStream<HWAVEIN, kCaptureCalls>;
using contractPlayback = contractStream<HWAVEOUT, kPlaybackCalls>;
