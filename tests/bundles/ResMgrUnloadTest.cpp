// The bundle manager's unload pass on the virtual clock: owners, the 3-second protection, the
// two idle passes, 50 candidates per pass (highest ids first), residents, ImmediatelyUnload, and
// the lookups that call an idle item back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BundleManagerFixture.h"

namespace DezezOvuridIrived {
namespace {

using S = ResItemState;
using testing_support::BundleManagerTest;

class ResMgrUnloadTest : public BundleManagerTest {
 protected:
  // "ui/b000" ... loaded without owners, in name order.
  std::vector<std::string> IdleBundles(int n) {
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "ui/b%03d", i);
      Bundle(name).Text("t", name);
      names.push_back(name);
    }
    return names;
  }
  void ReadAll(const std::vector<std::string>& names) {
    for (const std::string& name : names)
      mgr_->ReadSync<platform::TextAsset>(LifeRef(), name, "", Record<platform::TextAsset>(), false);
  }
  int Unloaded(const std::vector<std::string>& names) const {
    return static_cast<int>(std::count_if(
        names.begin(), names.end(), [&](const std::string& n) { return Item(n)->State == S::Unloaded; }));
  }
};

TEST_F(ResMgrUnloadTest, TimelineOfOwnersProtectionAndTheTwoIdlePasses) {
  Bundle("ui/owned").Text("t", "owned");
  Bundle("ui/kept").Text("t", "kept");
  Bundle("ui/idle").Text("t", "idle");
  Bundle("start").Text("t", "start");
  Init();
  CountPasses();
  Frames(1, 0.25);  // Start: the first pass, at 0.25 s; then every 5 s: 5.25, 10.25, 15.25
  ASSERT_EQ(passes_, 1);
  platform::GameObject* keeper = engine().CreateGameObject("Keeper");
  platform::GameObject* doomed = engine().CreateGameObject("Doomed");
  mgr_->ReadSync<platform::TextAsset>(LifeRef(keeper), "ui/kept", "", Record<platform::TextAsset>(), false);
  mgr_->ReadSync<platform::TextAsset>(LifeRef(), "ui/idle", "", Record<platform::TextAsset>(), false);
  mgr_->ReadSync<platform::TextAsset>(LifeRef(), "start", "", Record<platform::TextAsset>(), false);
  ClockTo(3.0);
  mgr_->ReadSync<platform::TextAsset>(LifeRef(doomed), "ui/owned", "", Record<platform::TextAsset>(), false);
  engine().Destroy(doomed);

  auto states = [&] {
    std::string text;
    for (const char* name : {"ui/owned", "ui/kept", "ui/idle", "start"})
      text += std::string(ResItemStateName(Item(name)->State)) + " ";
    return text;
  };
  ClockTo(5.25);  // ui/owned: read 2.25 s ago, protected; ui/idle: one step
  EXPECT_EQ(passes_, 2);
  EXPECT_EQ(states(), "Loaded Loaded Unused Loaded ");
  ClockTo(10.25);  // ui/owned: its first idle pass; ui/idle: its second, unloaded
  EXPECT_EQ(passes_, 3);
  EXPECT_EQ(states(), "Unused Loaded Unloaded Loaded ");
  EXPECT_FALSE(IsOpen("ui/idle"));
  ClockTo(15.25);
  EXPECT_EQ(states(), "Unloaded Loaded Unloaded Loaded ");
  // The keeper's death releases ui/kept the same way; the resident "start" is never released.
  engine().Destroy(keeper);
  ClockTo(25.25);
  EXPECT_EQ(passes_, 6);
  EXPECT_EQ(states(), "Unloaded Unloaded Unloaded Loaded ");
  EXPECT_TRUE(IsOpen("start"));
  EXPECT_TRUE(mgr_->WillUnloadItems().empty());
}

TEST_F(ResMgrUnloadTest, APassUnloadsAtMostFiftyCandidatesHighestIdsFirst) {
  const std::vector<std::string> names = IdleBundles(120);
  Init();
  CountPasses();
  Frames(1, 0.25);
  // The items are made in name order (a file test makes them without an id) and read in the
  // reverse order, so ids run against the order in which the pass meets the items.
  for (const std::string& name : names)
    mgr_->IsBundleFileExist(name);
  ReadAll({names.rbegin(), names.rend()});
  ClockTo(5.25);  // all Unused
  EXPECT_EQ(Unloaded(names), 0);
  ClockTo(10.25);  // all WillUnload: 120 candidates, 50 unloaded
  ASSERT_EQ(Unloaded(names), 50);
  EXPECT_EQ(mgr_->WillUnloadItems().size(), 70u);
  int32_t lowestUnloaded = INT32_MAX, highestLeft = 0;
  for (const std::string& name : names) {
    const auto item = Item(name);
    if (item->State == S::Unloaded)
      lowestUnloaded = std::min(lowestUnloaded, item->ID());
    else
      highestLeft = std::max(highestLeft, item->ID());
  }
  EXPECT_GT(lowestUnloaded, highestLeft);
  ClockTo(15.25);
  EXPECT_EQ(Unloaded(names), 100);
  ClockTo(20.25);
  EXPECT_EQ(Unloaded(names), 120);
  EXPECT_EQ(OpenCount(), 0);
}

TEST_F(ResMgrUnloadTest, ImmediatelyUnloadRunsThreePassesThenWhileCandidatesRemain) {
  const std::vector<std::string> names = IdleBundles(120);
  Init();
  Frames(1, 0.25);
  CountPasses();
  mgr_->ImmediatelyUnload();  // nothing to unload: exactly three passes
  EXPECT_EQ(passes_, 3);

  ReadAll(names);
  ClockTo(3.5);  // past the protection, before the timer's next pass
  passes_ = 0;
  // Unused, then WillUnload with 50 gone, 50 more, and a fourth pass for the last 20.
  mgr_->ImmediatelyUnload();
  EXPECT_EQ(passes_, 4);
  EXPECT_EQ(Unloaded(names), 120);
}

TEST_F(ResMgrUnloadTest, ImmediatelyUnloadStopsAfterThirteenPasses) {
  Init();
  Frames(1, 0.25);
  // 700 idle candidates at once, 50 unloaded per pass: 50 are left after the thirteenth.
  auto& table = mgr_->GetLocalVersionInfo();
  std::vector<std::string> names;
  for (int i = 0; i < 700; ++i) {
    names.push_back("ui/c" + std::to_string(i));
    auto data = std::make_shared<ResItem::ResItemData>();
    data->ResName = names.back();
    data->ResHash = std::string(32, 'c');
    table[names.back()] = data;
    mgr_->ChangeState_EditorOnly(LifeRef(), names.back(), S::WillUnload);
  }
  ClockTo(3.5);  // past the protection, before the timer's next pass
  CountPasses();
  mgr_->ImmediatelyUnload();
  EXPECT_EQ(passes_, 13);
  EXPECT_EQ(mgr_->WillUnloadItems().size(), 50u);
  EXPECT_EQ(Unloaded(names), 650);
}

// Every lookup of an item that the passes have begun to release makes it Loaded again: it then
// needs two more idle passes, and reads of it take the path of a loaded bundle.
TEST_F(ResMgrUnloadTest, ALookupRevivesAnItemOnItsWayOut) {
  Bundle("ui/main").Text("Main", "main").DependsOn("dep/b");
  Bundle("dep/b").Text("b", "b");
  Init();
  Frames(1);  // the timer's first pass; the next comes after the table
  mgr_->ReadSync<platform::TextAsset>(LifeRef(), "ui/main", "", Record<platform::TextAsset>(), false);
  mgr_->UnloadBundleOnly("dep/b", false);
  auto owner = std::make_shared<int>(0);
  struct Row {
    const char* name;
    std::function<void()> lookup;
  };
  const std::vector<Row> rows = {
      {"IsBundleFileExist", [&] { mgr_->IsBundleFileExist("ui/main"); }},
      {"AddLifeRef", [&] { mgr_->AddLifeRef(LifeRef(owner), "ui/main"); }},
      {"ReadBundle",
       [&] {
         auto answers = std::make_shared<int>(0);
         mgr_->ReadBundle(
             LifeRef(), "ui/main", [answers](auto bundle) { *answers += bundle != nullptr; }, false);
         EXPECT_EQ(*answers, 1);  // at once, as for a loaded bundle
       }},
      {"Read",
       [&] {
         mgr_->Read<platform::TextAsset>(LifeRef(), "ui/main", "", Record<platform::TextAsset>(), false);
       }},
  };
  for (const Row& row : rows)
    for (const S from : {S::Unused, S::WillUnload}) {
      SCOPED_TRACE(std::string(row.name) + " from " + ResItemStateName(from));
      Item("ui/main")->UnusedResumeLoaded();
      Item("ui/main")->MarkUnused();
      if (from == S::WillUnload) Item("ui/main")->MarkUnused();
      ASSERT_EQ(Item("ui/main")->State, from);
      row.lookup();
      EXPECT_EQ(Item("ui/main")->State, S::Loaded);
      Frames(2);
      // The loaded path leaves the dependency unloaded meanwhile alone.
      EXPECT_FALSE(IsOpen("dep/b"));
    }
}

TEST_F(ResMgrUnloadTest, UnloadBundleOnlyIgnoresOwnersAndKeepsTheObjectsOnRequest) {
  Bundle("ui/main").Text("t", "main").DependsOn("dep/a");
  Bundle("dep/a").Text("a", "a");
  Init();
  auto owner = std::make_shared<int>(0);
  platform::Ref<platform::Asset> asset;
  mgr_->ReadSync<platform::TextAsset>(
      LifeRef(owner), "ui/main", "",
      [&](platform::TextAsset* a, int32_t) { asset = platform::Ref<platform::Asset>(a); }, false);
  mgr_->UnloadBundleOnly("ui/main", false);
  EXPECT_EQ(Item("ui/main")->State, S::Unloaded);
  EXPECT_FALSE(IsOpen("ui/main"));
  EXPECT_TRUE(asset);  // kept
  EXPECT_TRUE(IsOpen("dep/a"));
  // By name from the reopened bundle (the main-asset cache would serve the kept object).
  mgr_->ReadSync<platform::TextAsset>(
      LifeRef(), "ui/main", "t",
      [&](platform::TextAsset* a, int32_t) { asset = platform::Ref<platform::Asset>(a); }, false);
  mgr_->UnloadBundleOnly("ui/main", true);
  EXPECT_FALSE(asset);  // destroyed with the bundle
  mgr_->UnloadBundleOnly("ui/none", true);
  EXPECT_TRUE(log_->Contains("GetResItem ui/none, resData must not be nil"));
}

}  // namespace
}  // namespace DezezOvuridIrived
