/*
 * Builds small driver declarations from ids and tag numbers, and swaps a service in as the process
 * default. addDriver goes through addFailingDriver with the failure marks off, so both produce the
 * same kind of declaration.
 */
#include "simAcmService.h"

HACMDRIVERID simAcmService::addDriver(uint16_t mid, uint16_t pid, std::vector<uint16_t> tags,
                                      std::u16string libraryName) {
  return addFailingDriver(mid, pid, std::move(tags), false, false, false, std::move(libraryName));
}

HACMDRIVERID simAcmService::addFailingDriver(uint16_t mid, uint16_t pid, std::vector<uint16_t> tags, bool failsOpen,
                                             bool failsDetails, bool failsMetrics, std::u16string libraryName) {
  acmDriverDeclaration d;
  d.mid = mid;
  d.pid = pid;
  d.support = ACMDRIVERDETAILS_SUPPORTF_CODEC;
  d.shortName = u"sim";
  d.longName = u"simulated driver";
  d.libraryName = std::move(libraryName);
  d.failsOpen = failsOpen;
  d.failsDetails = failsDetails;
  d.failsMetrics = failsMetrics;
  for (uint16_t tag : tags) {
    // Tag 6, for example, becomes "tag 6" with 18-byte records and one 8-bit format; PCM gets 16
    // bytes and 16 bits.
    uint32_t size = tag == WAVE_FORMAT_PCM ? 16 : acmWaveFormatHeadSize;
    d.tags.push_back({tag, "tag " + std::to_string(tag), size,
                      acmPcmFormats({8000}, {tag == WAVE_FORMAT_PCM ? uint16_t(16) : uint16_t(8)}, {1})});
  }
  return declareDriver(std::move(d));
}

acmServiceOverride::acmServiceOverride(unaAcmService& service) { setDefaultAcmService(&service); }
// Selects the built-in backend again, whatever service was the default before the guard.
acmServiceOverride::~acmServiceOverride() { setDefaultAcmService(nullptr); }
