// waveStreamService: the part of a wave service that every backend with one object per open handle
// shares - the handles of the open streams and the calls that only pass on to the stream a handle
// names. A backend derives from it with its capture and playback stream types and writes only what is
// its own: the opens, the device list and the texts (and whatever more its sound system offers).
//
// A handle is the address of its stream; the service keeps a reference to every open stream, so that
// a call on a handle that is being closed on another thread still finds a live object (or none).
//
// A stream type offers prepareHeader, unprepareHeader, addBuffer, reset, close, position, setLossEvent
// and lostCode; a capture stream start and stop, a playback stream pause and restart, and, when the
// sound system sets a stream's volume, setVolume and getVolume.
//
// Header-only: a backend library needs wave/ for it, not the engine library.
#pragma once

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "unaWaveService.h"

template <class Capture, class Playback>
class waveStreamService : public unaWaveService {
public:
  // Closes whatever is still open (after a reset).
  ~waveStreamService() override { closeAllStreams(); }

  MMRESULT waveInPrepareHeader(HWAVEIN hwi, WAVEHDR* pwh, uint32_t cbwh) override {
    return withIn(hwi, [&](Capture& s) { return s.prepareHeader(pwh, cbwh); });
  }
  MMRESULT waveInUnprepareHeader(HWAVEIN hwi, WAVEHDR* pwh, uint32_t cbwh) override {
    return withIn(hwi, [&](Capture& s) { return s.unprepareHeader(pwh, cbwh); });
  }
  MMRESULT waveInAddBuffer(HWAVEIN hwi, WAVEHDR* pwh, uint32_t cbwh) override {
    return withIn(hwi, [&](Capture& s) { return s.addBuffer(pwh, cbwh); });
  }
  MMRESULT waveInStart(HWAVEIN hwi) override {
    return withIn(hwi, [](Capture& s) { return s.start(); });
  }
  MMRESULT waveInStop(HWAVEIN hwi) override {
    return withIn(hwi, [](Capture& s) { return s.stop(); });
  }
  MMRESULT waveInReset(HWAVEIN hwi) override {
    return withIn(hwi, [](Capture& s) { return s.reset(); });
  }
  MMRESULT waveInClose(HWAVEIN hwi) override { return closeStream(captures_, findIn(hwi)); }
  MMRESULT waveInGetPosition(HWAVEIN hwi, MMTIME* pmmt, uint32_t cbmmt) override {
    return withIn(hwi, [&](Capture& s) { return s.position(pmmt, cbmmt); });
  }

  MMRESULT waveOutPrepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, uint32_t cbwh) override {
    return withOut(hwo, [&](Playback& s) { return s.prepareHeader(pwh, cbwh); });
  }
  MMRESULT waveOutUnprepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, uint32_t cbwh) override {
    return withOut(hwo, [&](Playback& s) { return s.unprepareHeader(pwh, cbwh); });
  }
  MMRESULT waveOutWrite(HWAVEOUT hwo, WAVEHDR* pwh, uint32_t cbwh) override {
    return withOut(hwo, [&](Playback& s) { return s.addBuffer(pwh, cbwh); });
  }
  MMRESULT waveOutPause(HWAVEOUT hwo) override {
    return withOut(hwo, [](Playback& s) { return s.pause(); });
  }
  MMRESULT waveOutRestart(HWAVEOUT hwo) override {
    return withOut(hwo, [](Playback& s) { return s.restart(); });
  }
  MMRESULT waveOutReset(HWAVEOUT hwo) override {
    return withOut(hwo, [](Playback& s) { return s.reset(); });
  }
  MMRESULT waveOutClose(HWAVEOUT hwo) override { return closeStream(playbacks_, findOut(hwo)); }
  MMRESULT waveOutGetPosition(HWAVEOUT hwo, MMTIME* pmmt, uint32_t cbmmt) override {
    return withOut(hwo, [&](Playback& s) { return s.position(pmmt, cbmmt); });
  }
  MMRESULT waveOutSetVolume(HWAVEOUT hwo, uint32_t dwVolume) override {
    if constexpr (requires(Playback & p) { p.setVolume(dwVolume); })
      return withOut(hwo, [&](Playback& s) { return s.setVolume(dwVolume); });
    return MMSYSERR_NOTSUPPORTED;
  }
  MMRESULT waveOutGetVolume(HWAVEOUT hwo, uint32_t* pdwVolume) override {
    if constexpr (requires(Playback & p) { p.getVolume(pdwVolume); })
      return withOut(hwo, [&](Playback& s) { return s.getVolume(pdwVolume); });
    return MMSYSERR_NOTSUPPORTED;
  }

  void waveInSetLossEvent(HWAVEIN hwi, unaEvent* event) override {
    if (auto s = findIn(hwi)) s->setLossEvent(event);
  }
  void waveOutSetLossEvent(HWAVEOUT hwo, unaEvent* event) override {
    if (auto s = findOut(hwo)) s->setLossEvent(event);
  }
  // An unknown handle learns at its next call.
  MMRESULT waveInGetFailure(HWAVEIN hwi) override {
    auto s = findIn(hwi);
    return s ? s->lostCode() : MMSYSERR_NOERROR;
  }
  MMRESULT waveOutGetFailure(HWAVEOUT hwo) override {
    auto s = findOut(hwo);
    return s ? s->lostCode() : MMSYSERR_NOERROR;
  }

protected:
  // The checks every open makes before it asks its sound system: the handle pointer (needed unless
  // the open only asks about a format; cleared before anything can fail) and the callback kind.
  template <class Handle>
  static MMRESULT checkOpenArguments(Handle* handle, unaEvent* callback, uint32_t flags) {
    const bool query = (flags & WAVE_FORMAT_QUERY) != 0;
    if (!query && !handle) return MMSYSERR_INVALPARAM;
    if (handle && !query) *handle = nullptr;
    const uint32_t callbackType = flags & CALLBACK_TYPEMASK;
    if (callbackType != CALLBACK_EVENT && callbackType != CALLBACK_NULL) return MMSYSERR_INVALFLAG;
    if (callbackType == CALLBACK_EVENT && !callback && !query) return MMSYSERR_INVALPARAM;
    return MMSYSERR_NOERROR;
  }
  // The event an open signals: the callback when the flags say it is one.
  static unaEvent* openEvent(unaEvent* callback, uint32_t flags) {
    return (flags & CALLBACK_TYPEMASK) == CALLBACK_EVENT ? callback : nullptr;
  }

  // Takes an opened stream into the handles; returns its handle.
  HWAVEIN keep(std::shared_ptr<Capture> stream) {
    std::lock_guard<std::mutex> lock(handlesMutex_);
    captures_.push_back(stream);
    return reinterpret_cast<HWAVEIN>(stream.get());
  }
  HWAVEOUT keep(std::shared_ptr<Playback> stream) {
    std::lock_guard<std::mutex> lock(handlesMutex_);
    playbacks_.push_back(stream);
    return reinterpret_cast<HWAVEOUT>(stream.get());
  }

  std::shared_ptr<Capture> findIn(HWAVEIN hwi) { return find(captures_, hwi); }
  std::shared_ptr<Playback> findOut(HWAVEOUT hwo) { return find(playbacks_, hwo); }

  // The open streams now (each may be closed by the time the caller looks at it).
  std::vector<std::shared_ptr<Capture>> openCaptures() {
    std::lock_guard<std::mutex> lock(handlesMutex_);
    return captures_;
  }
  std::vector<std::shared_ptr<Playback>> openPlaybacks() {
    std::lock_guard<std::mutex> lock(handlesMutex_);
    return playbacks_;
  }

  // Resets and closes every open stream. A derived service whose streams call back into it (a hook)
  // calls this in its own destructor, before its members go.
  void closeAllStreams() {
    std::vector<std::shared_ptr<Capture>> captures;
    std::vector<std::shared_ptr<Playback>> playbacks;
    {
      std::lock_guard<std::mutex> lock(handlesMutex_);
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

  // Guards the two lists only; held for a look-up, never across a call into a stream.
  std::mutex handlesMutex_;

private:
  // call(stream) on the stream a handle names; MMSYSERR_INVALHANDLE for a handle of none.
  template <class Call>
  MMRESULT withIn(HWAVEIN hwi, Call call) {
    auto s = findIn(hwi);
    return s ? call(*s) : MMSYSERR_INVALHANDLE;
  }
  template <class Call>
  MMRESULT withOut(HWAVEOUT hwo, Call call) {
    auto s = findOut(hwo);
    return s ? call(*s) : MMSYSERR_INVALHANDLE;
  }

  template <class Stream, class Handle>
  std::shared_ptr<Stream> find(const std::vector<std::shared_ptr<Stream>>& list, Handle handle) {
    std::lock_guard<std::mutex> lock(handlesMutex_);
    for (auto& s : list)
      if (reinterpret_cast<Handle>(s.get()) == handle) return s;
    return nullptr;
  }

  template <class Stream>
  MMRESULT closeStream(std::vector<std::shared_ptr<Stream>>& list, std::shared_ptr<Stream> stream) {
    if (!stream) return MMSYSERR_INVALHANDLE;
    const MMRESULT r = stream->close();
    if (r != MMSYSERR_NOERROR) return r;
    std::lock_guard<std::mutex> lock(handlesMutex_);
    list.erase(std::remove(list.begin(), list.end(), stream), list.end());
    return r;
  }

  std::vector<std::shared_ptr<Capture>> captures_;
  std::vector<std::shared_ptr<Playback>> playbacks_;
};
