/*
 * Loads prefab templates from JSON resources and builds object trees from them. Package writes the
 * text as resource T and starts an engine on that folder; Load then checks the form of the
 * template, and Instantiate makes a new tree on each call. A malformed template is refused at
 * Load, whereas an unknown component type is only logged when a copy is made.
 */
#include "platform/Prefab.h"

#include <gtest/gtest.h>

#include "platform/GameObject.h"
#include "platform/Renderer.h"
#include "platform/SpriteMask.h"
#include "support/EngineFixture.h"

namespace platform {
namespace {

class PrefabTest : public testsupport::EngineTest {
 protected:
  // A package of its own holding one resource "T" with this text.
  void Package(const std::string& text) {
    pkg_ = std::make_unique<testsupport::TempDir>();
    pkg_->Write("resources/T.json", text);
    MakeEngine(pkg_->path());
  }
  // Kept as a member because the engine's resources are still read from this folder after Package
  // has returned.
  std::unique_ptr<testsupport::TempDir> pkg_;
};

TEST_F(PrefabTest, InstantiatesTheTreeWithItsComponents) {
  // A parent is an index into the same list: Mask hangs under entry 0, Root, and Off under entry
  // 1, Mask.
  Package(R"({"objects": [{"name": "Root", "components": ["Engine.Renderer"]},
                          {"name": "Mask", "parent": 0, "components": ["Engine.SpriteMask", "No.Such"]},
                          {"name": "Off", "parent": 1, "active": false}]})");
  auto prefab = Prefabs::Load("T");
  ASSERT_TRUE(prefab);
  GameObject* a = Prefabs::Instantiate(*prefab);
  GameObject* b = Prefabs::Instantiate(*prefab);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a, b);
  EXPECT_TRUE(a->GetComponent<Renderer>());
  ASSERT_TRUE(a->Find("Mask"));
  EXPECT_TRUE(a->Find("Mask")->GetComponent<SpriteMask>());
  EXPECT_FALSE(a->Find("Mask/Off")->activeSelf());
  EXPECT_EQ(log_->Count(LogLevel::Error), 2);  // the unknown type, once per copy
}

TEST_F(PrefabTest, NotATemplateIsRefused) {
  // A parent must be the number of an earlier entry: the first object can have none, 1 in the
  // second entry names the entry itself, and "0" is text.
  const char* bad[] = {
      "not json",
      R"({"objects": []})",
      R"({"objects": [{"components": []}]})",
      R"({"objects": [{"name": "R", "parent": 0}]})",
      R"({"objects": [{"name": "R"}, {"name": "C", "parent": 1}]})",
      R"({"objects": [{"name": "R"}, {"name": "C", "parent": "0"}]})",
      R"({"objects": [{"name": "R", "components": "Engine.Renderer"}]})",
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    Package(text);
    // Taken after Package, so errors already in the log do not count against Load.
    const int before = log_->Count(LogLevel::Error);
    EXPECT_FALSE(Prefabs::Load("T"));
    EXPECT_EQ(log_->Count(LogLevel::Error), before + 1);
  }
  EXPECT_FALSE(Prefabs::Load("Absent"));
}

}  // namespace
}  // namespace platform
