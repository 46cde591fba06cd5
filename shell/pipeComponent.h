// A capture or playback component of the pipe subsystem behind the window's component interface.
#pragma once

#include <algorithm>
#include <memory>

#include "micFormPorts.h"
#include "unaVCIDE.h"
#include "unaWaveErrorText.h"

namespace tonvell {

// Adapts a pipe class to PipeComponentPort, so the window can drive capture and playback through
// one interface. Most calls go straight to the owned pipe, and its callbacks come back with this
// port as the sender. Where capture and playback pipes differ, the members Pipe offers decide at
// compile time which branch is built, so one template serves both.
template <class Pipe>
class PipeComponent final : public PipeComponentPort {
public:
  // `service` is the wave service the component's devices use; nullptr takes the process default.
  explicit PipeComponent(unaWaveService* service = nullptr)
      : service_(service != nullptr ? *service : defaultWaveService()),
        pipe_(std::make_unique<Pipe>(nullptr, &service_)) {}
  // The component closes its device as it is destroyed.
  ~PipeComponent() override = default;

  bool active() const override { return pipe_->active(); }
  void setActive(bool value) override { pipe_->setActive(value); }
  int32_t deviceId() const override { return pipe_->deviceId(); }
  void setDeviceId(int32_t id) override { pipe_->setDeviceId(id); }
  void set_pcm_samplesPerSec(uint32_t rate) override { pipe_->setPcm_samplesPerSec(rate); }
  void setCalcVolume(bool value) override { pipe_->setCalcVolume(value); }
  void setAutoActivate(bool value) override { pipe_->setAutoActivate(value); }
  void setOnDataAvailable(DataHandler handler) override {
    // The lambda holds this, so the port must stay alive as long as the pipe can deliver data.
    pipe_->onDataAvailable = [this, handler = std::move(handler)](unavclInOutPipe*, void* data, uint32_t len) {
      handler(*this, data, len);
    };
  }
  int32_t write(const void* data, uint32_t len) override { return pipe_->write(data, len, nullptr); }

  MMRESULT lastOpenResult() const override { return pipe_->lastOpenResult(); }
  MMRESULT failure() const override { return pipe_->deviceFailure(); }
  std::string failureText() const override { return pipe_->deviceFailureText(); }
  std::string errorText(MMRESULT code) const override {
    char text[MAXERRORLENGTH] = {};
    // The service's text is used only when the call succeeds and the text is not empty; otherwise
    // the code gets deviceErrorMessage()'s wording. Returning copies the local buffer into the
    // string.
    if (service_.waveInGetErrorTextA(code, text, sizeof text) == MMSYSERR_NOERROR && text[0] != 0) return text;
    return deviceErrorMessage(code);
  }
  void setOnFailed(FailureHandler handler) override {
    // An empty handler clears the callback. Wrapped in the lambda below it would look set, and
    // calling it would throw std::bad_function_call.
    if (!handler) {
      pipe_->onDeviceFailed.set(nullptr);
      return;
    }
    pipe_->onDeviceFailed.set(
        [this, handler = std::move(handler)](unavclInOutWavePipe*, MMRESULT code) { handler(*this, code); });
  }
  void setChunksPerSecond(uint32_t chunks) override { pipe_->setChunksPerSecond(chunks); }
  void setChunkFollowsServerPeriod(bool follows) override { pipe_->setChunkFollowsServerPeriod(follows); }
  uint32_t chunkUs() const override { return pipe_->chunkUs(); }
  uint32_t deviceSampleRate() const override {
    // A pipe that has waveInDevice() counts as capture; any other is asked about as a playback
    // device.
    if constexpr (requires { pipe_->waveInDevice(); })
      return service_.waveInGetDeviceRate(pipe_->deviceId());
    else
      return service_.waveOutGetDeviceRate(pipe_->deviceId());
  }
  uint32_t level() const override {
    unaWaveDevice* device = pipe_->device();
    // Without a device the level is 0; otherwise channel levels of 300 and 1200 give 1200.
    return device == nullptr ? 0 : std::max(device->getVolume(0), device->getVolume(1));
  }
  uint64_t dropoutCount() const override {
    // The pipe's own counter comes first, then the capture device's overflow count, read only
    // while there is a device.
    if constexpr (requires { pipe_->dropoutCount(); }) {
      return pipe_->dropoutCount();
    } else if constexpr (requires { pipe_->waveInDevice(); }) {
      const auto* device = pipe_->waveInDevice();
      return device == nullptr ? 0 : device->overflowCount();
    } else {
      return 0;
    }
  }
  void setVolumePercent(uint32_t percent) override {
    // For a pipe without setVolumePercent() the body is empty and the call has no effect.
    if constexpr (requires { pipe_->setVolumePercent(percent); }) pipe_->setVolumePercent(percent);
  }

  Pipe& pipe() { return *pipe_; }

private:
  // Not owned, so it must outlive this object. It stays declared before pipe_ because members are
  // initialised in that order and the pipe is built with its address.
  unaWaveService& service_;
  std::unique_ptr<Pipe> pipe_;
};

}  // namespace tonvell
