// The codec manager classes: root, drivers, format tags and formats, and the service they call.
#pragma once

#include "maxCodecFormatSize.h"
#include "unaAcmService.h"
#include "unaMsAcm.h"
#include "unaMsAcmDriver.h"
#include "unaMsAcmFormat.h"
