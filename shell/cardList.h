// The sound card list as the mixer routine hands it over.
#pragma once

#include <string>
#include <vector>

namespace tonvell {

// The sound card list as one name per line ("\r\n", "\n" or "\r" ends a line; the last line needs
// no break). Empty lines stay, so line i stays card i.
std::vector<std::string> splitCardList(const std::string& text);

}  // namespace tonvell
