// The resource facade: the name rule and its cache, the simple reads (and the small-data rule
// that frees a bundle at once), array conversion, module bundles, and reads without a manager.
#include "bundles/ResFunc.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "BundleManagerFixture.h"
#include "core/AppDefine.h"
#include "hotupdate/BundleUpdate.h"

namespace DezezOvuridIrived {
namespace {

using testing_support::BundleManagerTest;

using ResFuncTest = BundleManagerTest;

TEST_F(ResFuncTest, NameRuleAndItsCache) {
  // A texture name ending in "!a" loses every "!a"; every other kind keeps it.
  EXPECT_EQ(ResFunc::GetBundleName(ResExtType::Texture, "UI/Icons!a", "gold"), "ui/icons");
  EXPECT_EQ(ResFunc::GetBundleName(ResExtType::Texture, "UI/x!a/Icons!a", ""), "ui/x/icons");
  EXPECT_EQ(ResFunc::GetBundleName(ResExtType::Texture, "UI/Icons!a2", ""), "ui/icons!a2");
  EXPECT_EQ(ResFunc::GetBundleName(ResExtType::Prefab, "UI/Icons!a", ""), "ui/icons!a");
  // Names that differ only in case map to one bundle; each name is cached once.
  ResFunc::_bundleNameCaches.clear();
  const std::string& upper = ResFunc::GetBundleNameLowerCache("UI/Main");
  const std::string& lower = ResFunc::GetBundleNameLowerCache("ui/main");
  EXPECT_EQ(upper, "ui/main");
  EXPECT_EQ(lower, "ui/main");
  EXPECT_EQ(&ResFunc::GetBundleNameLowerCache("UI/Main"), &upper);  // the stored form
  EXPECT_EQ(ResFunc::_bundleNameCaches.size(), 2u);
  // Extensions, and the file-path form outside bundle mode.
  EXPECT_EQ(ResFunc::GetResExtension(ResExtType::RenderTexture), ".renderTexture");
  EXPECT_EQ(ResFunc::GetResExtension(static_cast<ResExtType>(17)), "");
  ResMgr::IS_AB_MODE = false;
  EXPECT_EQ(ResFunc::GetBundleName(ResExtType::Prefab, "UI/Main", ""),
            "Assets/ResourcesAssets/UI/Main.prefab");
  EXPECT_TRUE(ResFunc::IsExistExtension(ResExtType::Prefab, "x"));
  ResMgr::IS_AB_MODE = true;
  BundleUpdate::ExtensionAssetInfos.Add({"ext/hero", std::string(32, 'a'), 1});
  EXPECT_TRUE(ResFunc::IsExistExtensionPrefabForLua(ResExtType::Texture, "Ext/Hero"));
  EXPECT_FALSE(ResFunc::IsExistExtension(ResExtType::Prefab, "ext/other"));
}

TEST_F(ResFuncTest, ReadSimpleResSyncOfSmallDataFreesItsBundleAtOnce) {
  struct Row {
    ResExtType kind;
    const char* bundle;
    bool freed;  // small data; other kinds keep their bundle for the idle unloading
  };
  const Row rows[] = {
      {ResExtType::Scriptable, "data/scriptable", true}, {ResExtType::Text, "data/text", true},
      {ResExtType::Bytes, "data/bytes", true},           {ResExtType::Font, "data/font", true},
      {ResExtType::Prefab, "data/prefab", false},        {ResExtType::AnimationClip, "data/clip", false},
  };
  for (const Row& row : rows)
    Bundle(row.bundle).Text("cfg", std::string("level=") + row.bundle);
  Bundle("ui/panel").Text("panel", "p");
  Init();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.bundle);
    platform::Ref<platform::TextAsset> cfg;
    const int32_t id = ResFunc::ReadSimpleResSync<platform::TextAsset>(
        LifeRef(), row.kind, row.bundle, "",
        [&](platform::TextAsset* a, int32_t) { cfg = platform::Ref<platform::TextAsset>(a); }, false);
    EXPECT_NE(id, 0);
    EXPECT_EQ(IsOpen(row.bundle), !row.freed);
    ASSERT_TRUE(cfg);
    EXPECT_EQ(cfg->bytes(), std::string("level=") + row.bundle);  // still usable
  }
  // ReadSimpleRes loads also without a callback.
  EXPECT_NE(ResFunc::ReadSimpleRes<platform::TextAsset>(LifeRef(), ResExtType::Prefab, "UI/Panel", "",
                                                        nullptr, false),
            0);
  Frames(3);
  EXPECT_TRUE(IsOpen("ui/panel"));
  EXPECT_EQ(log_->Count(platform::LogLevel::Error), 0);
}

TEST_F(ResFuncTest, ArrayReadsPutNoneInThePlacesOfOtherAssets) {
  Bundle("ui/atlas").Sprite("gold", "sheet").Texture("sheet", 4, 4).Sprite("gem", "sheet");
  Init();
  std::vector<std::string> got;
  auto record = [&](std::optional<std::vector<platform::Sprite*>> sprites) {
    std::string text = sprites ? "" : "none";
    if (sprites)
      for (auto* s : *sprites)
        text += (s ? s->name() : "-") + ";";
    got.push_back(text);
  };
  ResFunc::ReadSprites(LifeRef(), "UI/Atlas", record, true);
  ResFunc::ReadSprites(LifeRef(), "UI/Atlas", record, false);
  Frames(2);
  ResFunc::ReadAssetArraySync<platform::Sprite>(LifeRef(), "ui/none", record);
  EXPECT_EQ(got, (std::vector<std::string>{"gold;-;gem;", "gold;-;gem;", "none"}));
  ResFunc::HandleObjectArray2GenericityArray<platform::Sprite>(std::vector<platform::Asset*>{}, record);
  EXPECT_EQ(got.back(), "none");
}

TEST_F(ResFuncTest, ModuleBundleDictionaryKeys) {
  Bundle("hotupdatedll/maindll")
      .Text("Game.Main.dll", "MAIN", "assets/resourcesassets/hotupdatedll/game.main.dll.bytes")
      .Text("Extra", "EXTRA", "assets/other/extra.bytes")
      .Text("Again", "LATER", "assets/resourcesassets/hotupdatedll/game.main.dll.bytes.bytes");
  Init();
  std::optional<ResFunc::HotUpdateDllDictionary> dlls;
  ResFunc::ReadHotUpdateDll(
      "HotUpdateDll/MainDll", [&](auto d) { dlls = std::move(d); }, true);
  ASSERT_TRUE(dlls);
  // A later asset of the same key replaces the earlier one in its place.
  ASSERT_EQ(dlls->size(), 2u);
  EXPECT_EQ(dlls->begin()->first, "game.main.dll");
  EXPECT_EQ(dlls->at("game.main.dll"), "LATER");
  EXPECT_EQ(dlls->at("assets/other/extra"), "EXTRA");
  // The manager owns the bundle: it stays until it is unloaded by name.
  EXPECT_FALSE(Item("hotupdatedll/maindll")->IsNilRef());
}

TEST_F(ResFuncTest, ModuleBundleFailuresReachTheCaller) {
  Bundle("hotupdatedll/aotdll").Text("aot", "AOT", "assets/resourcesassets/hotupdatedll/aot.bytes");
  Bundle("hotupdatedll/maindll").Text("main", "MAIN", "assets/resourcesassets/hotupdatedll/main.bytes");
  Init();
  std::vector<std::string> results;
  auto record = [&](std::optional<ResFunc::HotUpdateDllDictionary> d) {
    results.push_back(d ? "dlls" : "failed");
  };
  // A bundle that does not load.
  { std::ofstream(store_.FileOf("hotupdatedll/aotdll"), std::ios::trunc) << "damaged"; }
  ResFunc::ReadHotUpdateDll("hotupdatedll/aotdll", record, false);
  Frames(3);
  // A bundle that loads but is no longer the file its version-list entry names.
  testsupport::BundleBuilder changed("hotupdatedll/maindll");
  changed.Text("main", "EVIL", "assets/resourcesassets/hotupdatedll/main.bytes");
  changed.WriteTo(store_.FileOf("hotupdatedll/maindll"));
  ResFunc::ReadHotUpdateDll("hotupdatedll/maindll", record, true);
  EXPECT_EQ(results, (std::vector<std::string>{"failed", "failed"}));
  EXPECT_TRUE(log_->Contains("ReadHotUpdateDll, bundleName:hotupdatedll/aotdll,加载AB失败，ab为nil"));
  EXPECT_TRUE(log_->Contains("is not the version list's " + store_.Md5Of("hotupdatedll/maindll")));
  EXPECT_EQ(platform::Prefs().GetInt(AppEntry::AppDefine::RecordCheckMD5Result, 0), 1);
}

TEST_F(ResFuncTest, WithoutAManagerReadsAnswerAtOnce) {
  int answers = 0;
  EXPECT_EQ(ResFunc::ReadAsset<platform::TextAsset>(
                LifeRef(), "ui/main", "",
                [&](platform::TextAsset* a, int32_t id) { answers += !a && id == 0; }, false),
            0);
  ResFunc::ReadBundle(
      LifeRef(), "ui/main", [&](auto b) { answers += !b; }, false);
  ResFunc::ReadScene(
      "start", nullptr, [&](LoadState s) { answers += s == LoadState::Error; },
      platform::LoadSceneMode::Single);
  ResFunc::ReadHotUpdateDll(
      "hotupdatedll/maindll", [&](auto d) { answers += !d; }, false);
  EXPECT_EQ(answers, 4);
}

}  // namespace
}  // namespace DezezOvuridIrived
