/*
 * Ownership is set once, at construction, through the base's ownsItems.
 */
#include "unaObjectList.h"

unaObjectList::unaObjectList(bool owns) : unaList(true) { ownsItems = owns; }

unaObjectList::~unaObjectList() = default;
