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

  // ---- statistics (any thread; every open starts them afresh) ----
  // Refill attempts that found nothing queued and too little input.
  uint64_t underrunCount() const { return underruns_.load(); }
  // Catch-ups: times a backlog above the target was cut, and the bytes dropped.
  uint64_t catchUpCount() const { return catchUps_.load(); }
  uint64_t catchUpBytes() const { return catchUpBytes_.load(); }
  // Stretches: times a few ms were repeated because the delay fell below the target, and the bytes.
  uint64_t stretchCount() const { return stretches_.load(); }
  uint64_t stretchBytes() const { return stretchBytes_.load(); }
  // The current delay from capture to loudspeaker, in ms: the input waiting in the stream, the queued
  // buffers and the service's own delay (bytes handed to the service minus its position). 0 closed.
  uint32_t delayMs();

  // ---- monitor volume ----
  // 0..100 (larger is taken as 100). Set through the service's stream volume where it has one, else
  // the samples are scaled on their way to the service; 100 leaves them unchanged, bit for bit.
  // Applies at once, and to every later open.
  void setVolumePercent(uint32_t percent);
  uint32_t volumePercent() const { return volumePercent_.load(); }
  // Whether the service itself applies the volume (known once the device is open).
  bool serviceVolume() const { return serviceVolume_.load(); }

  const WAVEOUTCAPSW& caps() const { return caps_; }

  // A buffer has been queued (its block and the bytes taken from the input stream) / has come back
  // played (its block and length). Called in the worker thread.
  unaDeviceDataEvent onFeedChunk;
  unaDeviceDataEvent onFeedDone;

private:
  HWAVEOUT handle() const { return reinterpret_cast<HWAVEOUT>(handleValue()); }
  // Hands the volume to the service; false when it has no stream volume.
  bool applyServiceVolume(uint32_t percent);

  WAVEOUTCAPSW caps_{};
  std::atomic<uint64_t> underruns_{0};
  std::atomic<uint64_t> catchUps_{0}, catchUpBytes_{0}, stretches_{0}, stretchBytes_{0};
  // Bytes handed to the service since open (the position counts against it), and the format facts
  // that turn bytes into frames and ms.
  std::atomic<uint64_t> serviceBytes_{0};
  std::atomic<uint32_t> blockAlign_{0}, bytesPerSecond_{0};
  std::atomic<uint32_t> volumePercent_{100};
  std::atomic<bool> serviceVolume_{false};
};
