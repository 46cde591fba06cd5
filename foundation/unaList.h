// A growable, lockable array of pointer-sized item references, and its release modes.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "unaEvent.h"
#include "unaInProcessGate.h"
#include "unaObject.h"

// An item: a pointer (record, object) or a plain value cast to a pointer.
using unaListItem = void*;

// What a removal does with the item.
enum unaListReleaseMode : uint32_t {
  unalrm_keep = 0,     // never free
  unalrm_free = 1,     // always free
  unalrm_ifOwned = 2,  // free when the list owns its items (the usual mode)
};

// Modes of addFromArray.
enum unaListArrayMode : uint32_t {
  unalam_append = 0,
  unalam_overwrite = 1,
  unalam_insert = 2,
  unalam_replaceAll = 3,
};

// Operations lock the list's recursive gate with lockTimeout and return a failure value when the
// lock is not obtained (see each). get and count take no lock: callers that iterate hold lock()
// themselves. Capacity grows in steps of 256 items; emptying a list of at most 4096 slots keeps
// its storage for reuse. Destruction frees owned items and closes the list: later lock() fails.
//
// A plain unaList never frees its items: "free" means destroying the object for a unaObjectList
// and returning the record to the heap for a unaRecordList / unaStringList.
class unaList : public unaObject {
public:
  static constexpr uint32_t capacityStep = 256;
  static constexpr uint32_t keepStorageUpTo = 4096;
  static constexpr uint32_t defaultLockTimeout = 1000;

  // kind: items are objects owned by the list (true only for object lists).
  explicit unaList(bool kind = false);
  ~unaList() override;

  unaList(const unaList&) = delete;
  unaList& operator=(const unaList&) = delete;

  // false when closed; true at once with noLocking; else the gate's enter (INFINITE: lockTimeout).
  bool lock(uint32_t timeout = INFINITE);
  void unlock();

  // true and locked when the list exists, is locked and holds items; else unlocked and false.
  static bool lockNonEmpty(unaList* list, uint32_t timeout = INFINITE);

  // Resizes the storage for neededCount items (capacity rounded up to 256). Locks.
  virtual void setCapacity(uint32_t neededCount);
  // Releases the item at index as the mode says (see unaListReleaseMode).
  virtual void releaseItem(int32_t index, uint32_t mode);
  // Called before an item leaves the list.
  virtual void notifyRemove(int32_t index);
  // Index of the new item; -1 when the lock fails.
  virtual int32_t add(unaListItem item);
  // The index; -1 when index > count, -2 when the lock fails. index == count appends.
  virtual int32_t insert(int32_t index, unaListItem item);
  // Releases the old item at index (mode) and stores the new one.
  virtual void setItem(int32_t index, unaListItem item, uint32_t mode = unalrm_ifOwned);
  virtual void reverse();
  // Bulk add of byteSize / sizeof(unaListItem) items; a negative byteSize means the array begins
  // with its item count (one item-sized entry) followed by the items. Modes: unaListArrayMode.
  // Returns 0.
  virtual int32_t addFromArray(const unaListItem* items, int64_t byteSize, uint32_t mode = unalam_append,
                               int32_t index = 0);

  // The item at index; no lock, no bounds check.
  unaListItem get(int32_t index) const { return items_[index]; }
  // Index of the first equal item, or -1 (also when the lock fails).
  int32_t indexOf(unaListItem item);
  // false when the lock fails or the index is out of range.
  bool removeByIndex(int32_t index, uint32_t mode = unalrm_ifOwned);
  // true when found and removed.
  bool removeItem(unaListItem item, uint32_t mode = unalrm_ifOwned);
  // Removes every item, last first.
  void clear(uint32_t mode = unalrm_ifOwned);
  // Copies the other list's references over this list (this list's items are not released).
  // Returns the other's count; 0 when it is absent or cannot be locked.
  uint32_t copyFrom(unaList* other);

  uint32_t count() const { return count_.load(std::memory_order_acquire); }
  uint32_t capacity() const { return capacity_.load(std::memory_order_relaxed); }
  bool isClosed() const { return closed_.load(std::memory_order_acquire); }

  // Signalled when items are added, cleared when the list becomes empty.
  unaEvent& hasItemsEvent() { return hasItems_; }

  uint32_t lockTimeout = defaultLockTimeout;
  bool itemsAreObjects;
  bool ownsItems;
  bool noLocking = false;
  // May change the release mode (second argument).
  std::function<void(int32_t index, uint32_t& mode)> onItemRelease;
  std::function<void(int32_t index)> onItemRemove;

protected:
  // Calls onItemRelease when assigned and returns the (possibly changed) mode.
  uint32_t askRelease(int32_t index, uint32_t mode);
  void setCount(uint32_t n) { count_.store(n, std::memory_order_release); }
  bool inRange(int32_t index) const { return index >= 0 && static_cast<uint32_t>(index) < count(); }
  // Whether a removal in this mode frees the item.
  bool freesIn(uint32_t mode) const { return mode == unalrm_free || (mode == unalrm_ifOwned && ownsItems); }
  // Sets destroying and clears with mode 2. Subclasses that override releaseItem or notifyRemove
  // call it from their own destructor, while their overrides still exist.
  void destroyItems();

  // Storage, for subclasses that keep arrays in step with the items.
  unaListItem* items_ = nullptr;
  bool destroying_ = false;

private:
  std::atomic<uint32_t> count_{0};
  std::atomic<uint32_t> capacity_{0};
  std::atomic<bool> closed_{false};
  unaInProcessGate gate_;
  unaEvent hasItems_{false, false};
};
