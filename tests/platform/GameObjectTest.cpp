/*
 * Builds a three-level chain, Root/Mid/Leaf, before each test and checks lookup by path,
 * reparenting, refusal of cycles and the active state. Tests move or switch one object and read
 * the effect through the others. An engine lookup starts at the root objects and an object's own
 * lookup starts at its children; both give null when a step of the path has no match.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/EngineFixture.h"

namespace platformtest {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

class GameObjectTest : public testsupport::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    root_ = engine().CreateGameObject("Root");
    mid_ = engine().CreateGameObject("Mid", root_);
    leaf_ = engine().CreateGameObject("Leaf", mid_);
  }
  platform::GameObject* root_ = nullptr;
  platform::GameObject* mid_ = nullptr;
  platform::GameObject* leaf_ = nullptr;
};

TEST_F(GameObjectTest, PathsAndFindFollowTheTree) {
  EXPECT_EQ(leaf_->Path(), "Root/Mid/Leaf");
  EXPECT_EQ(root_->Find("Mid/Leaf"), leaf_);
  EXPECT_EQ(root_->Find("Mid"), mid_);
  EXPECT_EQ(engine().Find("Root/Mid/Leaf"), leaf_);
  EXPECT_EQ(engine().Find("Root"), root_);

  // Mid is no root, Root/Leaf skips a level, and More lies below the last object. A trailing slash
  // leaves an empty last name, which matches nothing.
  for (const char* missing : {"Mid", "Root/Leaf", "Root/Mid/Leaf/More", "Root/", "", "Nope"}) {
    SCOPED_TRACE(missing);
    EXPECT_EQ(engine().Find(missing), nullptr);
  }
  EXPECT_EQ(root_->Find(""), nullptr);
}

TEST_F(GameObjectTest, FindLooksAtEveryRootOfThatName) {
  // The Root from SetUp has no child named Only, so a search that stopped at the first match would
  // return null here.
  platform::GameObject* second = engine().CreateGameObject("Root");
  platform::GameObject* only = engine().CreateGameObject("Only", second);
  EXPECT_EQ(engine().Find("Root/Only"), only);
}

TEST_F(GameObjectTest, SetParentMovesTheSubtree) {
  platform::GameObject* other = engine().CreateGameObject("Other");
  mid_->SetParent(other);
  EXPECT_EQ(mid_->parent(), other);
  EXPECT_TRUE(root_->children().empty());
  EXPECT_THAT(other->children(), ElementsAre(mid_));
  EXPECT_EQ(leaf_->Path(), "Other/Mid/Leaf");

  // A null parent turns the object into a root, so RootObjects must now list it beside the other
  // two.
  mid_->SetParent(nullptr);
  EXPECT_EQ(mid_->parent(), nullptr);
  EXPECT_TRUE(other->children().empty());
  EXPECT_THAT(engine().RootObjects(), UnorderedElementsAre(root_, other, mid_));
}

TEST_F(GameObjectTest, SetParentRefusesACycle) {
  // Tries the grandchild, the child and the object itself as the new parent; each would close a
  // loop, so Root must stay a root.
  for (platform::GameObject* below : {leaf_, mid_, root_}) {
    SCOPED_TRACE(below->name());
    log_->Clear();
    root_->SetParent(below);
    EXPECT_EQ(root_->parent(), nullptr);
    EXPECT_EQ(log_->Count(platform::LogLevel::Error), 1);
  }
  EXPECT_EQ(leaf_->Path(), "Root/Mid/Leaf");
  EXPECT_THAT(mid_->children(), ElementsAre(leaf_));
}

TEST_F(GameObjectTest, ActiveInHierarchyNeedsEveryAncestorActive) {
  mid_->SetActive(false);
  EXPECT_TRUE(leaf_->activeSelf());
  EXPECT_FALSE(leaf_->activeInHierarchy());
  leaf_->SetParent(root_);
  EXPECT_TRUE(leaf_->activeInHierarchy());
  leaf_->SetParent(mid_);  // back under the inactive one
  EXPECT_FALSE(leaf_->activeInHierarchy());
  // Mid is on again but Root is off, so neither Mid nor Leaf counts as active until Root returns.
  root_->SetActive(false);
  mid_->SetActive(true);
  EXPECT_FALSE(leaf_->activeInHierarchy()) << "the root is still off";
  EXPECT_FALSE(mid_->activeInHierarchy());
  root_->SetActive(true);
  EXPECT_TRUE(mid_->activeInHierarchy());
  EXPECT_TRUE(leaf_->activeInHierarchy());
}

}  // namespace
}  // namespace platformtest
