// What a codec driver reports under its format tags: the tags themselves and each format of a tag.
#pragma once

#include "unaAcmService.h"

#include <memory>

class unaMsAcmDriver;

class unaMsAcmObjectTag {
public:
  explicit unaMsAcmObjectTag(unaMsAcmDriver* driver) : driver_(driver) {}
  virtual ~unaMsAcmObjectTag() = default;
  unaMsAcmDriver* getDriver() const { return driver_; }

private:
  unaMsAcmDriver* driver_;
};

class unaMsAcmFormatTag : public unaMsAcmObjectTag {
public:
  unaMsAcmFormatTag(unaMsAcmDriver* driver, const ACMFORMATTAGDETAILSA& details)
      : unaMsAcmObjectTag(driver), tagDetails_(details) {}
  const ACMFORMATTAGDETAILSA& getDetails() const { return tagDetails_; }
  uint32_t getFormatTag() const { return tagDetails_.dwFormatTag; }

private:
  ACMFORMATTAGDETAILSA tagDetails_;
};

// An enumerated object with its own copy of the wave format record it describes.
class unaMsAcmObject {
public:
  static constexpr uint32_t kindFormat = 2;

  unaMsAcmObject();
  virtual ~unaMsAcmObject();
  unaMsAcmObject(const unaMsAcmObject&) = delete;
  unaMsAcmObject& operator=(const unaMsAcmObject&) = delete;

  virtual void releaseData();

  unaMsAcmDriver* getDriver() const { return driver_; }
  uint32_t getKind() const { return kind_; }
  const ACMFORMATDETAILSA& getFormatDetails() const { return formatDetails_; }
  unaMsAcmFormatTag* getTag() const { return tag_; }
  // The owned wave format copy (formatDetails.pwfx), formatDetails.cbwfx bytes; none after releaseData.
  const uint8_t* getWaveFormat() const { return formatDetails_.pwfx; }

protected:
  void assign(unaMsAcmFormatTag* tag, const ACMFORMATDETAILSA& details);
  uint32_t kind_ = 0;

private:
  unaMsAcmDriver* driver_ = nullptr;
  ACMFORMATDETAILSA formatDetails_{};
  std::unique_ptr<uint8_t[]> waveFormat_;
  unaMsAcmFormatTag* tag_ = nullptr;
};

class unaMsAcmFormat : public unaMsAcmObject {
public:
  unaMsAcmFormat() { kind_ = kindFormat; }
  unaMsAcmFormat(unaMsAcmFormatTag* tag, const ACMFORMATDETAILSA& details) : unaMsAcmFormat() { assign(tag, details); }
};
