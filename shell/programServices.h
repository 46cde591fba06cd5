// The real components, mixer routines and desktop the program runs on.
#pragma once

#include "micFormPorts.h"

namespace tonvell {

MicFormServices programServices();

}  // namespace tonvell
