#include "audioLog.h"

namespace tonvell {

// Every message of the category is info or debug, so with Qt's default rules nothing is printed.
Q_LOGGING_CATEGORY(lcAudio, "tonvell.audio", QtWarningMsg)

}  // namespace tonvell
