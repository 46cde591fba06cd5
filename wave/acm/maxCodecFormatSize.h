// The codec manager's largest format record size, in bytes; 0 when the manager cannot tell.
#pragma once

#include "unaAcmService.h"

// object: a driver identifier or handle, or 0 for the largest over all drivers.
uint32_t maxCodecFormatSize(HACMOBJ object = 0);
uint32_t maxCodecFormatSize(HACMOBJ object, unaAcmService& service);
