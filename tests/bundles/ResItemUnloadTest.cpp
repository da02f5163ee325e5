// Unloads of bundle items: which unloads destroy the objects loaded from the bundle, and
// forced unloads or clears while an asynchronous load or read is still running.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "BundleItemFixture.h"
#include "core/DllFuncCaller.h"

namespace DezezOvuridIrived {
namespace {

using AppEntry::DllFuncCaller;
using S = ResItemState;
using testing_support::BundleItemTest;
using testsupport::BundleBuilder;

class ResItemUnloadTest : public BundleItemTest {
 protected:
  static BundleBuilder Panel() {
    BundleBuilder b("ui/panel");
    b.Text("notes", "hello").Prefab("Panel", {{"Panel", -1, {}}});
    return b;
  }
  static size_t OpenBundles() { return platform::AssetBundle::GetAllLoadedAssetBundles().size(); }
  // What the game-logic module's hook does once asked: fetch the file, open it, hand it over.
  void AnswerHook(const std::shared_ptr<ResItem::ResItemData>& data,
                  AppEntry::DownloadAssetBundleCompletion& done) {
    Panel().WriteTo(FileOf(*data));
    done(platform::AssetBundle::LoadFromFile(data->ResFullPath, 0, BundleUtility::AssetBundleOffset), 0, "");
  }
  // Holds every completion the hook is given.
  void HoldHookAnswers() {
    DllFuncCaller::_downloadAssetBundle = [this](auto&&, auto&&, bool,
                                                 AppEntry::DownloadAssetBundleCompletion done) {
      held_.push_back(std::move(done));
    };
  }

  std::vector<AppEntry::DownloadAssetBundleCompletion> held_;
};

TEST_F(ResItemUnloadTest, OnlyUnloadBundleOnlyWithoutForceKeepsTheLoadedObjects) {
  struct Row {
    const char* name;
    S from;  // idle, outside the protection time
    void (*unload)(ResItem&);
    bool objectsStay;
  };
  const Row rows[] = {
      {"Unload(true)", S::Loaded, [](ResItem& i) { i.Unload(true); }, false},
      {"Unload(false)", S::WillUnload, [](ResItem& i) { i.Unload(false); }, false},
      {"UnloadBundleOnly(true)", S::Loaded, [](ResItem& i) { i.UnloadBundleOnly(true); }, false},
      {"UnloadBundleOnly(false)", S::Loaded, [](ResItem& i) { i.UnloadBundleOnly(false); }, true},
  };
  ClockTo(4.0);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto item = LoadedItem(Panel());
    platform::Ref<platform::TextAsset> notes;
    item->ReadSync<platform::TextAsset>(
        "notes", [&](platform::TextAsset* a, int32_t) { notes = a; }, 1, false);
    platform::Ref<platform::Asset> main(item->BundleMainAsset<platform::Asset>());
    ASSERT_TRUE(notes && main);
    ClockTo(engine().time().time + 3.0);
    item->State = row.from;

    row.unload(*item);
    EXPECT_EQ(item->State, S::Unloaded);
    EXPECT_EQ(item->Bundle(), nullptr);
    EXPECT_EQ(OpenBundles(), 0u) << "the engine closed the bundle";
    EXPECT_EQ(static_cast<bool>(notes), row.objectsStay);
    EXPECT_EQ(static_cast<bool>(main), row.objectsStay);
    if (row.objectsStay) {
      EXPECT_EQ(notes->text(), "hello");
    }

    // The bundle opens again, with new objects.
    item->LoadSync(nullptr);
    ASSERT_NE(item->Bundle(), nullptr);
    EXPECT_NE(item->Bundle()->LoadAsset("notes"), notes.get());
    item->Unload(true);
  }
}

// The load that was running when the item was unloaded or cleared still ends: its completion
// stores the bundle, makes the item Loaded and tells every waiter once.
TEST_F(ResItemUnloadTest, ALoadInterruptedByAForcedUnloadOrClearEndsOnce) {
  struct Interrupt {
    const char* name;
    void (*apply)(ResItem&);
  };
  const Interrupt interrupts[] = {
      {"Unload(true)", [](ResItem& i) { i.Unload(true); }},
      {"UnloadBundleOnly(true)", [](ResItem& i) { i.UnloadBundleOnly(true); }},
      {"UnloadBundleOnly(false)", [](ResItem& i) { i.UnloadBundleOnly(false); }},
      {"Clear", [](ResItem& i) { i.Clear(); }},
  };
  HoldHookAnswers();
  for (bool hook : {false, true}) {
    for (const Interrupt& interrupt : interrupts) {
      SCOPED_TRACE(std::string(interrupt.name) +
                   (hook ? " while the hook downloads" : " while the file opens"));
      held_.clear();
      auto data = LocalData("ui/panel");
      if (!hook) Panel().WriteTo(FileOf(*data));
      auto item = std::make_shared<ResItem>(data);
      std::vector<std::string> calls;
      auto record = [&calls, raw = item.get()](const char* who) {
        return [&calls, raw, who](ResItem& done) {
          EXPECT_EQ(&done, raw);
          calls.push_back(std::string(who) + " " + ResItemStateName(done.State) +
                          (done.Bundle() ? " bundle" : " none"));
        };
      };
      mgr_->StartTask(item->Load(record("load")));
      item->LoadSync(record("sync"));  // waits for the running load
      ASSERT_EQ(item->State, S::Loading);
      interrupt.apply(*item);
      EXPECT_EQ(item->State, S::Unloaded);

      Frames(1);
      if (hook) {
        ASSERT_EQ(held_.size(), 1u);
        AnswerHook(data, held_[0]);
      }
      Frames(2);
      EXPECT_EQ(calls, (std::vector<std::string>{"load Loaded bundle", "sync Loaded bundle"}));
      EXPECT_EQ(item->State, S::Loaded);
      ASSERT_NE(item->Bundle(), nullptr);
      EXPECT_TRUE(item->Bundle()->isLoaded());
      item->Unload(true);
      EXPECT_EQ(OpenBundles(), 0u);
    }
  }
}

// A load started again after the forced unload, while the first is still running, cannot
// open the bundle a second time: the item keeps the one the first load opened, and both
// loads' waiters are told once.
TEST_F(ResItemUnloadTest, ALoadStartedAgainAfterAForcedUnloadKeepsTheBundleTheFirstOneOpened) {
  HoldHookAnswers();
  for (bool hook : {false, true}) {
    SCOPED_TRACE(hook ? "through the hook" : "from the file");
    held_.clear();
    auto data = LocalData("ui/panel");
    if (!hook) Panel().WriteTo(FileOf(*data));
    auto item = std::make_shared<ResItem>(data);
    int first = 0, second = 0;
    mgr_->StartTask(item->Load([&](ResItem&) { ++first; }));
    item->Unload(true);
    mgr_->StartTask(item->Load([&](ResItem&) { ++second; }));
    if (hook) {
      ASSERT_EQ(held_.size(), 2u);
      AnswerHook(data, held_[0]);
      AnswerHook(data, held_[1]);  // the file is there now, its open fails
    }
    Frames(2);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(item->State, S::Loaded);
    ASSERT_NE(item->Bundle(), nullptr);
    EXPECT_TRUE(item->Bundle()->isLoaded());
    EXPECT_NE(item->Bundle()->LoadAsset("notes"), nullptr);
    // And the item can still close it, so that the bundle opens again later.
    item->Unload(true);
    EXPECT_EQ(OpenBundles(), 0u);
    item->LoadSync(nullptr);
    EXPECT_NE(item->Bundle(), nullptr);
    item->Unload(true);
  }
}

// The running load keeps its item: dropping every other holder during it calls no dead item.
TEST_F(ResItemUnloadTest, AnItemDroppedDuringItsLoadLivesUntilTheLoadHasEnded) {
  auto item = LocalItem(Panel());
  std::weak_ptr<ResItem> weak = item;
  std::vector<std::string> calls;
  mgr_->StartTask(item->Load([&](ResItem& done) { calls.push_back(done.ToString()); }));
  item->Unload(true);
  item.reset();
  EXPECT_FALSE(weak.expired());
  Frames(1);
  EXPECT_EQ(calls, std::vector<std::string>{"ui/panel"});
  EXPECT_TRUE(weak.expired()) << "nothing holds the item once its load has ended";
}

// Reads already waiting for the engine when the bundle is unloaded with its objects call back
// once with none (the main-asset read, which has not asked the engine yet, not at all).
TEST_F(ResItemUnloadTest, ReadsRunningDuringAForcedUnloadCallBackOnceWithNone) {
  auto item = LoadedItem(Panel());
  std::vector<std::string> got;
  auto record = [&](const char* who) {
    return [&got, who](platform::Object* a, int32_t id) {
      got.push_back(std::string(who) + (a ? " asset " : " none ") + std::to_string(id));
    };
  };
  mgr_->StartTask(item->Read<platform::TextAsset>("notes", record("named"), 1, false));
  mgr_->StartTask(item->Read<platform::Prefab>("", record("main"), 2, false));
  mgr_->StartTask(item->ReadArray<platform::TextAsset>(
      [&](auto assets) { got.push_back(assets ? "array" : "array none"); }));
  item->Unload(true);
  std::weak_ptr<ResItem> weak = item;
  item.reset();
  Frames(3);
  EXPECT_EQ(got, (std::vector<std::string>{"named none 0", "array none", "main none 2"}));
  EXPECT_TRUE(weak.expired());
}

}  // namespace
}  // namespace DezezOvuridIrived
