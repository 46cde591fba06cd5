/*
 * Keeps a tree of owned components, plus two-way links between components that want to hear of
 * each other's destruction. Loading and designing states spread from owner to owned, and insert
 * and remove notices travel down the tree. Destruction first tells the linked components, then
 * deletes the owned ones, then leaves the owner's list.
 */
#include "unaComponent.h"

#include <algorithm>

namespace {
void eraseValue(std::vector<unaComponent*>& list, unaComponent* value) {
  list.erase(std::remove(list.begin(), list.end(), value), list.end());
}
}  // namespace

unaComponent::unaComponent(unaComponent* owner) : owner_(owner) {
  if (owner_ != nullptr) {
    loading_ = owner_->loading_;
    designing_ = owner_->designing_;
    owner_->insertComponent(this);
  }
}

unaComponent::~unaComponent() {
  destroyBegin();
  destroyComponents();
  if (owner_ != nullptr) owner_->removeComponent(this);
}

void unaComponent::destroyBegin() {
  // A derived destructor can call this early, while its own members are alive; the flag then turns
  // the later call from ~unaComponent() into nothing, so the notices go out once.
  if (destroying_) return;
  destroying_ = true;
  BeforeDestruction();
  // Everyone who asked is told while this object is still whole.
  auto notifies = freeNotifies_;
  for (unaComponent* other : notifies) {
    eraseValue(other->freeNotifies_, this);
    other->Notification(this, unaOperation::opRemove);
  }
  freeNotifies_.clear();
}

unaComponent* unaComponent::getComponent(size_t index) const {
  return index < components_.size() ? components_[index] : nullptr;
}

void unaComponent::setDesigning(bool value) {
  designing_ = value;
  for (unaComponent* c : components_) c->setDesigning(value);
}

void unaComponent::beginLoading() {
  loading_ = true;
  for (unaComponent* c : components_) c->beginLoading();
}

void unaComponent::endLoading() {
  // Owned components finish first, so Loaded() here runs after theirs.
  auto owned = components_;
  for (unaComponent* c : owned)
    if (c->loading_) c->endLoading();
  if (loading_) Loaded();
}

void unaComponent::Loaded() { loading_ = false; }

void unaComponent::Notification(unaComponent* component, unaOperation operation) {
  if (operation == unaOperation::opRemove && component != nullptr) eraseValue(freeNotifies_, component);
  auto owned = components_;
  for (unaComponent* c : owned)
    if (c != component) c->Notification(component, operation);
}

void unaComponent::freeNotification(unaComponent* other) {
  if (other == nullptr || other == this) return;
  if (std::find(freeNotifies_.begin(), freeNotifies_.end(), other) == freeNotifies_.end())
    freeNotifies_.push_back(other);
  // The link is kept on both sides, without duplicates, so whichever of the two dies first can
  // tell the other.
  if (std::find(other->freeNotifies_.begin(), other->freeNotifies_.end(), this) == other->freeNotifies_.end())
    other->freeNotifies_.push_back(this);
}

void unaComponent::removeFreeNotification(unaComponent* other) {
  if (other == nullptr) return;
  eraseValue(freeNotifies_, other);
  eraseValue(other->freeNotifies_, this);
}

void unaComponent::insertComponent(unaComponent* component) {
  components_.push_back(component);
  Notification(component, unaOperation::opInsert);
}

void unaComponent::removeComponent(unaComponent* component) {
  auto it = std::find(components_.begin(), components_.end(), component);
  if (it == components_.end()) return;
  components_.erase(it);
  component->owner_ = nullptr;
  // On destruction, a sibling linked through freeNotification() has already been told by
  // destroyBegin(), so opRemove handlers must bear a repeat.
  Notification(component, unaOperation::opRemove);
}

// The loop ends only because each destructor reaches removeComponent() through owner_, which
// shortens the list.
void unaComponent::destroyComponents() {
  // First created, first destroyed; each one takes itself off the list (and tells its siblings).
  while (!components_.empty()) delete components_.front();  // owned: created through createOwned
}
