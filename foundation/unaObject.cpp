/*
 * Anchors the root's virtual destructor in one translation unit.
 */
#include "unaObject.h"

unaObject::~unaObject() = default;
