// A list of 8-bit texts, each kept as a heap record of a 32-bit length and the bytes.
#pragma once

#include <string>

#include "unaRecordList.h"

class unaStringList : public unaRecordList {
public:
  explicit unaStringList(bool owns = true);
  ~unaStringList() override;

  int32_t addText(const std::string& text);
  // A copy of the text at index; empty when the lock fails or the index is out of range.
  std::string getText(int32_t index);
  void setTextItem(int32_t index, const std::string& text);
  // First index whose text begins with name + "=" (ASCII case-insensitive), or -1.
  int32_t indexOfName(const std::string& name);
  // Text after the first "=" of the item found by indexOfName; empty when none.
  std::string getValue(const std::string& name);
  // Replaces the item found by indexOfName with name=value, or adds it.
  void setValue(const std::string& name, const std::string& value);
  // Clears the list, then adds one item per line (CR, LF, CRLF or LFLF end a line).
  void setText(const std::string& text);

  // The record of a text (for callers that add records themselves); free with freeBlock.
  static void* makeRecord(const std::string& text);
  static std::string recordText(const void* record);
};
