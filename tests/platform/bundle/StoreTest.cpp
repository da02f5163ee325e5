// Stores as the store writer and bundletool make them, read back the way the hot update and the
// bundle table read them: the version list through BundleUtility, the bundles by their MD5.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "hotupdate/BundleUtility.h"
#include "platform/AssetBundle.h"
#include "platform/Files.h"
#include "support/BundleFixtures.h"
#include "support/EngineFixture.h"

namespace platformtest {
namespace {

using DezezOvuridIrived::AssetInfoMap;
using DezezOvuridIrived::BundleUtility;
using platform::AssetBundle;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testsupport::BundleBuilder;
namespace pb = platform::bundle;

constexpr uint64_t kOffset = BundleUtility::AssetBundleOffset;

struct VersionList {
  std::shared_ptr<AssetInfoMap> infos;
  std::string versionId;
};

VersionList ReadList(const std::string& file) {
  VersionList v;
  auto bytes = platform::Files::ReadAll(file);
  EXPECT_TRUE(bytes) << file;
  std::optional<std::string> error;
  EXPECT_TRUE(BundleUtility::ResolveDecryptedVersionData(bytes, v.infos, v.versionId, error))
      << error.value_or("");
  return v;
}

// Every entry names a file of the folder whose MD5 and size are the entry's.
void ExpectEntriesMatchFiles(const VersionList& list, const std::string& folder) {
  for (const auto& [name, info] : *list.infos) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(BundleUtility::IsValidMD5(info.MD5));
    const std::string file = folder + "/" + info.MD5;
    EXPECT_EQ(BundleUtility::GetMD5HashFromFile(file), info.MD5);
    EXPECT_EQ(static_cast<int64_t>(std::filesystem::file_size(file)), info.Size);
  }
}

class StoreTest : public testsupport::EngineTest {
 protected:
  std::vector<pb::StoreBundle> Bundles() {
    BundleBuilder ui("ui/main");
    ui.Prefab("Main", {{"Main", -1, {}}}).DependsOn("shader/common");
    BundleBuilder shader("shader/common");
    shader.Shader("Skeleton/Default");
    BundleBuilder dll("hotupdatedll/maindll");
    dll.Text("maindll", "module bytes", "Assets/ResourcesAssets/HotUpdateDll/maindll.bytes");
    return {{ui.content(), 0, 2}, {shader.content(), 0, 0}, {dll.content(), 1, 3}};
  }
  testsupport::TempDir dir_;
};

TEST_F(StoreTest, PackageStoreReadsBackThroughTheVersionListAndOpensByPackagePath) {
  const std::string pkg = dir_.path() + "/pkg";
  MakeEngine(pkg);
  auto store = testsupport::WritePackageStore(pkg, "1.0.0.7", Bundles());
  EXPECT_EQ(store.result.versionFile, pkg + "/assets/Patches/version");

  VersionList list = ReadList(store.result.versionFile);
  EXPECT_EQ(list.versionId, "1.0.0.7");
  std::vector<std::string> names;
  for (const auto& [name, info] : *list.infos)
    names.push_back(name);
  EXPECT_THAT(names, ElementsAre("Android", "hotupdatedll/maindll", "shader/common", "ui/main"));
  EXPECT_EQ(list.infos->at("ui/main").Group, 2);
  EXPECT_EQ(static_cast<int>(list.infos->at("hotupdatedll/maindll").LocationType), 1);
  EXPECT_EQ(list.infos->at("hotupdatedll/maindll").Group, 3);
  ExpectEntriesMatchFiles(list, pkg + "/assets/Patches");

  // The platform bundle's manifest knows every other bundle and their dependencies.
  auto android = AssetBundle::LoadFromFile(pkg + "!assets/Patches/" + store.Md5Of("Android"), 0, kOffset);
  ASSERT_TRUE(android);
  auto* m = android->LoadAsset<platform::AssetBundleManifest>("AssetBundleManifest");
  ASSERT_TRUE(m);
  EXPECT_THAT(m->GetAllAssetBundles(), ElementsAre("ui/main", "shader/common", "hotupdatedll/maindll"));
  EXPECT_THAT(m->GetAllDependencies("ui/main"), ElementsAre("shader/common"));

  auto dll =
      AssetBundle::LoadFromFile(pkg + "!assets/Patches/" + store.Md5Of("hotupdatedll/maindll"), 0, kOffset);
  ASSERT_TRUE(dll);
  EXPECT_THAT(dll->GetAllAssetNames(), ElementsAre("assets/resourcesassets/hotupdatedll/maindll.bytes"));
  EXPECT_EQ(log_->Count(platform::LogLevel::Error), 0);
}

TEST_F(StoreTest, ServerAndLocalStoresUseTheirFolderAndListNames) {
  auto server = testsupport::WriteServerStore(dir_.path() + "/srv", "1.2.3.4", Bundles());
  EXPECT_EQ(server.result.versionFile, dir_.path() + "/srv/Resources/version_1.2.3.4");
  VersionList s = ReadList(server.result.versionFile);
  EXPECT_EQ(s.versionId, "1.2.3.4");
  EXPECT_EQ(s.infos->size(), 4u);
  ExpectEntriesMatchFiles(s, dir_.path() + "/srv/Resources");

  auto local = testsupport::WriteLocalStore(platform::App().persistentDataPath(), "1.2.3.4", Bundles());
  EXPECT_EQ(local.result.versionFile, BundleUtility::LocalAssetBundlePath() + "/version");
  // Same content, same files.
  EXPECT_EQ(local.Md5Of("ui/main"), server.Md5Of("ui/main"));
}

TEST_F(StoreTest, BadContentIsRefusedBeforeAnyFileIsWritten) {
  auto twice = Bundles();
  twice.push_back(twice.front());
  auto samePath = Bundles();
  samePath.back().content.assets.push_back(samePath.back().content.assets.front());
  struct Case {
    std::vector<pb::StoreBundle> bundles;
    const char* error;
  };
  for (const Case& c : std::vector<Case>{{twice, "bundle 'ui/main' is named twice"},
                                         {samePath, "bundle 'hotupdatedll/maindll': assets 'maindll'"}}) {
    SCOPED_TRACE(c.error);
    const std::string folder = dir_.path() + "/refused";
    pb::StoreOptions o{folder, "version", "1", "", "Android"};
    EXPECT_THAT(pb::WriteStore(o, c.bundles).error, HasSubstr(c.error));
    EXPECT_FALSE(std::filesystem::exists(folder));
  }
}

// --- the bundletool program ---

std::string ToolPath() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return (exe.parent_path().parent_path() / "tools" / "bundletool").string();
}

// Runs the tool with arguments that hold no shell characters; its output and exit code.
std::pair<int, std::string> RunTool(const std::string& args) {
  std::string out;
  FILE* p = ::popen((ToolPath() + " " + args + " 2>&1").c_str(), "r");
  if (!p) return {-1, out};
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
    out.append(buf, n);
  int status = ::pclose(p);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

class BundletoolTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    if (!std::filesystem::exists(ToolPath())) GTEST_SKIP() << "bundletool is not built at " << ToolPath();
  }
};

TEST_F(BundletoolTest, StoreWritesAStoreThatReadsBack) {
  dir_.Write("content/maindll.so", std::string("\x7f"
                                               "ELF\0\1",
                                               6));
  const std::string desc = dir_.Write("content/store.json", R"({
    "version": "2.0.0.1",
    "bundles": [
      {"name": "hotupdatedll/maindll", "location": 1, "group": 4,
       "assets": [{"type": "text", "name": "maindll", "path": "Assets/ResourcesAssets/HotUpdateDll/MainDll.bytes",
                   "file": "maindll.so"}]},
      {"name": "start", "dependencies": ["shader/common"],
       "scenes": [{"name": "start", "objects": [{"name": "Root"}, {"name": "Child", "parent": 0, "active": false}]}]},
      {"name": "shader/common",
       "assets": [{"type": "shader", "name": "Skeleton/Default"},
                  {"type": "material", "name": "Skin", "shader": "Skeleton/Default", "renderQueue": 3100},
                  {"type": "shadervariants", "name": "CommonShaderVariant", "shaders": ["Skeleton/Default"]}]}
    ]})");
  const std::string pkg = dir_.path() + "/pkg";
  auto [code, out] = RunTool("store " + desc + " --package " + pkg);
  ASSERT_EQ(code, 0) << out;
  VersionList list = ReadList(pkg + "/assets/Patches/version");
  EXPECT_EQ(list.versionId, "2.0.0.1");
  EXPECT_EQ(list.infos->size(), 4u);
  EXPECT_EQ(list.infos->at("hotupdatedll/maindll").Group, 4);
  ExpectEntriesMatchFiles(list, pkg + "/assets/Patches");

  MakeEngine(pkg);
  auto open = [&](const std::string& name) {
    return AssetBundle::LoadFromFile(pkg + "!assets/Patches/" + list.infos->at(name).MD5, 0, kOffset);
  };
  auto dll = open("hotupdatedll/maindll");
  ASSERT_TRUE(dll);
  auto* text = dll->LoadAsset<platform::TextAsset>("assets/resourcesassets/hotupdatedll/maindll.bytes");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->bytes(), std::string("\x7f"
                                       "ELF\0\1",
                                       6));
  auto shaders = open("shader/common");
  ASSERT_TRUE(shaders);
  EXPECT_EQ(shaders->LoadAsset<platform::MaterialAsset>("Skin")->material->renderQueue, 3100);
  auto start = open("start");
  ASSERT_TRUE(start);
  engine().LoadScene("start");
  Frames(1);
  ASSERT_TRUE(engine().Find("Root/Child"));
  EXPECT_FALSE(engine().Find("Root/Child")->activeSelf());
  auto* m = open("Android")->LoadAsset<platform::AssetBundleManifest>("AssetBundleManifest");
  ASSERT_TRUE(m);
  EXPECT_THAT(m->GetDirectDependencies("start"), ElementsAre("shader/common"));

  // The server form names the list by the resource version.
  auto [code2, out2] = RunTool("store " + desc + " --server " + dir_.path() + "/srv --res-version 2.0.0.2");
  ASSERT_EQ(code2, 0) << out2;
  EXPECT_EQ(ReadList(dir_.path() + "/srv/Resources/version_2.0.0.2").versionId, "2.0.0.2");
}

TEST_F(BundletoolTest, PackAndDump) {
  dir_.Write("c/icon.rgba", "rgbargba");
  const std::string desc = dir_.Write("c/ui.json", R"({
    "name": "ui/icons", "dependencies": ["ui/common"],
    "references": [{"bundle": "ui/common", "asset": "frame"}],
    "assets": [{"type": "texture2d", "name": "icon", "width": 2, "height": 1, "file": "icon.rgba"},
               {"type": "sprite", "name": "icon", "texture": "icon", "rect": [0, 0, 2, 1]},
               {"type": "prefab", "name": "Cell", "objects": [{"name": "Cell", "components": ["UI.Cell"]}]}]})");
  const std::string file = dir_.path() + "/icons.ab";
  auto [code, out] = RunTool("pack " + desc + " " + file);
  ASSERT_EQ(code, 0) << out;
  auto bundle = AssetBundle::LoadFromFile(file, 0, kOffset);
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->LoadAsset<platform::Texture>("icon")->pixels(), "rgbargba");
  EXPECT_EQ(bundle->LoadAsset<platform::Sprite>("icon")->rect().width, 2u);
  EXPECT_THAT(bundle->GetDependencies(), ElementsAre("ui/common"));

  auto [dumpCode, dump] = RunTool("dump " + file);
  ASSERT_EQ(dumpCode, 0) << dump;
  EXPECT_THAT(dump, HasSubstr("bundle ui/icons\n"));
  EXPECT_THAT(dump, HasSubstr("asset texture2d\ticon\tassets/icon\t@0\t"));
  EXPECT_THAT(dump, HasSubstr("asset prefab\tCell"));
  EXPECT_THAT(dump, HasSubstr("dependency ui/common\n"));
  EXPECT_THAT(dump, HasSubstr("reference ui/common\tframe\n"));
}

TEST_F(BundletoolTest, BadInputFailsWithAReadableMessage) {
  const std::string bad =
      dir_.Write("bad.json", R"({"name": "x", "assets": [{"type": "movie", "name": "m"}]})");
  const std::string noFile =
      dir_.Write("nofile.json", R"({"name": "x", "assets": [{"type": "text", "name": "t",
                                                          "file": "absent.bin"}]})");
  const std::string junk = dir_.Write("junk.ab", std::string(64, 'j'));
  struct Case {
    std::string args;
    int code;
    const char* says;
  };
  for (const Case& c : std::vector<Case>{
           {"pack " + bad + " " + dir_.path() + "/o.ab", 1, "unknown type \"movie\""},
           {"pack " + noFile + " " + dir_.path() + "/o.ab", 1, "cannot read"},
           {"dump " + junk, 1, "bad magic"},
           {"store " + bad, 2, "usage"},
           {"frobnicate", 2, "usage"},
       }) {
    auto [code, out] = RunTool(c.args);
    EXPECT_EQ(code, c.code) << c.args << "\n" << out;
    EXPECT_THAT(out, HasSubstr(c.says)) << c.args;
  }
}

}  // namespace
}  // namespace platformtest
