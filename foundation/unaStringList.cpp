/*
 * Stores texts as length-prefixed heap records and builds name=value lookup and line splitting on
 * top of them. Texts go in through makeRecord and come out as copies through recordText, so
 * embedded zero bytes survive. Compound operations hold the list's lock across all their steps and
 * call other locking methods inside it, so the lock must be recursive.
 */
#include "unaStringList.h"

#include <cstring>

#include "unaHeapBlocks.h"

namespace {

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether text begins with name followed by "=", letters compared without case.
bool isNameOf(const std::string& text, const std::string& name) {
  // The size test runs first so that the '=' position lies inside text. Name "ab" matches "AB=1"
  // but not "ABC=1".
  if (text.size() <= name.size() || text[name.size()] != '=') return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (lowerAscii(text[i]) != lowerAscii(name[i])) return false;
  }
  return true;
}

}  // namespace

unaStringList::unaStringList(bool owns) : unaRecordList(owns) {}

unaStringList::~unaStringList() = default;

void* unaStringList::makeRecord(const std::string& text) {
  const auto length = static_cast<uint32_t>(text.size());
  auto* record = static_cast<uint8_t*>(allocBlock(sizeof(uint32_t) + length));
  std::memcpy(record, &length, sizeof(length));
  if (length > 0) std::memcpy(record + sizeof(length), text.data(), length);
  return record;
}

std::string unaStringList::recordText(const void* record) {
  if (record == nullptr) return std::string();
  uint32_t length = 0;
  std::memcpy(&length, record, sizeof(length));
  return std::string(static_cast<const char*>(record) + sizeof(length), length);
}

int32_t unaStringList::addText(const std::string& text) {
  void* record = makeRecord(text);
  const int32_t index = add(record);
  // A refused add leaves the record without an owner.
  if (index < 0) freeBlock(record);
  return index;
}

std::string unaStringList::getText(int32_t index) {
  if (!lock()) return std::string();
  // The copy is made before unlocking, so a concurrent replacement cannot free the record while it
  // is read.
  const std::string text = inRange(index) ? recordText(get(index)) : std::string();
  unlock();
  return text;
}

void unaStringList::setTextItem(int32_t index, const std::string& text) {
  if (!lock()) return;
  // The record is allocated only for a valid index; otherwise nothing would own it.
  if (inRange(index)) setItem(index, makeRecord(text), unalrm_ifOwned);
  unlock();
}

int32_t unaStringList::indexOfName(const std::string& name) {
  if (!lockNonEmpty(this)) return -1;
  int32_t found = -1;
  const auto n = static_cast<int32_t>(count());
  for (int32_t i = 0; i < n; ++i) {
    if (isNameOf(recordText(get(i)), name)) {
      found = i;
      break;
    }
  }
  unlock();
  return found;
}

std::string unaStringList::getValue(const std::string& name) {
  if (!lock()) return std::string();
  std::string value;
  const int32_t i = indexOfName(name);
  if (i >= 0) {
    const std::string text = recordText(get(i));
    // Only the first '=' separates, so "a=b=c" gives "b=c".
    value = text.substr(text.find('=') + 1);
  }
  unlock();
  return value;
}

void unaStringList::setValue(const std::string& name, const std::string& value) {
  if (!lock()) return;
  const int32_t i = indexOfName(name);
  if (i >= 0)
    setTextItem(i, name + "=" + value);
  else
    addText(name + "=" + value);
  unlock();
}

void unaStringList::setText(const std::string& text) {
  if (!lock()) return;
  clear(unalrm_ifOwned);
  size_t start = 0;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      // Empty lines are kept: "a\n\n\nb" gives "a", "" and "b", since the first two LFs form one
      // break.
      addText(text.substr(start, i - start));
      ++i;
      // One more CR or LF directly after belongs to the same break.
      if (i < text.size() && (text[i] == '\r' || text[i] == '\n')) ++i;
      start = i;
    } else {
      ++i;
    }
  }
  // Adds a last line that has no break; a trailing break adds no empty item.
  if (start < text.size()) addText(text.substr(start));
  unlock();
}
