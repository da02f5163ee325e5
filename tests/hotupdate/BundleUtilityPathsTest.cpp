/*
 * Checks how the bundle utilities compute paths, save and find files under the data folder, parse
 * version text and collect zip bundles from the local store. Tests run against a real temporary
 * folder and read the log to tell which branch was taken. Paths follow the current engine, so a
 * test that needs another folder or platform restarts it with FreshProcess before asking again.
 * The zip tests write an encrypted version list first, because the check starts from that list and
 * then looks for the bundle files.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/Debugger.h"
#include "hotupdate/BundleUtility.h"
#include "platform/Files.h"
#include "support/EngineFixture.h"

namespace DezezOvuridIrived {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

using BundleUtilityPathsTest = testsupport::EngineTest;

// Asked anew on each call, so the expected paths follow the engine that FreshProcess starts.
std::string DataPath() {
  return platform::App().persistentDataPath();
}

TEST_F(BundleUtilityPathsTest, ComputedConstantsFollowTheEngineAndSettings) {
  EXPECT_EQ(BundleUtility::LocalAssetBundlePath(), DataPath() + "/Patches");
  EXPECT_EQ(BundleUtility::ExtensionPatchPath(), DataPath() + "/ExtPatches");
  EXPECT_EQ(BundleUtility::SecretKey(), "90415263");
  // Checks the length only; the constants test compares the text.
  EXPECT_EQ(BundleUtility::AssetBundleSecret()->size(), 8u);
  EXPECT_EQ(BundleUtility::TestFileUrl(), "");
  EXPECT_EQ(BundleUtility::AssetBundleOffset, 18);

  // A new engine with another data folder is picked up once the statics are reset.
  std::string before = BundleUtility::LocalAssetBundlePath();
  // The folder is replaced before FreshProcess, so that the new engine starts on it. The path kept
  // in "before" shows that the result changed.
  data_ = std::make_unique<testsupport::TempDir>();
  FreshProcess();
  EXPECT_NE(BundleUtility::LocalAssetBundlePath(), before);
  EXPECT_EQ(BundleUtility::LocalAssetBundlePath(), DataPath() + "/Patches");
}

TEST_F(BundleUtilityPathsTest, PlatformNameOfTheRunningPlatform) {
  // The match is exact: "android" in lower case yields no name, just like an unsupported or empty
  // platform.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"Android", "Android"}, {"iOS", "iOS"},          {"OSX", "OSX"},     {"Windows", "Windows"},
      {"WebGL", "WebGL"},     {"Linux", std::nullopt}, {"", std::nullopt}, {"android", std::nullopt}};
  for (const auto& [running, name] : cases) {
    // The platform is a fact of the engine, so each case starts a fresh one.
    platform::AppFacts facts;
    facts.platform = running;
    FreshProcess(testsupport::DemoPackage(), facts);
    EXPECT_EQ(BundleUtility::GetPlatformName(), name) << running;
  }
}

TEST_F(BundleUtilityPathsTest, PersistentRootsFilesAndSaving) {
  EXPECT_THAT(BundleUtility::persistentDataPaths(), ElementsAre(DataPath()));
  EXPECT_EQ(BundleUtility::persistentDataPath(), DataPath());
  EXPECT_EQ(BundleUtility::persistentDataPathInternal(), DataPath());
  EXPECT_EQ(BundleUtility::persistentDataPathExternal(), std::nullopt);

  // An empty name finds nothing, although the data folder itself exists.
  EXPECT_EQ(BundleUtility::GetPersistentFile(""), std::nullopt);
  // Nothing is saved yet. The same lookup succeeds after SaveData below, which also creates the
  // folder "a" and logs it once.
  EXPECT_EQ(BundleUtility::GetPersistentFile("a/b.txt"), std::nullopt);
  EXPECT_TRUE(BundleUtility::SaveData("a/b.txt", "one"));
  EXPECT_EQ(log_->Count("creating directory: " + DataPath() + "/a"), 1);
  EXPECT_EQ(BundleUtility::GetPersistentFile("a/b.txt"), DataPath() + "/a/b.txt");
  EXPECT_TRUE(BundleUtility::FileExists(DataPath(), "a/b.txt"));
  EXPECT_FALSE(BundleUtility::FileExists(DataPath() + "/none", "a/b.txt"));

  EXPECT_TRUE(BundleUtility::SaveData("a/b.txt", "two"));  // over the file a root holds
  EXPECT_EQ(platform::Files::ReadAll(DataPath() + "/a/b.txt"), "two");

  log_->Clear();
  // The last argument is the index of the first root to try. There is a single root, at index 0,
  // so starting at 1 leaves none and the save fails without trying to write.
  EXPECT_FALSE(BundleUtility::SaveData("c.txt", "x", 1));  // no root from index 1 on
  EXPECT_EQ(log_->Count("couldn't save data to any persistent data path"), 1);
  // A folder in the file's place: the write fails, is logged, and no root takes it.
  fs::create_directories(DataPath() + "/d.txt");
  log_->Clear();
  EXPECT_FALSE(BundleUtility::SaveData("d.txt", "x"));
  EXPECT_EQ(log_->Count("couldn't save data to: " + DataPath() + "/d.txt"), 1);
  EXPECT_EQ(log_->Count("couldn't save data to any persistent data path"), 1);
}

TEST_F(BundleUtilityPathsTest, NamesThatLeaveTheDataFolderAreRefused) {
  // Files where each name would lead: beside the data folder and far outside it.
  const std::string beside = fs::path(DataPath()).parent_path().string() + "/beside.txt";
  // The file holds "old" beforehand, so a save that escaped would show as changed content.
  ASSERT_EQ(platform::Files::WriteAtomic(beside, "old"), "");
  // Two names climb out with "..", one of them after first entering a folder, and the third is an
  // absolute path.
  for (const std::string& name : std::vector<std::string>{"../beside.txt", "a/../../beside.txt", beside}) {
    SCOPED_TRACE(name);
    log_->Clear();
    EXPECT_EQ(BundleUtility::GetPersistentFile(name), std::nullopt);
    EXPECT_FALSE(BundleUtility::SaveData(name, "new"));
    EXPECT_FALSE(BundleUtility::SaveData(name, "new", 0));
    // The lookup and the two saves log one error each, which makes three; two of them carry the
    // save message.
    EXPECT_EQ(log_->Count(platform::LogLevel::Error), 3);
    EXPECT_EQ(log_->Count("couldn't save data outside the data folder: " + name), 2);
  }
  EXPECT_EQ(platform::Files::ReadAll(beside), "old");
  // A name that only looks like a climb stays inside.
  EXPECT_TRUE(BundleUtility::SaveData("a..b/..c", "x"));
  // "a..b" and "..c" contain dots but are ordinary names, so the refusal goes by whole path
  // components and not by a search for "..".
  EXPECT_EQ(platform::Files::ReadAll(DataPath() + "/a..b/..c"), "x");
}

TEST_F(BundleUtilityPathsTest, PersistentDataPathFromComponents) {
  // Leaves out the root, so /tmp/x becomes "tmp", "x"; the call puts the leading slash back.
  std::vector<std::string> components;
  for (const auto& part : fs::path(DataPath()).relative_path())
    components.push_back(part.string());
  components.push_back("store");

  EXPECT_EQ(BundleUtility::GetPersistentDataPath(components), DataPath() + "/store");
  EXPECT_EQ(log_->Count("creating directory: " + DataPath() + "/store"), 1);
  EXPECT_TRUE(BundleUtility::IsDirectoryWritable(DataPath() + "/store"));
  EXPECT_TRUE(fs::is_empty(DataPath() + "/store"));  // the probe file is gone

  // Now the path ends in missing-parent/store. Only the last folder may be created, so the missing
  // one above it gives no result.
  components.back() = "missing-parent";
  components.push_back("store");
  EXPECT_EQ(BundleUtility::GetPersistentDataPath(components), std::nullopt);
  EXPECT_FALSE(BundleUtility::IsDirectoryWritable(DataPath() + "/missing-parent"));
}

TEST_F(BundleUtilityPathsTest, ResolveVersionInfosKeepsDistinctTrimmedLines) {
  std::vector<std::string> infos = {"stale"};
  std::optional<std::string> error;
  // The completely empty line is dropped before trimming, while the line of two spaces is trimmed
  // to "" and kept. The second "1.0" is a duplicate and is dropped, and "stale" goes because the
  // list is cleared first.
  EXPECT_TRUE(BundleUtility::ResolveVersionInfos(" 1.0 \r\n\n1.1\n1.0\n  \n2.0", infos, error));
  EXPECT_THAT(infos, ElementsAre("1.0", "1.1", "", "2.0"));
  EXPECT_EQ(error, std::nullopt);
  // Absent text is a failure: the list is emptied, so no entries of the earlier call survive, and
  // the error is filled in.
  EXPECT_FALSE(BundleUtility::ResolveVersionInfos(std::nullopt, infos, error));
  EXPECT_TRUE(infos.empty());
  EXPECT_THAT(error.value_or(""), ::testing::StartsWith("Failed resolving version data: "));
}

// Writes version lists the way the store holds them, encrypted with the key the utilities read
// them with.
class CheckZipFileTest : public testsupport::EngineTest {
 protected:
  std::string Store() { return BundleUtility::LocalAssetBundlePath(); }
  void WriteVersion(const std::string& plain) {
    // Needed before the write, since a fresh data folder has no store yet.
    fs::create_directories(Store());
    ASSERT_EQ(platform::Files::WriteAtomic(Store() + "/version",
                                           BundleUtility::Encrypt(plain, *BundleUtility::SecretKey())),
              "");
  }
};

TEST_F(CheckZipFileTest, CollectsPresentZipBundlesAndSkipsBadMd5s) {
  const std::string present = "0123456789abcdef0123456789abcdef";
  const std::string absent = "fedcba9876543210fedcba9876543210";
  // After the version line each row is name, MD5 and size, split by tabs. a.zip is collected;
  // b.zip has no file; c.txt is not a zip although its file is there; d.zip and e.zip carry
  // malformed MD5s, a path and upper-case digits, and are logged and skipped.
  WriteVersion("1.0\na.zip\t" + present + "\t3\nb.zip\t" + absent + "\t3\nc.txt\t" + present +
               "\t3\nd.zip\t../version\t3\ne.zip\t" + std::string(32, 'A') + "\t3\n");
  ASSERT_EQ(platform::Files::WriteAtomic(Store() + "/" + present, "zip"), "");

  std::shared_ptr<AssetInfoMap> zips;
  // The result is true only when the list was read and no zip bundle is waiting. A zip that was
  // found gives false, and so does an unreadable list, as the next test shows.
  EXPECT_FALSE(BundleUtility::CheckZipFile(zips));  // found one
  ASSERT_NE(zips, nullptr);
  ASSERT_EQ(zips->size(), 1u);
  EXPECT_EQ(zips->begin()->AssetBundleName, "a.zip");
  EXPECT_EQ(log_->Count(platform::LogLevel::Error), 2);  // d.zip and e.zip
  EXPECT_EQ(log_->Count("d.zip"), 1);

  WriteVersion("1.0\nc.txt\t" + present + "\t3\n");
  EXPECT_TRUE(BundleUtility::CheckZipFile(zips));
  // The result is replaced on each call, so a.zip of the first call is gone.
  EXPECT_TRUE(zips->empty());
}

TEST_F(CheckZipFileTest, MissingOrUnreadableListFails) {
  std::shared_ptr<AssetInfoMap> zips;
  EXPECT_FALSE(BundleUtility::CheckZipFile(zips));
  EXPECT_EQ(log_->Count("File dosen't exist: version"), 1);

  fs::create_directories(Store());
  // Plain text where encrypted text is expected, so resolving the list fails even though the file
  // is there.
  ASSERT_EQ(platform::Files::WriteAtomic(Store() + "/version", "1.0\na.zip\tm\t1\n"), "");  // not encrypted
  EXPECT_FALSE(BundleUtility::CheckZipFile(zips));
  EXPECT_EQ(log_->Count("resolve local version file failed: Failed resolving version data: "), 1);

  // Gated: silent while the switch is off.
  AppEntry::Debugger::LogOpen = false;
  log_->Clear();
  EXPECT_FALSE(BundleUtility::CheckZipFile(zips));
  EXPECT_EQ(log_->Lines().size(), 0u);
}

TEST_F(BundleUtilityPathsTest, PrintAssetBundleInfosWritesOneGatedLine) {
  // A null map writes nothing at all, not even the heading.
  BundleUtility::PrintAssetBundleInfos(nullptr);
  EXPECT_EQ(log_->Lines().size(), 0u);
  // The output keeps the order of the list, b before a. Both entries go into a single log line,
  // with the heading joined directly to the first.
  AssetInfoMap map{{"b", "m2", 22}, {"a", "m1", 1}};  // list order, not name order
  BundleUtility::PrintAssetBundleInfos(&map);
  EXPECT_THAT(log_->Texts(),
              ElementsAre("PrintAssetBundleInfosname: b, MD5: m2, size: 22\nname: a, MD5: m1, size: 1\n"));
}

}  // namespace
}  // namespace DezezOvuridIrived
