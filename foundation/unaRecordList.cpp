/*
 * Frees released records; the destructor calls destroyItems itself, while virtual calls still
 * reach this class's releaseItem.
 */
#include "unaRecordList.h"

#include "unaHeapBlocks.h"

unaRecordList::unaRecordList(bool owns) : unaList(false) { ownsItems = owns; }

unaRecordList::~unaRecordList() { destroyItems(); }

void unaRecordList::releaseItem(int32_t index, uint32_t mode) {
  mode = askRelease(index, mode);
  if (freesIn(mode)) {
    freeBlock(items_[index]);
    items_[index] = nullptr;
  }
}
