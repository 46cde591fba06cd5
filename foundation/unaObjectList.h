// A list of unaObject descendants that it destroys on release when it owns them.
#pragma once

#include "unaList.h"

class unaObjectList : public unaList {
public:
  explicit unaObjectList(bool owns = true);
  ~unaObjectList() override;

  // Typed forms: store objects as unaObject pointers, so that release can destroy them.
  using unaList::add;
  using unaList::indexOf;
  using unaList::insert;
  using unaList::removeItem;
  using unaList::setItem;
  int32_t add(unaObject* item) { return unaList::add(static_cast<unaListItem>(item)); }
  int32_t insert(int32_t index, unaObject* item) { return unaList::insert(index, static_cast<unaListItem>(item)); }
  void setItem(int32_t index, unaObject* item, uint32_t mode = unalrm_ifOwned) {
    unaList::setItem(index, static_cast<unaListItem>(item), mode);
  }
  int32_t indexOf(unaObject* item) { return unaList::indexOf(static_cast<unaListItem>(item)); }
  bool removeItem(unaObject* item, uint32_t mode = unalrm_ifOwned) {
    return unaList::removeItem(static_cast<unaListItem>(item), mode);
  }

  unaObject* getObject(int32_t index) const { return static_cast<unaObject*>(get(index)); }
};
