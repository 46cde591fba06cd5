// A signal processor of the DSP library: one processing path per channel, each with a float output
// block that the next processor of a chain (or the chain's user) reads.
#pragma once

#include <cstdint>
#include <vector>

// Kinds of processors a chain can create (the numbers are the library's own processor kinds).
enum unaDspProcessorKind : int32_t {
  unadspk_levelDetector = 2,       // rectified, short-release envelope of each channel
  unadspk_noiseLevelDetector = 5,  // slowly rising noise floor of each channel
};

// Parameter ids of setParamFloat.
enum unaDspParam : uint32_t {
  unadspp_samplingRate = 1,  // Hz; follows the chain's format, may be set again
  unadspp_releaseMs = 2,     // level detector: envelope release time
  unadspp_riseMs = 3,        // noise level detector: time constant of the floor's rise
  unadspp_marginRatio = 4,   // noise level detector: reported level = floor x ratio
  unadspp_floorLevel = 5,    // noise level detector: least reported level (full scale = 1.0)
};

// A per-channel output block: samples[0 .. length) hold the output of the last processed block.
// Its address stays the same from the first processed block until the format changes.
struct unaDspOutput {
  std::vector<float> samples;
  uint32_t length = 0;
};

class unaDspProcessor {
public:
  explicit unaDspProcessor(int32_t kind) : kind_(kind) {}
  virtual ~unaDspProcessor() = default;
  unaDspProcessor(const unaDspProcessor&) = delete;
  unaDspProcessor& operator=(const unaDspProcessor&) = delete;

  int32_t kind() const { return kind_; }

  // Prepares one path per channel; drops the previous outputs and state.
  virtual void setFormat(uint32_t samplesPerSec, uint32_t channels);

  // Sets a float parameter; false for an id the processor does not know.
  virtual bool setParamFloat(uint32_t id, float value);

  // Runs channel `channel` over frames input samples (full scale 1.0) into its output block.
  void process(uint32_t channel, const float* input, uint32_t frames);

  // The output block of a channel; none for a channel beyond the format.
  const unaDspOutput* output(uint32_t channel) const;

  // The processor's current value for a channel (the noise level detector's noise level);
  // false when the processor has none.
  virtual bool getFloatValue(uint32_t channel, float& value) const { return false; }

  uint32_t channels() const { return uint32_t(outputs_.size()); }
  float samplingRate() const { return samplingRate_; }

protected:
  // Computes frames output samples of one channel.
  virtual void run(uint32_t channel, const float* input, uint32_t frames, float* output) = 0;

  float samplingRate_ = 0;

private:
  const int32_t kind_;
  std::vector<unaDspOutput> outputs_;
};
