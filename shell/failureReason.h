// Why a device failed, in the user's language. The engine and the backends speak English (their texts
// go to the audio log as they are); the window shows them through this table of the texts they are
// known to give, so that the Chinese interface stays Chinese and the English one reads the same.
#pragma once

#include <QString>

#include <string>

#include "unaTypes.h"

namespace tonvell {

// The reason of a failure with result `code` whose engine text is `engineText`: the reason in that
// text (see plainDeviceError) in the user's language when it is a known one, else the code's meaning
// in the user's language followed by the reason as the engine gave it. Empty for an empty text.
QString failureReason(MMRESULT code, const std::string& engineText);

// The system's reason for a failed file or device call (an errno value) in the user's language.
QString systemErrorReason(int errorNumber);

}  // namespace tonvell
