// The texts tonvell-loop prints: the status line and the summary at the end.
#pragma once

#include <string>

#include "loopSession.h"

namespace tonvell {

// "level -23.5 dBFS  delay 85 ms  dropouts 0  catch-ups 0"; silence shows as "level  -inf dBFS".
std::string statusLine(const LoopStats& stats);

// "ran 12.0 s; passed 11.9 s of sound; dropouts 0; catch-ups 0; last delay 85 ms"
std::string summaryLine(double seconds, const LoopStats& stats);

}  // namespace tonvell
