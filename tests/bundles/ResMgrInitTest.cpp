// The bundle manager's initialisation (table, manifest, residents, loads it overtakes), its table
// access, the debug dump, and its destruction while loads are running.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "BundleManagerFixture.h"
#include "core/AppDefine.h"
#include "hotupdate/BundleUtility.h"
#include "platform/Files.h"
#include "platform/ui/Toolkit.h"

namespace DezezOvuridIrived {
namespace {

using S = ResItemState;
using testing_support::BundleManagerTest;

using ResMgrInitTest = BundleManagerTest;

TEST_F(ResMgrInitTest, ReadsTheManifestDropsThePlatformBundleAndAddsTheResidents) {
  Bundle("ui/main").Text("t", "main").DependsOn("dep/a");
  Bundle("dep/a").Text("a", "a");
  Init();
  EXPECT_FALSE(IsOpen("Android"));  // the manifest stays, its bundle goes
  EXPECT_EQ(Item("Android")->State, S::Unloaded);
  for (const char* name : {"start", "shader/common_shader", "shader/fairygui-image.shader"})
    EXPECT_TRUE(mgr_->IsResidentRes(name)) << name;
  EXPECT_FALSE(mgr_->IsResidentRes(""));
  mgr_->AddResidentResWithDependencies("ui/main");
  EXPECT_TRUE(mgr_->IsResidentRes("dep/a"));
  EXPECT_TRUE(mgr_->IsResidentRes("ui/main"));

  // A second initialisation drops the items (bundles close, loaded objects stay) and starts the
  // ids again.
  platform::Ref<platform::Asset> kept;
  mgr_->ReadSync<platform::TextAsset>(
      LifeRef(), "ui/main", "",
      [&](platform::TextAsset* a, int32_t) { kept = platform::Ref<platform::Asset>(a); }, false);
  const int32_t firstId = Item("ui/main")->ID();
  mgr_->StartTask(mgr_->InitMgr());
  EXPECT_TRUE(mgr_->HasManifest());
  EXPECT_FALSE(IsOpen("ui/main"));
  EXPECT_TRUE(kept);
  EXPECT_EQ(Item("ui/main"), nullptr);
  mgr_->ReadSync<platform::TextAsset>(LifeRef(), "ui/main", "", Record<platform::TextAsset>(), false);
  EXPECT_EQ(Item("ui/main")->ID(), firstId);
}

// Loads still running when an initialisation drops their items end without a bundle and leave
// nothing open, so the items that replace them open the same bundles.
TEST_F(ResMgrInitTest, LoadsOvertakenByAnInitialisationLeaveTheirBundlesClosed) {
  Bundle("ui/main").Text("Main", "main");
  Bundle("dep/b").Text("b", "b");
  Bundle("ui/side").Text("Side", "side").DependsOn("dep/b");
  Bundle("ui/later", 1).Text("Later", "later");
  Init();
  const std::string laterFile = store_.FileOf("ui/later");
  std::filesystem::rename(laterFile, laterFile + ".away");
  AppEntry::DownloadAssetBundleCompletion late;
  AppEntry::DllFuncCaller::_downloadAssetBundle = [&](const std::string&, const std::string&, bool,
                                                      AppEntry::DownloadAssetBundleCompletion completion) {
    late = std::move(completion);
  };
  mgr_->Read<platform::TextAsset>(LifeRef(), "ui/main", "", Record<platform::TextAsset>(), false);
  mgr_->Read<platform::TextAsset>(LifeRef(), "dep/b", "", Record<platform::TextAsset>(), false);
  // Waits for dep/b, then loads ui/side synchronously.
  mgr_->ReadSync<platform::TextAsset>(LifeRef(), "ui/side", "", Record<platform::TextAsset>(), false);
  mgr_->Read<platform::TextAsset>(LifeRef(), "ui/later", "", Record<platform::TextAsset>(), false);
  ASSERT_TRUE(late);
  mgr_->StartTask(mgr_->InitMgr());
  ASSERT_TRUE(mgr_->HasManifest());
  Frames(3);
  std::filesystem::rename(laterFile + ".away", laterFile);
  late(platform::AssetBundle::LoadFromFile(laterFile, 0, BundleUtility::AssetBundleOffset), 0, "");
  late = nullptr;
  Frames(2);
  EXPECT_EQ(OpenCount(), 0);
  EXPECT_EQ(got_, (std::vector<std::string>{"none 0", "none 0", "none 0", "none 0"}));

  got_.clear();
  for (const char* name : {"ui/main", "dep/b", "ui/side", "ui/later"})
    mgr_->ReadSync<platform::TextAsset>(LifeRef(), name, "", Record<platform::TextAsset>(), false);
  EXPECT_EQ(got_, (std::vector<std::string>{"Main 5", "b 6", "Side 7", "Later 8"}));
  EXPECT_FALSE(log_->Contains("has the same name"));
}

TEST_F(ResMgrInitTest, FailuresLeaveTheManagerUninitialised) {
  // No version list at all: the task ends at the table.
  mgr_ = ResMgr::CreateInstance(true, nullptr, ResMgr::NAME);
  mgr_->StartTask(mgr_->InitMgr());
  EXPECT_FALSE(mgr_->HasManifest());
  EXPECT_FALSE(mgr_->IsResidentRes("start"));
  EXPECT_TRUE(log_->Contains("[ReadSync]BundleUpdate.ExistStreamingVersion is not exist."));

  // A table without the platform bundle: the store is checked at the next start.
  Bundle("ui/main").Text("t", "main");
  WriteStore();
  std::filesystem::remove(store_.FileOf("Android"));
  mgr_->StartTask(mgr_->InitMgr());
  EXPECT_FALSE(mgr_->HasManifest());
  EXPECT_TRUE(log_->Contains("InitBundleManifest for Android, resItem must not be nil."));
  EXPECT_EQ(platform::Prefs().GetInt(AppEntry::AppDefine::RecordCheckMD5Result, 0), 1);
  EXPECT_TRUE(mgr_->IsResidentRes("start"));
}

TEST_F(ResMgrInitTest, TableAccessAndFilePresence) {
  Bundle("ui/main").Text("t", "main");
  Bundle("ui/later", 1).Text("t", "later");  // downloadable: its file is fetched on first load
  Init();
  const std::string md5 = store_.Md5Of("ui/main");
  EXPECT_EQ(mgr_->AssetBundleName2FilePath("ui/main"), BundleUtility::LocalAssetBundlePath() + "/" + md5);
  EXPECT_EQ(mgr_->AssetBundleName2FileName("ui/main"), md5);
  log_->Clear();
  EXPECT_EQ(mgr_->AssetBundleName2FilePath("lua/xlua"), "");
  EXPECT_EQ(log_->Texts().size(), 0u);
  EXPECT_EQ(mgr_->AssetBundleName2FilePath("ui/none"), "");
  EXPECT_TRUE(log_->Contains("AssetBundleName2FilePath, bundle not found:ui/none"));
  EXPECT_EQ(mgr_->AssetBundleName2FileName("ui/none"), "");
  EXPECT_TRUE(log_->Contains("AssetBundleName2FileName ui/none, resData must not be nil"));

  std::filesystem::remove(store_.FileOf("ui/later"));
  EXPECT_TRUE(mgr_->IsBundleFileExist("ui/main"));
  EXPECT_FALSE(mgr_->IsBundleFileExist("ui/later"));
  EXPECT_TRUE(mgr_->IsBundleFileExist("ui/none"));  // unknown: counts as present
  EXPECT_TRUE(mgr_->IsExistBundle("ui/later"));
  EXPECT_FALSE(mgr_->IsExistBundle("ui/none"));
  EXPECT_EQ(&mgr_->GetLocalVersionInfo(), &mgr_->ResVersion().DataMap);
}

TEST_F(ResMgrInitTest, DebugDumpListsTheItemsInTheOrderTheyWereMade) {
  Bundle("ui/main").Text("t", "main");
  Bundle("dep/a").Text("a", "a");
  Init();
  auto owner = std::make_shared<int>(0);
  mgr_->AddLifeRef(LifeRef(owner), "dep/a");
  mgr_->ReadSync<platform::TextAsset>(LifeRef(), "ui/main", "", Record<platform::TextAsset>(), false);
  const std::string dump = mgr_->ShowDebugInfoCureResItems();
  EXPECT_EQ(dump, "Android\tUnloaded\t0\ndep/a\tUnloaded\t1\n\tobject\nui/main\tLoaded\t0\n");
  const std::string path = mgr_->WriteLogFile();
  ASSERT_FALSE(path.empty());
  const std::string file = std::filesystem::path(path).filename().string();
  EXPECT_TRUE(file.starts_with("ab") && file.ends_with(".txt") && file.size() == 20) << file;
  EXPECT_EQ(platform::Files::ReadAll(path), dump);
  mgr_->ChangeState_EditorOnly(LifeRef(), "ui/main", S::WillUnload);
  EXPECT_EQ(Item("ui/main")->State, S::WillUnload);
}

TEST_F(ResMgrInitTest, DestructionDuringAsynchronousLoadsIsClean) {
  Bundle("ui/main").Text("t", "main").DependsOn("dep/a");
  Bundle("dep/a").Text("a", "a");
  Bundle("ui/later", 1).Text("t", "later");
  Init();
  std::filesystem::remove(store_.FileOf("ui/later"));
  AppEntry::DownloadAssetBundleCompletion late;
  AppEntry::DllFuncCaller::_downloadAssetBundle = [&](const std::string&, const std::string&, bool,
                                                      AppEntry::DownloadAssetBundleCompletion completion) {
    late = std::move(completion);
  };
  // Inside a frame (the UI step), so that the destroy step of the same frame ends the manager
  // before the engine's opens complete at the start of the next one.
  std::weak_ptr<ResItem> main;
  platform::ui::Toolkit::Get().timers().Add(0.0f, 1, [&] {
    mgr_->Read<platform::TextAsset>(LifeRef(), "ui/main", "", Record<platform::TextAsset>(), false);
    mgr_->Read<platform::TextAsset>(LifeRef(), "ui/later", "", Record<platform::TextAsset>(), false);
    main = Item("ui/main");
    mgr_->DestroyInstance();
  });
  Frames(1);
  ASSERT_TRUE(late);
  ASSERT_FALSE(ResMgr::Instance());
  Frames(3);
  // The engine's opens ended after the manager: dropped, their bundles closed.
  EXPECT_TRUE(log_->Contains("Load ResItem is done, but state is destroy, resItem:ui/main"));
  EXPECT_EQ(OpenCount(), 0);
  EXPECT_TRUE(main.expired());
  // So is the download hook's late answer.
  late(nullptr, 0, "");
  EXPECT_TRUE(log_->Contains("Load ResItem is done, but state is destroy, resItem:ui/later"));
  late = nullptr;
  EXPECT_TRUE(got_.empty());
}

}  // namespace
}  // namespace DezezOvuridIrived
