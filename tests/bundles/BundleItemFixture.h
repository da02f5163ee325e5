#pragma once
// Shared set-up of the bundle item and load queue tests: a fresh engine with the bundle
// manager's component (which runs the items' tasks), bundle files written with the project's
// own writer into the local store or the package, and items made over them.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "bundles/ResItem.h"
#include "bundles/ResMgr.h"
#include "hotupdate/BundleUtility.h"
#include "platform/Engine.h"
#include "support/BundleFixtures.h"
#include "support/EngineFixture.h"

namespace DezezOvuridIrived::testing_support {

// 32 lower-case hex digits, distinct per n.
inline std::string Md5(unsigned n) {
  char text[33];
  std::snprintf(text, sizeof text, "%032x", n);
  return text;
}

class BundleItemTest : public testsupport::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    mgr_ = ResMgr::CreateInstance(true, nullptr, "ResMgr");
  }

  // An entry of the local store (whether or not its file exists).
  std::shared_ptr<ResItem::ResItemData> LocalData(const std::string& name) {
    auto data = std::make_shared<ResItem::ResItemData>();
    data->Location = AssetBundleLocation::Local;
    data->ResName = name;
    data->ResHash = Md5(++files_);
    data->ResSize = 1;
    data->ResFullPath = BundleUtility::LocalAssetBundlePath() + "/" + data->ResHash;
    return data;
  }
  // An entry inside the package, addressed as the engine's package path + "!assets/Patches/".
  std::shared_ptr<ResItem::ResItemData> PackageData(const std::string& name) {
    auto data = LocalData(name);
    data->Location = AssetBundleLocation::Streaming;
    data->ResFullPath = platform::App().packagePath() + "!assets/Patches/" + data->ResHash;
    return data;
  }
  static std::string FileOf(const ResItem::ResItemData& data) {
    return platform::AssetBundle::ResolvePath(data.ResFullPath);
  }
  // A local item whose file holds the builder's bundle.
  std::shared_ptr<ResItem> LocalItem(const testsupport::BundleBuilder& bundle) {
    auto data = LocalData(bundle.content().name);
    bundle.WriteTo(FileOf(*data));
    return std::make_shared<ResItem>(data);
  }
  std::shared_ptr<ResItem> LoadedItem(const testsupport::BundleBuilder& bundle) {
    auto item = LocalItem(bundle);
    item->LoadSync(nullptr);
    EXPECT_NE(item->Bundle(), nullptr);
    return item;
  }
  // The package folder is the test's own, so that bundles can be written into it.
  void UseOwnPackage() {
    package_ = std::make_unique<testsupport::TempDir>();
    MakeEngine(package_->path());
    mgr_ = ResMgr::CreateInstance(true, nullptr, "ResMgr");
  }
  // Runs frames of exactly 0.25 s until the game clock reads `t` (a multiple of 0.25).
  void ClockTo(double t) {
    while (engine().time().time < t)
      Frames(1, 0.25);
  }

  ResMgr* mgr_ = nullptr;
  std::unique_ptr<testsupport::TempDir> package_;
  unsigned files_ = 0;
};

}  // namespace DezezOvuridIrived::testing_support
