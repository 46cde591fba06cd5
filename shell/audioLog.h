// The log of the audio devices: open, close, failure and recovery with the backend's error text.
// Off by default; QT_LOGGING_RULES="tonvell.audio=true" switches it on (see README).
#pragma once

#include <QLoggingCategory>

namespace tonvell {

Q_DECLARE_LOGGING_CATEGORY(lcAudio)

}  // namespace tonvell
