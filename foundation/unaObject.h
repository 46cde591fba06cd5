// Root of the foundation classes and of the engine's classes.
#pragma once

// Adds no state; gives every class one root and a virtual destructor, so that owning lists can
// destroy any of them through a unaObject pointer.
class unaObject {
public:
  unaObject() = default;
  virtual ~unaObject();
};
