/*
 * Keeps an array of ids parallel to the items of unaList, so that a lookup compares stored ids
 * instead of calling getId for each item. The overrides rely on the base class calling
 * setCapacity, setItem and notifyRemove virtually: the base add grows both arrays and then stores
 * item and id through setItem. The gate is recursive, so an override can hold it around such
 * nested calls.
 */
#include "unaIdList.h"

#include <algorithm>
#include <cstring>

#include "unaHeapBlocks.h"

unaIdList::unaIdList(bool kind) : unaList(kind) {}

// The clearing runs here because virtual calls no longer reach this class once the base destructor
// runs. With destroying_ set, setCapacity(0) has normally freed ids_ already; the check covers a
// clear that did not get the lock.
unaIdList::~unaIdList() {
  destroyItems();
  if (ids_ != nullptr) resizeBlock(ids_, 0);
}

void unaIdList::setCapacity(uint32_t neededCount) {
  if (!lock()) return;
  unaList::setCapacity(neededCount);
  // The id array follows the same rule as the items, 8 bytes an entry.
  const uint32_t c = capacity();
  if (destroying_ || c != idCapacity_) {
    if (c > 0 || destroying_ || idCapacity_ > keepStorageUpTo)
      resizeBlock(ids_, static_cast<size_t>(c) * sizeof(int64_t));
    // Storage kept from an emptied list can hold old ids, so entries above the old capacity are
    // reset.
    for (uint32_t i = idCapacity_; i < c; ++i) ids_[i] = -1;
    idCapacity_ = c;
  }
  unlock();
}

// Runs while count still includes the leaving item: removing index 1 from ids 7, 8, 9 leaves 7, 9,
// -1.
void unaIdList::notifyRemove(int32_t index) {
  const uint32_t n = count();
  if (inRange(index)) {
    std::memmove(ids_ + index, ids_ + index + 1, static_cast<size_t>(n - 1 - index) * sizeof(int64_t));
    ids_[n - 1] = -1;
  }
  unaList::notifyRemove(index);
}

int32_t unaIdList::add(unaListItem item) {
  if (!lock()) return -1;
  const int64_t id = getId(item);
  if (!allowDuplicates) {
    const int32_t same = indexOfId(0, id);
    // Re-adding the very item must not free it.
    if (same >= 0) removeByIndex(same, get(same) == item ? unalrm_keep : unalrm_ifOwned);
  }
  const int32_t index = unaList::add(item);
  unlock();
  return index;
}

int32_t unaIdList::insert(int32_t index, unaListItem item) {
  if (!lock()) return -2;
  const uint32_t n = count();
  if (index < 0 || static_cast<uint32_t>(index) > n) {
    unlock();
    return -1;
  }
  setCapacity(n + 1);
  std::memmove(ids_ + index + 1, ids_ + index, static_cast<size_t>(n - index) * sizeof(int64_t));
  // Only a placeholder: the base insert calls setItem, which writes the real id. The ids are
  // shifted here because the base class moves only the items.
  ids_[index] = -1;
  const int32_t result = unaList::insert(index, item);
  unlock();
  return result;
}

void unaIdList::setItem(int32_t index, unaListItem item, uint32_t mode) {
  if (!lock()) return;
  if (inRange(index)) ids_[index] = getId(item);
  unaList::setItem(index, item, mode);
  unlock();
}

void unaIdList::reverse() {
  if (!lock()) return;
  unaList::reverse();
  std::reverse(ids_, ids_ + count());
  unlock();
}

int32_t unaIdList::addFromArray(const unaListItem* items, int64_t byteSize, uint32_t mode, int32_t index) {
  if (!lock()) return 0;
  unaList::addFromArray(items, byteSize, mode, index);
  const uint32_t n = count();
  // The base copies references without calling setItem, and each mode touches a different range,
  // so every id is computed anew.
  for (uint32_t i = 0; i < n; ++i) ids_[i] = getId(get(static_cast<int32_t>(i)));
  unlock();
  return 0;
}

int64_t unaIdList::getId(unaListItem) { return -1; }

int32_t unaIdList::indexOfId(int32_t startIndex, int64_t id) {
  if (!lock()) return -1;
  int32_t found = -1;
  const auto n = static_cast<int32_t>(count());
  for (int32_t i = startIndex < 0 ? 0 : startIndex; i < n; ++i) {
    if (ids_[i] == id) {
      found = i;
      break;
    }
  }
  unlock();
  return found;
}

unaListItem unaIdList::itemById(int32_t startIndex, uint32_t timeout, int64_t id) {
  if (!lock(timeout)) return nullptr;
  const int32_t i = indexOfId(startIndex, id);
  unaListItem item = i >= 0 ? get(i) : nullptr;
  unlock();
  return item;
}
