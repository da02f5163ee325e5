#pragma once
// Shared set-up of the bundle manager and resource facade tests: bundles built in code, written
// as the local store (files named by their MD5, the version list and the platform bundle
// "Android" with the manifest), and a manager initialised over them.
//
//   Bundle("ui/main").Prefab("Main", {{"Main", -1, {}}}).DependsOn("dep/a");
//   Bundle("dep/a").Text("notes", "a");
//   Init();                                   // the store, the manager, InitMgr
//   mgr_->Read<platform::Prefab>(LifeRef(), "ui/main", "", Record<platform::Prefab>(), false);
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "bundles/ResItem.h"
#include "bundles/ResMgr.h"
#include "core/DllFuncCaller.h"
#include "platform/AssetBundle.h"
#include "platform/Engine.h"
#include "support/BundleFixtures.h"
#include "support/EngineFixture.h"

namespace DezezOvuridIrived::testing_support {

class BundleManagerTest : public testsupport::EngineTest {
 protected:
  // A bundle of the store that Init writes; `location` 1 makes it downloadable (Dynamic).
  testsupport::BundleBuilder& Bundle(const std::string& name, int32_t location = 0) {
    builders_.emplace_back(name);
    locations_.push_back(location);
    return builders_.back();
  }
  void WriteStore() {
    std::vector<platform::bundle::StoreBundle> bundles;
    for (size_t i = 0; i < builders_.size(); ++i)
      bundles.push_back({builders_[i].content(), locations_[i], 0});
    store_ = testsupport::WriteLocalStore(platform::App().persistentDataPath(), "1.0.0.1", bundles);
  }
  // Writes the store, makes the manager and runs InitMgr (which needs no frame) to its end.
  void Init() {
    WriteStore();
    mgr_ = ResMgr::CreateInstance(true, nullptr, ResMgr::NAME);
    mgr_->StartTask(mgr_->InitMgr());
    ASSERT_TRUE(mgr_->HasManifest());
  }

  std::shared_ptr<ResItem> Item(const std::string& name) const {
    auto it = mgr_->ResItems().find(name);
    return it == mgr_->ResItems().end() ? nullptr : it->second;
  }
  // The engine has a bundle of that name open.
  static bool IsOpen(const std::string& bundle) {
    for (const auto& b : platform::AssetBundle::GetAllLoadedAssetBundles())
      if (b->name() == bundle) return true;
    return false;
  }
  static int OpenCount() {
    return static_cast<int>(platform::AssetBundle::GetAllLoadedAssetBundles().size());
  }

  // A read callback that records "asset-name id", or "none id".
  template <class T>
  ResItem::ReadCallback<T> Record() {
    return [this](ResItem::ReadAsset<T>* asset, int32_t id) {
      auto* named = dynamic_cast<platform::Asset*>(asset);
      auto* object = dynamic_cast<platform::GameObject*>(asset);
      std::string what = named ? named->name() : object ? "clone:" + object->name() : "none";
      got_.push_back(what + " " + std::to_string(id));
    };
  }
  std::string Last() const { return got_.empty() ? "no call" : got_.back(); }

  // Counts unload passes: the manager calls the module's shrink hook after each one.
  void CountPasses() {
    AppEntry::DllFuncCaller::_shrinkMemoryPoolDel = [this] { ++passes_; };
  }
  // Frames of 0.25 s until the game clock reads `t`.
  void ClockTo(double t) {
    while (engine().time().time + 1e-9 < t)
      Frames(1, 0.25);
  }

  ResMgr* mgr_ = nullptr;
  testsupport::BuiltStore store_;
  std::deque<testsupport::BundleBuilder> builders_;
  std::vector<int32_t> locations_;
  std::vector<std::string> got_;
  int passes_ = 0;
};

}  // namespace DezezOvuridIrived::testing_support
