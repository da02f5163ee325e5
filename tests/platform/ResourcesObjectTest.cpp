// Built-in resources as engine objects: prefabs and texts by name, one object per name, the
// asynchronous load finishing at the next frame, unloading, and names that climb out.
#include <gtest/gtest.h>

#include "platform/AssetBundle.h"
#include "platform/Resources.h"
#include "platform/bundle/Payloads.h"
#include "support/EngineFixture.h"

namespace {

class ResourcesObjectTest : public testsupport::EngineTest {};

TEST_F(ResourcesObjectTest, LoadsOncePerNameAtOnceOrNextFrame) {
  // The three sets of bytes differ on purpose: Boom is an encoded prefab of one root, Broken has
  // the prefab extension but bytes that do not decode, and outside.txt lies next to the resources
  // folder, where only a name that climbs could reach it.
  testsupport::TempDir package;
  package.Write("resources/fx/Boom.prefab", platform::bundle::EncodePrefab({{"Boom", -1, {}, false, true}}));
  package.Write("resources/fx/Broken.prefab", "not a prefab");
  package.Write("resources/texts/hello.txt", "hi");
  package.Write("outside.txt", "x");
  MakeEngine(package.path());

  platform::Asset* boom = platform::Resources::Load("fx/Boom");
  ASSERT_NE(boom, nullptr);
  EXPECT_EQ(boom->type(), platform::AssetType::Prefab);
  EXPECT_EQ(boom->name(), "Boom");
  EXPECT_EQ(platform::Resources::Load("fx/Boom"), boom);
  auto* hello = dynamic_cast<platform::TextAsset*>(platform::Resources::Load("texts/hello"));
  ASSERT_NE(hello, nullptr);
  EXPECT_EQ(hello->text(), "hi");
  EXPECT_EQ(platform::Resources::Load("none"), nullptr);
  EXPECT_EQ(platform::Resources::Load("../outside"), nullptr);
  EXPECT_EQ(platform::Resources::Load("fx/Broken"), nullptr);
  // Three loads above returned null, yet there is exactly one error.
  EXPECT_EQ(log_->Count(platform::LogLevel::Error), 1);

  // The text is already loaded here, and the request still finishes only at the next frame, with
  // the same object.
  auto request = platform::Resources::LoadAsync("texts/hello");
  EXPECT_FALSE(request->isDone());
  Frames(1);
  ASSERT_TRUE(request->isDone());
  EXPECT_EQ(request->asset(), hello);

  // The reference is taken before the unload because boom must not be used afterwards. The new
  // object is not compared with it, as it may get the same address.
  platform::Ref<platform::Asset> ref(boom);
  platform::UnloadAsset(boom);
  EXPECT_TRUE(ref.dead());
  EXPECT_NE(platform::Resources::Load("fx/Boom"), nullptr);  // loaded anew
}

}  // namespace
