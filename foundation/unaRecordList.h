// A list of heap records (from allocBlock / allocCopy) that it frees on release.
#pragma once

#include "unaList.h"

class unaRecordList : public unaList {
public:
  explicit unaRecordList(bool owns = true);
  ~unaRecordList() override;

  // After the base release, a freeing mode returns the record to the heap (freeBlock).
  void releaseItem(int32_t index, uint32_t mode) override;
};
