// The playback device: cuts its input stream into chunks, fills buffers with them and keeps a short
// queue at the wave service: it starts once two chunks are waiting and queues at most four.
#pragma once

#include <atomic>

#include "unaWaveDevice.h"

class unaWaveOutDevice : public unaWaveDevice {
public:
  static constexpr uint32_t preFill = 2;
  static constexpr uint32_t queueCeiling = 4;

  unaWaveOutDevice(int32_t deviceId = WAVE_MAPPER, bool mapped = false, bool direct = false, uint32_t overNum = 0,
                   unaWaveService& service = defaultWaveService());
  ~unaWaveOutDevice() override;

  MMRESULT doOpen(uint32_t flags) override;
  MMRESULT doClose(uint32_t timeout) override;
  MMRESULT afterOpen() override;
  void beforeExecute() override;
  void afterExecute() override;
  MMRESULT prepareHeader(unaMsAcmDeviceHeader* header) override;
  MMRESULT unprepareHeader(unaMsAcmDeviceHeader* header) override;
  MMRESULT addHeader(unaMsAcmDeviceHeader* header) override;
  uint64_t getPosition() override;
  // "<code> (<service text>)" when the service has a text, else "<code>: <text>.".
  std::string getErrorText(MMRESULT code) override;
  // Discards queued input, leaving at most one chunk, while the worker runs.
  bool flush() override;
  bool deviceFormatIsSrc() override { return true; }
  bool onHeaderDone(unaMsAcmDeviceHeader* header, bool fromDevice) override;

  // Refill attempts that found nothing queued and too little input; reset by every open.
  uint64_t underrunCount() const { return underruns_.load(); }
  const WAVEOUTCAPSW& caps() const { return caps_; }

  // A buffer has been queued (its block and the bytes taken from the input stream) / has come back
  // played (its block and length). Called in the worker thread.
  unaDeviceDataEvent onFeedChunk;
  unaDeviceDataEvent onFeedDone;

private:
  HWAVEOUT handle() const { return reinterpret_cast<HWAVEOUT>(handleValue()); }

  WAVEOUTCAPSW caps_{};
  std::atomic<uint64_t> underruns_{0};
};
