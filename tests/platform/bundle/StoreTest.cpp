// Stores as the store writer makes them, read back the way the hot update and the bundle table
// read them: the version list through BundleUtility, the bundles by their MD5. bundletool's
// `store` is tested in BundletoolTest.cpp.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "StoreChecks.h"
#include "hotupdate/BundleUtility.h"
#include "platform/AssetBundle.h"
#include "support/BundleFixtures.h"
#include "support/EngineFixture.h"

namespace platformtest {
namespace {

using DezezOvuridIrived::BundleUtility;
using platform::AssetBundle;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testsupport::BundleBuilder;
namespace pb = platform::bundle;

// Handed to LoadFromFile whenever a test here opens a stored bundle. Taking it from BundleUtility
// keeps the reading side of the tests in step with the hot update's own constant.
constexpr uint64_t kOffset = BundleUtility::AssetBundleOffset;

class StoreTest : public testsupport::EngineTest {
 protected:
  // The two numbers after each content come back from the version list as the entry's LocationType
  // and Group, so the dll bundle's 1 and 3 are what the package test reads back. ui/main depends
  // on shader/common but stands before it, which lets the tests tell the given order from a
  // dependency order. Each call builds a fresh vector that a test may change freely.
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
  for (const DezezOvuridIrived::AssetInfo& info : *list.infos)
    names.push_back(info.AssetBundleName);
  // In the order written: the bundles as given, then the manifest bundle.
  EXPECT_THAT(names, ElementsAre("ui/main", "shader/common", "hotupdatedll/maindll", "Android"));
  EXPECT_EQ(list.infos->at("ui/main").Group, 2);
  // LocationType is cast so that it can be compared with the plain number given in Bundles().
  EXPECT_EQ(static_cast<int>(list.infos->at("hotupdatedll/maindll").LocationType), 1);
  EXPECT_EQ(list.infos->at("hotupdatedll/maindll").Group, 3);
  ExpectEntriesMatchFiles(list, pkg + "/assets/Patches");

  // The platform bundle's manifest knows every other bundle and their dependencies.
  auto android = AssetBundle::LoadFromFile(pkg + "!assets/Patches/" + store.Md5Of("Android"), 0, kOffset);
  ASSERT_TRUE(android);
  // The manifest lives inside the bundle named Android, so that bundle has to be opened first.
  // Both pointers are asserted before use because the checks below dereference them.
  auto* m = android->LoadAsset<platform::AssetBundleManifest>("AssetBundleManifest");
  ASSERT_TRUE(m);
  // Three names here against four in the version list: the manifest bundle has an entry of its own
  // in the list but does not name itself.
  EXPECT_THAT(m->GetAllAssetBundles(), ElementsAre("ui/main", "shader/common", "hotupdatedll/maindll"));
  EXPECT_THAT(m->GetAllDependencies("ui/main"), ElementsAre("shader/common"));

  // The path has "!" between the package and the inner path, while the entry check above reads the
  // same stored file with "/". The file name is the MD5, so it has to be looked up by bundle name.
  auto dll =
      AssetBundle::LoadFromFile(pkg + "!assets/Patches/" + store.Md5Of("hotupdatedll/maindll"), 0, kOffset);
  ASSERT_TRUE(dll);
  // The asset was added under a mixed-case path and is listed in lower case.
  EXPECT_THAT(dll->GetAllAssetNames(), ElementsAre("assets/resourcesassets/hotupdatedll/maindll.bytes"));
  EXPECT_EQ(log_->Count(platform::LogLevel::Error), 0);
}

TEST_F(StoreTest, ServerAndLocalStoresUseTheirFolderAndListNames) {
  auto server = testsupport::WriteServerStore(dir_.path() + "/srv", "1.2.3.4", Bundles());
  // A server store puts the version into the list's file name, whereas the package and local
  // stores name it plainly "version".
  EXPECT_EQ(server.result.versionFile, dir_.path() + "/srv/Resources/version_1.2.3.4");
  VersionList s = ReadList(server.result.versionFile);
  EXPECT_EQ(s.versionId, "1.2.3.4");
  // The three bundles given plus the manifest bundle.
  EXPECT_EQ(s.infos->size(), 4u);
  ExpectEntriesMatchFiles(s, dir_.path() + "/srv/Resources");

  auto local = testsupport::WriteLocalStore(platform::App().persistentDataPath(), "1.2.3.4", Bundles());
  // The store is written under the persistent data path, and its list must land in the folder that
  // BundleUtility itself reports as the local one.
  EXPECT_EQ(local.result.versionFile, BundleUtility::LocalAssetBundlePath() + "/version");
  // Same content, same files.
  EXPECT_EQ(local.Md5Of("ui/main"), server.Md5Of("ui/main"));
}

TEST_F(StoreTest, BadContentIsRefusedBeforeAnyFileIsWritten) {
  // A copy of ui/main goes to the end, so the clash is between bundles that are not neighbours.
  auto twice = Bundles();
  twice.push_back(twice.front());
  auto samePath = Bundles();
  // Repeats the dll bundle's asset inside the same bundle. The bundle names stay unique, so this
  // case can only fail on its assets.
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
    // The folder itself must be absent, so the content has to be checked before the directory is
    // created. Both cases share the path, and a leftover from the first would fail the second as
    // well.
    EXPECT_FALSE(std::filesystem::exists(folder));
  }
}

}  // namespace
}  // namespace platformtest
