/*
 * Cuts the text at each line break in one pass, keeping empty lines.
 */
#include "cardList.h"

namespace tonvell {

std::vector<std::string> splitCardList(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t brk = text.find_first_of("\r\n", pos);
    if (brk == std::string::npos) {
      lines.push_back(text.substr(pos));
      break;
    }
    lines.push_back(text.substr(pos, brk - pos));
    // "\r\n" is skipped as one break; otherwise "A\r\nB" would gain an empty line and shift B's
    // index.
    pos = brk + ((text[brk] == '\r' && brk + 1 < text.size() && text[brk + 1] == '\n') ? 2 : 1);
  }
  return lines;
}

}  // namespace tonvell
