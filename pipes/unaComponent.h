// The component base the pipe components stand on: an owner that destroys what it owns, a loading
// state in which stored settings are only recorded until Loaded, a design flag, and removal
// notices for components that refer to each other.
//
// Destruction runs in two steps: BeforeDestruction (virtual, while the whole object still exists),
// then the destructors. Every instantiable class calls destroyBegin() first thing in its destructor,
// so that the most derived class starts the protocol; further calls do nothing.
#pragma once

#include "unaObject.h"

#include <cstddef>
#include <cstdint>
#include <vector>

enum class unaOperation { opInsert, opRemove };

class unaComponent : public unaObject {
public:
  explicit unaComponent(unaComponent* owner = nullptr);
  virtual ~unaComponent();
  unaComponent(const unaComponent&) = delete;
  unaComponent& operator=(const unaComponent&) = delete;

  // Creates a component the owner will destroy; the pointer stays valid until then.
  template <class T, class... Args>
  static T* createOwned(unaComponent& owner, Args&&... args) {
    return new T(&owner, static_cast<Args&&>(args)...);  // registered with and destroyed by the owner
  }

  unaComponent* getOwner() const { return owner_; }
  size_t getComponentCount() const { return components_.size(); }
  unaComponent* getComponent(size_t index) const;

  bool isLoading() const { return loading_; }
  bool isDesigning() const { return designing_; }
  bool isDestroying() const { return destroying_; }
  void setDesigning(bool value);

  // Loading of stored settings: begin marks this component and everything it owns as loading;
  // end calls Loaded on every owned component (in creation order) and then on this one.
  void beginLoading();
  void endLoading();

  // Asks other to tell this component when it goes away (and the other way round).
  void freeNotification(unaComponent* other);
  void removeFreeNotification(unaComponent* other);

protected:
  // Ends the loading state; overrides apply what was recorded while loading.
  virtual void Loaded();
  // A component this one knows about is inserted or removed; passed on to owned components.
  virtual void Notification(unaComponent* component, unaOperation operation);
  virtual void BeforeDestruction() {}
  void destroyBegin();

private:
  void insertComponent(unaComponent* component);
  void removeComponent(unaComponent* component);
  void destroyComponents();

  unaComponent* owner_;
  std::vector<unaComponent*> components_;    // owned, destroyed by this component
  std::vector<unaComponent*> freeNotifies_;  // told when this component is destroyed
  bool loading_ = false;
  bool designing_ = false;
  bool destroying_ = false;
};
