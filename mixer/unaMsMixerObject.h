// Base of the objects of the mixer tree (devices, lines, controls).
#pragma once

#include <memory>

#include "unaObject.h"
#include "unaObjectList.h"
#include "unaTypes.h"

class unaMsMixerObject : public unaObject {
public:
  // True exactly when the mixer service answered MMSYSERR_NOERROR.
  static bool checkResult(MMRESULT result) { return result == MMSYSERR_NOERROR; }
};

// Hands a new object to an owning list; it is destroyed here when the list refuses it.
template <class T>
void unaMsMixerAdopt(unaObjectList& list, std::unique_ptr<T> object) {
  if (list.add(static_cast<unaObject*>(object.get())) >= 0) object.release();
}
