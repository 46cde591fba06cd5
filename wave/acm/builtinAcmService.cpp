/*
 * Fills the driver table in the constructor; the inherited table code answers later calls from it.
 * Two helpers build tag declarations, each with a record size and a format list, and every driver
 * is assembled from them and handed to declareDriver.
 */
#include "builtinAcmService.h"

namespace {

const std::vector<uint32_t> standardRates = {8000, 11025, 22050, 44100, 48000};

// Stopping at 16 bytes leaves out cbSize, which would start at offset 16.
acmTagDeclaration pcmTag(std::vector<uint16_t> bits) {
  // A PCM record has no cbSize field: 16 bytes.
  return {WAVE_FORMAT_PCM, "PCM", 16, acmPcmFormats(standardRates, bits, {1, 2})};
}

acmTagDeclaration g711Tag(uint16_t tag, const char* name) {
  // One byte per sample and channel; the record carries cbSize (0): 18 bytes.
  return {tag, name, acmWaveFormatHeadSize, acmPcmFormats(standardRates, {8}, {1, 2})};
}

}  // namespace

builtinAcmService::builtinAcmService() {
  acmDriverDeclaration pcm;
  pcm.mid = MM_MICROSOFT;
  pcm.pid = MM_MSFT_ACM_PCM;
  pcm.support = ACMDRIVERDETAILS_SUPPORTF_CONVERTER;
  pcm.driverVersion = 0x01000000;
  pcm.shortName = u"PCM";
  pcm.longName = u"Tonvell PCM converter";
  pcm.features = u"Converts between PCM sample rates, sizes and channel counts.";
  pcm.libraryName = pcmLibraryName();
  pcm.tags = {pcmTag({8, 16})};
  declareDriver(pcm);

  acmDriverDeclaration g711;
  g711.mid = MM_MICROSOFT;
  g711.pid = MM_MSFT_ACM_G711;
  g711.support = ACMDRIVERDETAILS_SUPPORTF_CODEC;
  g711.driverVersion = 0x01000000;
  g711.shortName = u"G.711";
  g711.longName = u"Tonvell G.711 A-law and mu-law codec";
  g711.features = u"Compresses and decompresses G.711 A-law and mu-law.";
  g711.libraryName = g711LibraryName();
  // PCM is listed here too, at 16 bits, so the PCM tag does not tell the two drivers apart; their
  // product ids do.
  g711.tags = {pcmTag({16}), g711Tag(WAVE_FORMAT_ALAW, "A-Law"), g711Tag(WAVE_FORMAT_MULAW, "u-Law")};
  declareDriver(g711);
}
