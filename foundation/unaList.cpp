/*
 * Implements a growable array of references guarded by a recursive gate, so that operations can
 * call one another while holding it. Single-item changes go through the virtual setCapacity,
 * setItem, releaseItem and notifyRemove, which lets subclasses keep further arrays in step or
 * release items their own way; the bulk copies write the storage directly. count_ marks the used
 * slots and capacity_ the slots offered for use, which can be fewer than the storage holds.
 */
#include "unaList.h"

#include <cstring>

#include "unaHeapBlocks.h"

namespace {

// 0 gives 0, 1 and 256 give 256, and 257 gives 512.
uint32_t roundedCapacity(uint32_t needed) {
  return static_cast<uint32_t>((static_cast<uint64_t>(needed) + unaList::capacityStep - 1) / unaList::capacityStep *
                               unaList::capacityStep);
}

}  // namespace

unaList::unaList(bool kind) : itemsAreObjects(kind), ownsItems(kind) {}

unaList::~unaList() {
  destroyItems();
  // Closing under the gate waits, for a bounded time, until a current holder has finished; the
  // list is closed even if that wait fails.
  if (lock(defaultLockTimeout)) {
    closed_.store(true, std::memory_order_release);
    unlock();
  }
  closed_.store(true, std::memory_order_release);
  if (items_ != nullptr) resizeBlock(items_, 0);
}

void unaList::destroyItems() {
  destroying_ = true;
  clear(unalrm_ifOwned);
}

bool unaList::lock(uint32_t timeout) {
  if (isClosed()) return false;
  if (noLocking) return true;
  // INFINITE stands for the list's own limit, so a default lock gives up after lockTimeout
  // milliseconds unless lockTimeout is itself INFINITE.
  return gate_.enter(timeout == INFINITE ? lockTimeout : timeout);
}

void unaList::unlock() {
  if (!noLocking) gate_.leave();
}

bool unaList::lockNonEmpty(unaList* list, uint32_t timeout) {
  if (list == nullptr || !list->lock(timeout)) return false;
  if (list->count() > 0) return true;
  list->unlock();
  return false;
}

void unaList::setCapacity(uint32_t neededCount) {
  if (!lock()) return;
  const uint32_t old = capacity();
  const uint32_t c = roundedCapacity(neededCount);
  if (destroying_ || c != old) {
    // Emptying a small list keeps its storage for reuse.
    if (c > 0 || destroying_ || old > keepStorageUpTo) {
      resizeBlock(items_, static_cast<size_t>(c) * sizeof(unaListItem));
    }
    // This follows the resize because items_ may have moved. Reused storage can hold old
    // references, so slots above the old capacity are zeroed.
    if (c > old) std::memset(items_ + old, 0, static_cast<size_t>(c - old) * sizeof(unaListItem));
    // An emptied list reports capacity 0 even when its storage is kept, so the next growth passes
    // through here again and clears the slots.
    capacity_.store(c, std::memory_order_relaxed);
  }
  unlock();
}

uint32_t unaList::askRelease(int32_t index, uint32_t mode) {
  if (onItemRelease) onItemRelease(index, mode);
  return mode;
}

void unaList::releaseItem(int32_t index, uint32_t mode) {
  mode = askRelease(index, mode);
  if (!itemsAreObjects) return;  // a plain list leaves the reference in its slot
  unaListItem item = items_[index];
  // The slot is emptied before the delete, so that a destructor that looks at the list does not
  // find the dying object.
  items_[index] = nullptr;
  if (freesIn(mode) && item != nullptr) {
    try {
      delete static_cast<unaObject*>(item);
    } catch (...) {
    }
  }
}

void unaList::notifyRemove(int32_t index) {
  if (onItemRemove) onItemRemove(index);
}

int32_t unaList::add(unaListItem item) {
  if (!lock()) return -1;
  const uint32_t i = count();
  setCapacity(i + 1);
  // setItem releases whatever the slot holds, so it must be null first. The count is raised before
  // that call because setItem ignores an index out of range. onItemRelease is called for this
  // empty slot too.
  items_[i] = nullptr;
  setCount(i + 1);
  setItem(static_cast<int32_t>(i), item, unalrm_ifOwned);
  hasItems_.setState(true);
  unlock();
  return static_cast<int32_t>(i);
}

int32_t unaList::insert(int32_t index, unaListItem item) {
  if (!lock()) return -2;
  const uint32_t n = count();
  if (index < 0 || static_cast<uint32_t>(index) > n) {
    unlock();
    return -1;
  }
  setCapacity(n + 1);
  if (static_cast<uint32_t>(index) < n) {
    std::memmove(items_ + index + 1, items_ + index, static_cast<size_t>(n - index) * sizeof(unaListItem));
  }
  // After a shift this slot still holds the item that now also sits at index + 1; without the
  // null, setItem would release that item.
  items_[index] = nullptr;
  setCount(n + 1);
  setItem(index, item, unalrm_ifOwned);
  hasItems_.setState(true);
  unlock();
  return index;
}

void unaList::setItem(int32_t index, unaListItem item, uint32_t mode) {
  if (!lock()) return;
  if (inRange(index)) {
    releaseItem(index, mode);
    items_[index] = item;
  }
  unlock();
}

void unaList::reverse() {
  if (count() < 2 || !lock()) return;
  // Read again under the gate, since the first check was made without it.
  const uint32_t n = count();
  for (uint32_t i = 0; i < n / 2; ++i) std::swap(items_[i], items_[n - 1 - i]);
  unlock();
}

int32_t unaList::addFromArray(const unaListItem* items, int64_t byteSize, uint32_t mode, int32_t index) {
  if (items == nullptr || byteSize == 0) return 0;
  uint64_t n;
  if (byteSize < 0) {
    // The array begins with its item count.
    n = reinterpret_cast<uintptr_t>(items[0]);
    ++items;
  } else {
    // With 8-byte references, 24 bytes are 3 items; a partial item at the end is dropped.
    n = static_cast<uint64_t>(byteSize) / sizeof(unaListItem);
  }
  if (n == 0 || n > UINT32_MAX / 2 || !lock()) return 0;
  const uint32_t old = count();
  // Clamped to 0..old, so that overwrite and insert leave no gap after the existing items.
  const uint32_t at = index < 0 ? 0 : (static_cast<uint32_t>(index) < old ? static_cast<uint32_t>(index) : old);
  const auto added = static_cast<uint32_t>(n);
  uint32_t newCount = old;
  switch (mode) {
    case unalam_append:
    case unalam_insert:
      newCount = old + added;
      break;
    case unalam_overwrite:
      // Overwriting 4 items from index 3 of a 5-item list gives 7; a single item there leaves 5.
      newCount = at + added > old ? at + added : old;
      break;
    case unalam_replaceAll:
      newCount = added;
      break;
    default:
      unlock();
      return 0;
  }
  setCapacity(newCount);
  const size_t bytes = static_cast<size_t>(added) * sizeof(unaListItem);
  // References are copied raw: replaced items are not released and no callback runs.
  switch (mode) {
    case unalam_append:
      std::memcpy(items_ + old, items, bytes);
      break;
    case unalam_replaceAll:
      std::memcpy(items_, items, bytes);
      break;
    case unalam_overwrite:
      std::memcpy(items_ + at, items, bytes);
      break;
    case unalam_insert:
      // The tail moves up first, as the copy would otherwise overwrite it.
      std::memmove(items_ + at + added, items_ + at, static_cast<size_t>(old - at) * sizeof(unaListItem));
      std::memcpy(items_ + at, items, bytes);
      break;
  }
  setCount(newCount);
  if (newCount > 0) hasItems_.setState(true);
  unlock();
  return 0;
}

int32_t unaList::indexOf(unaListItem item) {
  if (!lock()) return -1;
  int32_t found = -1;
  const uint32_t n = count();
  for (uint32_t i = 0; i < n; ++i) {
    if (items_[i] == item) {
      found = static_cast<int32_t>(i);
      break;
    }
  }
  unlock();
  return found;
}

bool unaList::removeByIndex(int32_t index, uint32_t mode) {
  if (!lock()) return false;
  if (!inRange(index)) {
    unlock();
    return false;
  }
  // The notification comes first, while the item is still in its slot and counted. Closing the gap
  // must precede setCapacity, which may cut the tail: going from 257 items to 256 shrinks 512
  // slots to 256.
  notifyRemove(index);
  releaseItem(index, mode);
  const uint32_t n = count();
  if (static_cast<uint32_t>(index) < n - 1) {
    std::memmove(items_ + index, items_ + index + 1, static_cast<size_t>(n - 1 - index) * sizeof(unaListItem));
  }
  items_[n - 1] = nullptr;
  setCount(n - 1);
  setCapacity(n - 1);
  if (n - 1 == 0) hasItems_.setState(false);
  unlock();
  return true;
}

bool unaList::removeItem(unaListItem item, uint32_t mode) {
  if (!lock()) return false;
  // The gate is held over both calls, so that the index found here still fits when the removal
  // uses it.
  const int32_t i = indexOf(item);
  const bool removed = i >= 0 && removeByIndex(i, mode);
  unlock();
  return removed;
}

void unaList::clear(uint32_t mode) {
  if (!lock()) return;
  // Capacity is left alone until the loop ends, so the choice to keep the storage sees the full
  // size: 300 items (512 slots) keep it, 5000 items (5120 slots) give it up.
  while (count() > 0) {
    const auto last = static_cast<int32_t>(count() - 1);
    notifyRemove(last);
    releaseItem(last, mode);
    setCount(static_cast<uint32_t>(last));
  }
  setCapacity(0);
  hasItems_.setState(false);
  unlock();
}

// Holds both gates during the copy, the other list's first. Both lists then refer to the same
// items, so at most one of them may own them.
uint32_t unaList::copyFrom(unaList* other) {
  if (other == nullptr || !other->lock()) return 0;
  const uint32_t n = other->count();
  if (lock()) {
    setCapacity(n);
    if (n > 0) std::memcpy(items_, other->items_, static_cast<size_t>(n) * sizeof(unaListItem));
    setCount(n);
    if (n > 0) hasItems_.setState(true);
    unlock();
  }
  other->unlock();
  return n;
}
