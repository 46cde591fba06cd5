// The process-wide default wave service.
#include "unaWaveService.h"

static_assert(sizeof(WAVEFORMATEX) == 18, "the format record is packed");
