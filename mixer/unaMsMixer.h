// The mixer control: the mixer tree over the mixer service, and the program's two mixer routines.
#pragma once

#include "unaMixerRoutines.h"
#include "unaMsMixerControl.h"
#include "unaMsMixerDevice.h"
#include "unaMsMixerLine.h"
#include "unaMsMixerObject.h"
#include "unaMsMixerService.h"
#include "unaMsMixerSystem.h"
