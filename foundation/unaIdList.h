// A list that keeps a 64-bit id beside every item, for lookup by id.
#pragma once

#include "unaList.h"

// Ids come from getId, which descendants override. Unless allowDuplicates is set, adding an item
// removes (mode 2) the first item that already has its id.
class unaIdList : public unaList {
public:
  explicit unaIdList(bool kind = false);
  ~unaIdList() override;

  void setCapacity(uint32_t neededCount) override;
  void notifyRemove(int32_t index) override;
  int32_t add(unaListItem item) override;
  int32_t insert(int32_t index, unaListItem item) override;
  void setItem(int32_t index, unaListItem item, uint32_t mode = unalrm_ifOwned) override;
  void reverse() override;
  int32_t addFromArray(const unaListItem* items, int64_t byteSize, uint32_t mode = unalam_append,
                       int32_t index = 0) override;

  // The id of an item; -1 here.
  virtual int64_t getId(unaListItem item);

  // First index at or after startIndex whose id equals id, or -1.
  int32_t indexOfId(int32_t startIndex, int64_t id);
  // That item, locking with timeout; none when not found or not locked.
  unaListItem itemById(int32_t startIndex, uint32_t timeout, int64_t id);

  bool allowDuplicates = false;

private:
  int64_t* ids_ = nullptr;
  uint32_t idCapacity_ = 0;
};
