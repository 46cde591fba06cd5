// The wave device engine: the wave service, format records and texts, level measurement, buffer
// headers, the stream device and the capture and playback devices.
#pragma once

#include "unaChannelLevel.h"
#include "unaMsAcmStreamDevice.h"
#include "unaSilenceGate.h"
#include "unaWaveDevice.h"
#include "unaWaveErrorText.h"
#include "unaWaveFormat.h"
#include "unaWaveHeader.h"
#include "unaWaveInDevice.h"
#include "unaWaveOutDevice.h"
#include "unaWaveService.h"
#include "unaMsAcmCodec.h"
