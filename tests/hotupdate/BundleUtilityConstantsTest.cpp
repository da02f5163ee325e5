// The constants of the bundle utilities: every file name, folder, switch and setting the two
// bundle stores and the hot update agree on, and the paths computed from the data folder.
#include <gtest/gtest.h>

#include <string>

#include "hotupdate/BundleUtility.h"
#include "support/EngineFixture.h"

namespace DezezOvuridIrived {
namespace {

using BundleUtilityConstantsTest = testsupport::EngineTest;

// Turns a switch into a word, because the table below compares strings only.
std::string Text(bool b) {
  return b ? "true" : "false";
}

// Compares every row as text, so paths, numbers, switches and optional values share one loop. A
// new constant needs one more row here.
TEST_F(BundleUtilityConstantsTest, EveryConstantHasItsValue) {
  // Read from the running engine, since the two patch folders are computed from it: with a data
  // folder of /d, the rows expect /d/Patches and /d/ExtPatches.
  const std::string data = platform::App().persistentDataPath();
  struct Row {
    const char* name;
    // Holds its own copy as a string. Optional values arrive through value_or, so an absent one
    // reads "(none)" and fails its row instead of being dereferenced.
    std::string value;
    std::string expected;
  };
  // The length of the offset sign and the offset itself are separate rows that both expect 18, so
  // changing one without the other shows up here.
  const Row rows[] = {
      {"LocalAssetBundlePath", BundleUtility::LocalAssetBundlePath(), data + "/Patches"},
      {"AssetsRoot", BundleUtility::AssetsRoot, "Assets/ResourcesAssets"},
      {"ResourcesFolderName", BundleUtility::ResourcesFolderName, "Resources"},
      {"DynamicFolderName", BundleUtility::DynamicFolderName, "DynamicFiles"},
      {"VersionFileName", BundleUtility::VersionFileName, "version"},
      {"versions", BundleUtility::versions, "versions.txt"},
      {"ZipFileName", BundleUtility::ZipFileName, "Resources.zip"},
      {"PatchListFileName", BundleUtility::PatchListFileName, "PatchesList.txt"},
      {"CheckPatchMD5FileName", BundleUtility::CheckPatchMD5FileName, "CheckPatchMD5.txt"},
      {"SecretKey", BundleUtility::SecretKey().value_or("(none)"), "90415263"},
      {"abExtension", BundleUtility::abExtension, ".ab"},
      {"InitResVersion", BundleUtility::InitResVersion, "init_res_version.dat"},
      {"TestMarkFile", BundleUtility::TestMarkFile, "test_mark.dat"},
      {"ResVersionFileName", BundleUtility::ResVersionFileName, "resVersion"},
      {"TestFileUrl", BundleUtility::TestFileUrl(), ""},
      {"EnableAssetBundleEncrypt", Text(BundleUtility::EnableAssetBundleEncrypt), "false"},
      {"AssetBundleSecret", BundleUtility::AssetBundleSecret().value_or("(none)"), "Gq#7m$Lw"},
      {"AssetBundleOffsetSign length", std::to_string(BundleUtility::AssetBundleOffsetSign.size()), "18"},
      {"AssetBundleOffset", std::to_string(BundleUtility::AssetBundleOffset), "18"},
      {"EnableAssetBundleOffset", Text(BundleUtility::EnableAssetBundleOffset), "true"},
      {"ExtensionPatchPath", BundleUtility::ExtensionPatchPath(), data + "/ExtPatches"},
      {"ExtensionFolder", BundleUtility::ExtensionFolder, "DownLoadRes"},
      {"ExtensionResourcesFolder", BundleUtility::ExtensionResourcesFolder, "ExtensionResources"},
      {"ExtensionResManifest", BundleUtility::ExtensionResManifest, "resManifest"},
      {"ExtensionZipFile", BundleUtility::ExtensionZipFile, "ExtensionPatch.zip"},
      {"DataTableUpdateInGameFile", BundleUtility::DataTableUpdateInGameFile, "lua/datatable_uig"},
      {"EnableDynamicRes", Text(BundleUtility::EnableDynamicRes), "true"},
      {"WebGLResUrl", BundleUtility::WebGLResUrl, ""},
  };
  // With an empty data folder both sides of the path rows would shrink to the bare "/Patches" and
  // "/ExtPatches" and still agree, so the test stops first.
  ASSERT_FALSE(data.empty());
  // EXPECT keeps the loop going, so one run reports each row that differs, under its name.
  for (const Row& row : rows)
    EXPECT_EQ(row.value, row.expected) << row.name;
}

}  // namespace
}  // namespace DezezOvuridIrived
