// The pipe components: component base, pipe base, wave pipe, and the capture and playback
// components the program places on its window.
#pragma once

#include "TunavclWaveInDevice.h"
#include "TunavclWaveOutDevice.h"
#include "unaComponent.h"
#include "unaDataProxyThread.h"
#include "unavclInOutPipe.h"
#include "unavclInOutWavePipe.h"
#include "unavclPipeEvents.h"
#include "unavclSharedAcm.h"
