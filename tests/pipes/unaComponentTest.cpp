/*
 * Checks who owns, destroys and notifies whom among components. A probe component writes its
 * loading and destruction steps to one journal and keeps the pointers it was told were removed,
 * and the tests compare both with what the tree should have done. The journal is shared by the
 * whole program, so the fixture empties it before each test.
 */
#include "unaComponent.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<std::string> journal;

class probe : public unaComponent {
public:
  probe(unaComponent* owner, std::string name) : unaComponent(owner), name(std::move(name)) {}
  ~probe() override {
    // Called first, while the object is still a probe: a virtual call made later from the base
    // destructor would no longer reach the BeforeDestruction override. This gives the order
    // "before a", "destroy a".
    destroyBegin();
    journal.push_back("destroy " + name);
  }
  std::vector<unaComponent*> removed;
  bool loadedSeen = false;
  std::string name;

protected:
  void Loaded() override {
    unaComponent::Loaded();
    loadedSeen = true;
    journal.push_back("loaded " + name);
  }
  void Notification(unaComponent* c, unaOperation op) override {
    unaComponent::Notification(c, op);
    // The pointer is kept for comparison by address and is not followed, because the component
    // behind it is going away.
    if (op == unaOperation::opRemove) removed.push_back(c);
  }
  void BeforeDestruction() override { journal.push_back("before " + name); }
};

class ComponentTest : public ::testing::Test {
protected:
  void SetUp() override { journal.clear(); }
};

TEST_F(ComponentTest, OwnerDestroysOwnedInCreationOrder) {
  {
    unaComponent form;
    probe* a = unaComponent::createOwned<probe>(form, "a");
    unaComponent::createOwned<probe>(form, "b");
    EXPECT_EQ(form.getComponentCount(), 2u);
    EXPECT_EQ(form.getComponent(0), a);
    EXPECT_EQ(a->getOwner(), &form);
  }
  EXPECT_EQ(journal, (std::vector<std::string>{"before a", "destroy a", "before b", "destroy b"}));
}

TEST_F(ComponentTest, DestroyedComponentLeavesItsOwnerAndSiblingsAreTold) {
  unaComponent form;
  probe* a = unaComponent::createOwned<probe>(form, "a");
  probe* b = unaComponent::createOwned<probe>(form, "b");
  delete a;  // the owner no longer holds it
  EXPECT_EQ(form.getComponentCount(), 1u);
  EXPECT_EQ(form.getComponent(0), b);
  ASSERT_EQ(b->removed.size(), 1u);
  EXPECT_EQ(b->removed[0], a);
}

TEST_F(ComponentTest, LoadingRecordsUntilLoaded) {
  unaComponent form;
  form.beginLoading();
  // Created after beginLoading, so it takes over the loading state of its owner.
  probe* a = unaComponent::createOwned<probe>(form, "a");
  probe* b = unaComponent::createOwned<probe>(form, "b");
  EXPECT_TRUE(a->isLoading());
  EXPECT_FALSE(a->loadedSeen);
  form.endLoading();
  EXPECT_FALSE(a->isLoading());
  EXPECT_FALSE(form.isLoading());
  EXPECT_TRUE(b->loadedSeen);
  EXPECT_EQ(journal, (std::vector<std::string>{"loaded a", "loaded b"}));
}

TEST_F(ComponentTest, DesignFlagReachesOwned) {
  unaComponent form;
  form.setDesigning(true);
  probe* a = unaComponent::createOwned<probe>(form, "a");
  EXPECT_TRUE(a->isDesigning());
  form.setDesigning(false);
  EXPECT_FALSE(a->isDesigning());
}

TEST_F(ComponentTest, FreeNotificationTellsUnownedPeers) {
  auto watcher = std::make_unique<probe>(nullptr, "watcher");
  {
    probe watched(nullptr, "watched");
    // Neither probe has an owner, so the notice cannot arrive through a common one; this
    // registration is the link under test.
    watcher->freeNotification(&watched);
  }
  ASSERT_EQ(watcher->removed.size(), 1u);
  // The peer is forgotten: destroying the watcher later touches nothing that is gone.
  watcher.reset();
}

}  // namespace
