// Passes the wave service's notice "the sound server or a device is back" on to a function of the
// program. The service calls on a thread of its own; the function only takes note.
#pragma once

#include <functional>

#include "unaWaveService.h"

namespace tonvell {

// Returns the hook a window uses (MicFormServices::watchWaveService): given a function, the service's
// notices reach it; given an empty one, they stop, and once that returns no call of the old function
// is still running or will follow.
std::function<void(std::function<void()> notice)> waveServiceWatch(unaWaveService& service);

}  // namespace tonvell
