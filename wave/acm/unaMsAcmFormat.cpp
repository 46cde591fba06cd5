#include "unaMsAcmFormat.h"
#include "acmWaveFormatBytes.h"

#include <algorithm>
#include <cstring>

unaMsAcmObject::unaMsAcmObject() = default;

unaMsAcmObject::~unaMsAcmObject() { releaseData(); }

void unaMsAcmObject::releaseData() {
  waveFormat_.reset();
  formatDetails_.pwfx = nullptr;
  formatDetails_.cbwfx = 0;
}

void unaMsAcmObject::assign(unaMsAcmFormatTag* tag, const ACMFORMATDETAILSA& details) {
  releaseData();
  tag_ = tag;
  driver_ = tag ? tag->getDriver() : nullptr;
  formatDetails_ = details;
  const uint32_t size = std::max(acmWaveFormatHeadSize, details.cbwfx);
  waveFormat_ = std::make_unique<uint8_t[]>(size);  // zero-filled
  // Only the bytes the driver reported are read: a PCM record of 16 bytes is not read past its end.
  if (details.pwfx != nullptr) std::memcpy(waveFormat_.get(), details.pwfx, details.cbwfx);
  acmWaveFormatBytes::setCbSize(waveFormat_.get(), uint16_t(size - acmWaveFormatHeadSize));
  formatDetails_.pwfx = waveFormat_.get();
  formatDetails_.cbwfx = size;
}
