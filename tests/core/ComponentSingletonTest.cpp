/*
 * Drives a per-type component singleton against a live engine: creation under a given parent,
 * reuse of a component that already exists, and what a destroyed instance reads as. One probe type
 * goes through CreateInstance, which takes the survive flag, the parent and the object name.
 * Instance() reports only what CreateInstance has made or found before. Each test runs a frame
 * after destroying an object before it checks that the object is gone.
 */
#include "core/ComponentSingleton.h"

#include <gtest/gtest.h>

#include "support/EngineFixture.h"

namespace AppEntry {
namespace {

class ProbeMgr : public ComponentSingleton<ProbeMgr> {
  ENGINE_COMPONENT("AppEntry.Tests.ProbeMgr")
};

using ComponentSingletonTest = testsupport::EngineTest;

TEST_F(ComponentSingletonTest, CreatesNamedByTypeUnderRootAndFindsItAgain) {
  EXPECT_FALSE(ProbeMgr::Instance());
  platform::GameObject* root = engine().CreateGameObject("Root");

  ProbeMgr* made = ProbeMgr::CreateInstance(false, root, "");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->gameObject().name(), "AppEntry.Tests.ProbeMgr");
  EXPECT_EQ(made->gameObject().parent(), root);
  EXPECT_FALSE(engine().IsSurviving(&made->gameObject()));
  EXPECT_EQ(ProbeMgr::Instance().get(), made);

  size_t objects = engine().ObjectCount();
  // A repeated call with another name must neither build an object nor rename the first, so both
  // count and name are compared.
  EXPECT_EQ(ProbeMgr::CreateInstance(false, root, "Other"), made);
  EXPECT_EQ(engine().ObjectCount(), objects);
  EXPECT_EQ(made->gameObject().name(), "AppEntry.Tests.ProbeMgr");
}

TEST_F(ComponentSingletonTest, SurviveMarkAppliesToFoundComponentsToo) {
  platform::GameObject* go = engine().CreateGameObject("Existing");
  ProbeMgr* existing = go->AddComponent<ProbeMgr>();
  EXPECT_FALSE(ProbeMgr::Instance());  // never searched before CreateInstance

  EXPECT_EQ(ProbeMgr::CreateInstance(true, nullptr, "ResMgr"), existing);
  EXPECT_EQ(go->name(), "Existing");
  EXPECT_TRUE(engine().IsSurviving(go));
}

TEST_F(ComponentSingletonTest, DeadRootMeansTopLevelAndDestroyedInstanceReadsAbsent) {
  platform::GameObject* root = engine().CreateGameObject("Root");
  // The reference outlives its object; once dead it must count as no parent.
  platform::Ref<platform::GameObject> rootRef(root);
  engine().Destroy(root);
  Frames(1);
  ProbeMgr* made = ProbeMgr::CreateInstance(false, rootRef, "Named");
  EXPECT_EQ(made->gameObject().parent(), nullptr);
  EXPECT_EQ(made->gameObject().name(), "Named");

  engine().Destroy(&made->gameObject());
  Frames(1);
  EXPECT_FALSE(ProbeMgr::Instance());
  EXPECT_TRUE(ProbeMgr::Instance().dead());
}

TEST_F(ComponentSingletonTest, DestroyInstanceDestroysTheObjectAndForgets) {
  ProbeMgr* made = ProbeMgr::CreateInstance(false, nullptr, "");
  platform::Ref<platform::GameObject> go(&made->gameObject());
  made->DestroyInstance();
  // Reads absent at once, before any frame has run.
  EXPECT_FALSE(ProbeMgr::Instance());
  Frames(1);
  EXPECT_FALSE(go);
}

}  // namespace
}  // namespace AppEntry
