// Texts of the devices' result codes.
#pragma once

#include <cstdint>
#include <string>

#include "unaTypes.h"

// The engine's own text of a code, without the number ("device ID out of range"); "unknown error code"
// for codes it has no text for.
const char* deviceErrorMessage(MMRESULT code);

// "<code>: <text>." -- the stream device's text of a result code.
std::string deviceErrorText(MMRESULT code);
