// What the main window needs of the world around it, each behind a small interface: the two pipe
// components, the two mixer routines and the desktop (programs, links, error messages). The program
// fills them with the real components; tests fill them with simulated ones.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "recoveryTimer.h"
#include "unaTypes.h"

class QWidget;

namespace tonvell {

// The members of a capture or playback component that the window uses.
class PipeComponentPort {
public:
  // Raised on the component's device thread for every buffer; `data` is valid only during the call.
  using DataHandler = std::function<void(PipeComponentPort& sender, const void* data, uint32_t len)>;

  virtual ~PipeComponentPort() = default;

  virtual bool active() const = 0;
  virtual void setActive(bool value) = 0;  // blocks until the device is open or closed, or failed
  virtual int32_t deviceId() const = 0;
  virtual void setDeviceId(int32_t id) = 0;
  virtual void set_pcm_samplesPerSec(uint32_t rate) = 0;
  virtual void setCalcVolume(bool value) = 0;
  virtual void setAutoActivate(bool value) = 0;
  virtual void setOnDataAvailable(DataHandler handler) = 0;
  // Copies the bytes; returns the count accepted (0 when closed, full, or given nothing).
  virtual int32_t write(const void* data, uint32_t len) = 0;

  // Result of the last open: 0 when it succeeded, else the backend's result code.
  virtual MMRESULT lastOpenResult() const = 0;
  // The failure of a device that was open: 0 while it works (and after a new open); the backend's
  // result code once the stream, the device or the sound server is gone.
  virtual MMRESULT failure() const = 0;
  // The backend's words for failure() (empty while the device works).
  virtual std::string failureText() const = 0;
  // The backend's words for any result code of this component.
  virtual std::string errorText(MMRESULT code) const = 0;
  // Called once, on the device's thread, when an open device fails; the handler only takes note.
  using FailureHandler = std::function<void(PipeComponentPort& sender, MMRESULT code)>;
  virtual void setOnFailed(FailureHandler handler) = 0;
  // Sound chunks per second (25 gives 40 ms chunks, 100 gives 10 ms); used from the next open on.
  virtual void setChunksPerSecond(uint32_t chunks) = 0;
  // The chunk is the sound server's own period where the service tells one (the lowest latency);
  // used from the next open on.
  virtual void setChunkFollowsServerPeriod(bool follows) {}
  // The open device's chunk in microseconds; 0 when not known.
  virtual uint32_t chunkUs() const { return 0; }
  // The rate the chosen device works at by itself (the service's word); 0 when it cannot tell.
  virtual uint32_t deviceSampleRate() const { return 0; }

  // Capture: the louder channel's level (RMS, 16-bit scale), 0 while nothing is measured.
  virtual uint32_t level() const { return 0; }
  // The gaps heard since the device was last opened (capture: sound the service lost; playback: the
  // queue or the service ran dry), each once; 0 where nothing is counted.
  virtual uint64_t dropoutCount() const { return 0; }
  // Playback: the monitor volume, 0..100 (the stream's own volume; the system volume stays).
  virtual void setVolumePercent(uint32_t percent) {}
};

// The two mixer routines: the sound card list and the recording input selection.
class MixerRoutinesPort {
public:
  virtual ~MixerRoutinesPort() = default;
  virtual std::string GetSoundCardList() = 0;
  virtual bool SetMixerSource(int32_t mixerIndex, int32_t componentType, unaBool32 forPlayback, uint32_t value) = 0;
};

// Desktop services the commands use.
class DesktopPort {
public:
  virtual ~DesktopPort() = default;
  virtual bool isInstalled(const QString& program) = 0;
  virtual bool startDetached(const QString& program, const QStringList& arguments) = 0;
  virtual bool openUrl(const QUrl& url) = 0;
  virtual void showError(QWidget* parent, const QString& message) = 0;
};

// Everything the main window is built from.
struct MicFormServices {
  std::function<std::unique_ptr<PipeComponentPort>()> createWaveIn;
  std::function<std::unique_ptr<PipeComponentPort>()> createWaveOut;
  std::shared_ptr<MixerRoutinesPort> mixer;
  std::shared_ptr<DesktopPort> desktop;
  std::string settingsPath;
  // Whether the desktop has a notification area; empty asks Qt.
  std::function<bool()> trayAvailable;
  // Hooks the window to the wave service's notice that the sound server or a device is back: the
  // window hands over a function to call (from any thread) and, as it goes, an empty one. Empty
  // when the service gives no such notice; the window then retries on its own clock only.
  std::function<void(std::function<void()> notice)> watchWaveService;
  // The waits between attempts to reopen a failed device; empty gives single-shot Qt timers.
  std::function<std::unique_ptr<RecoveryTimer>()> createRecoveryTimer;
  // The waits themselves (tests make them short).
  RecoveryBackoff recoveryBackoff;
};

// Source line types of the recording input selection.
inline constexpr int32_t kSourceLine = 4098;        // MIXERLINE_COMPONENTTYPE_SRC_LINE
inline constexpr int32_t kSourceMicrophone = 4099;  // MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE

}  // namespace tonvell
