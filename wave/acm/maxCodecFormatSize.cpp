/*
 * Asks the service for its largest format record size and turns a failed query into 0.
 */
#include "maxCodecFormatSize.h"

uint32_t maxCodecFormatSize(HACMOBJ object) { return maxCodecFormatSize(object, defaultAcmService()); }

uint32_t maxCodecFormatSize(HACMOBJ object, unaAcmService& service) {
  uint32_t size = 0;
  if (service.acmMetrics(object, ACM_METRIC_MAX_SIZE_FORMAT, &size) != MMSYSERR_NOERROR) return 0;
  return size;
}
