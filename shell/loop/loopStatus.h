// The texts tonvell-loop prints: the status line, the summary at the end and the card list.
#pragma once

#include <string>
#include <vector>

#include "loopSession.h"

namespace tonvell {

// "level -23.5 dBFS  delay 85 ms  dropouts 0  catch-ups 0  repeats 0"; silence shows as "level  -inf dBFS".
std::string statusLine(const LoopStats& stats);

// "ran 12.0 s; passed 11.9 s of sound; dropouts 0; catch-ups 0; repeats 0; last delay 85 ms"
std::string summaryLine(double seconds, const LoopStats& stats);

// What --list prints: the default device, then one line per card, "N: name". A card names itself
// (a USB device can say anything): its control characters are escaped as an argument's are.
std::string cardListText(const std::vector<std::string>& cards);

}  // namespace tonvell
