#include "programServices.h"

#include "desktopServices.h"
#include "mixerRoutines.h"
#include "settingsLocation.h"

namespace tonvell {
namespace {

// Stands in for a pipe component until the components are linked in: never opens, accepts nothing.
class UnlinkedPipe : public PipeComponentPort {
public:
  bool active() const override { return false; }
  void setActive(bool) override {}
  int32_t deviceId() const override { return id_; }
  void setDeviceId(int32_t id) override { id_ = id; }
  void set_pcm_samplesPerSec(uint32_t) override {}
  void setCalcVolume(bool) override {}
  void setAutoActivate(bool) override {}
  void setOnDataAvailable(DataHandler) override {}
  int32_t write(const void*, uint32_t) override { return 0; }

private:
  int32_t id_ = -1;
};

} // namespace

MicFormServices programServices() {
  MicFormServices s;
  s.createWaveIn = [] { return std::make_unique<UnlinkedPipe>(); };
  s.createWaveOut = [] { return std::make_unique<UnlinkedPipe>(); };
  s.mixer = std::make_shared<MixerRoutines>();
  s.desktop = std::make_shared<QtDesktopServices>();
  s.settingsPath = settingsFilePath();
  return s;
}

} // namespace tonvell
