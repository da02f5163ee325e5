#include "bundles/ResVersionABMode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>

#include "bundles/ResMgr.h"
#include "hotupdate/BundleUpdate.h"
#include "hotupdate/BundleUtility.h"
#include "platform/Files.h"
#include "support/BundleFixtures.h"
#include "support/EngineFixture.h"

namespace DezezOvuridIrived {
namespace {

using Location = AssetBundleLocation;

std::string Md5(unsigned n) {
  char text[33];
  std::snprintf(text, sizeof text, "%032x", n);
  return text;
}

class ResVersionTest : public testsupport::EngineTest {
 protected:
  std::string Store() const { return BundleUtility::LocalAssetBundlePath(); }
  void WriteStoreFile(const std::string& name, const std::string& bytes = "x") const {
    std::filesystem::create_directories(Store());
    data_->Write("data/Patches/" + name, bytes);
  }
  void WriteLocalList(const std::string& text) const { WriteStoreFile(BundleUtility::VersionFileName, text); }
  static void AddBuiltIn(const std::string& name, const std::string& md5, int32_t size,
                         ABLocationType type = ABLocationType::Normal, int32_t group = 0) {
    AssetInfo info{name, md5, size, type, group};
    BundleUpdate::ExistStreamingVersion = true;
    BundleUpdate::StreamingAssetInfos.Add(info);
    BundleUpdate::StreamingAssetMD5Infos.try_emplace(md5, info);
  }
  // The entry as "location md5 size group", or "absent".
  std::string Entry(const std::string& name) const {
    auto it = table_.DataMap.find(name);
    if (it == table_.DataMap.end()) return "absent";
    const auto& d = *it->second;
    static const char* kLocations[] = {"Local", "Streaming", "Extension"};
    return std::string(kLocations[static_cast<int>(d.Location)]) + " " + d.ResHash + " " +
           std::to_string(d.ResSize) + " " + std::to_string(d.Group);
  }

  ResVersionABMode table_;
};

TEST_F(ResVersionTest, NoListAtAllFailsWithItsError) {
  EXPECT_FALSE(table_.ReadSync());
  EXPECT_TRUE(table_.DataMap.empty());
  EXPECT_TRUE(log_->Contains("[ReadSync]BundleUpdate.ExistStreamingVersion is not exist."));
  EXPECT_TRUE(log_->Contains("[Native]ReadSync Init AssetBundle Config."));
}

TEST_F(ResVersionTest, WithoutLocalListTheBuiltInListIsTheTable) {
  AddBuiltIn("ui/normal", Md5(1), 10, ABLocationType::Normal, 2);
  AddBuiltIn("ui/dynamic", Md5(2), 20, ABLocationType::Dynamic, 3);
  ASSERT_TRUE(table_.ReadSync());
  EXPECT_EQ(Entry("ui/normal"), "Streaming " + Md5(1) + " 10 2");
  EXPECT_EQ(Entry("ui/dynamic"), "Local " + Md5(2) + " 20 3");

  ResMgr::IsUseDynamicRes = false;
  ASSERT_TRUE(table_.ReadSync());
  EXPECT_EQ(Entry("ui/dynamic"), "Streaming " + Md5(2) + " 20 3");
}

TEST_F(ResVersionTest, LocalListPlacesEachBundleByItsRules) {
  AddBuiltIn("pkg/renamed", Md5(3), 33, ABLocationType::Normal, 7);   // carries line c's MD5
  AddBuiltIn("pkg/normal", Md5(5), 55, ABLocationType::Normal, 8);    // carries line e's MD5
  AddBuiltIn("pkg/dynamic", Md5(6), 66, ABLocationType::Dynamic, 9);  // line f's MD5, but dynamic
  WriteStoreFile(Md5(1));
  WriteStoreFile(Md5(2));  // the duplicate's MD5: present, yet the first line wins
  WriteStoreFile(Md5(8) + ".tmp");
  WriteStoreFile(".hidden");
  std::filesystem::create_directories(Store() + "/" + Md5(9));  // a folder is not a file
  WriteLocalList(
      "1.0.0.7\n"
      "a\t" +
      Md5(1) + "\t10\n" + "a\t" + Md5(2) + "\t20\n" + "c\t" + Md5(3) +
      "\t30\t0\t1\n" +                     // normal, missing locally, built in under another name
      "d\t" + Md5(4) + "\t40\n" +          // normal, nowhere
      "e\t" + Md5(5) + "\t50\t1\t2\n" +    // dynamic, built in as normal
      "f\t" + Md5(6) + "\t60\t1\t2\n" +    // dynamic, built in only as dynamic
      "g\t" + Md5(7) + "\t70\t1\t4\r\n" +  // dynamic, nowhere; CR before LF
      "h\t" + Md5(8) + "\t80\t0\n" +       // local file with an extension; 4 fields
      "i\t" + Md5(9) + "\t90\n" +          // only a folder of that name
      "j\t" + Md5(10) + "\n" +             // 2 fields: skipped
      "k\t" + Md5(1) + "\t5\t0\t6\textra\tfields\n");
  ASSERT_TRUE(table_.ReadSync());

  EXPECT_EQ(Entry("a"), "Local " + Md5(1) + " 10 0");
  EXPECT_EQ(Entry("c"), "absent");
  EXPECT_EQ(Entry("pkg/renamed"), "Streaming " + Md5(3) + " 33 7");
  EXPECT_EQ(Entry("d"), "absent");
  EXPECT_EQ(Entry("e"), "absent");
  EXPECT_EQ(Entry("pkg/normal"), "Streaming " + Md5(5) + " 55 8");
  EXPECT_EQ(Entry("f"), "Local " + Md5(6) + " 60 2");
  EXPECT_EQ(Entry("g"), "Local " + Md5(7) + " 70 4");
  EXPECT_EQ(Entry("h"), "Local " + Md5(8) + " 80 0");
  EXPECT_EQ(Entry("i"), "absent");
  EXPECT_EQ(Entry("j"), "absent");
  EXPECT_EQ(Entry("k"), "Local " + Md5(1) + " 5 6");
  EXPECT_EQ(table_.DataMap.size(), 7u);

  // The file with an extension is found, but the path names the MD5 alone.
  std::shared_ptr<ResItem::ResItemData> h;
  ASSERT_TRUE(table_.TryGetValue("h", h));
  EXPECT_EQ(h->ResFullPath, Store() + "/" + Md5(8));
}

TEST_F(ResVersionTest, DynamicLinesFollowTheSwitch) {
  AddBuiltIn("pkg/normal", Md5(5), 55);
  WriteLocalList("v\ne\t" + Md5(5) + "\t50\t1\ng\t" + Md5(7) + "\t70\t1\n");
  ResMgr::IsUseDynamicRes = false;
  ASSERT_TRUE(table_.ReadSync());
  // Treated as normal lines: the built-in copy, or nothing.
  EXPECT_EQ(Entry("pkg/normal"), "Streaming " + Md5(5) + " 55 0");
  EXPECT_EQ(Entry("g"), "absent");
}

TEST_F(ResVersionTest, NumberFieldsMustBeDecimal32BitIntegers) {
  struct Case {
    const char* field;
    bool ok;
  };
  const Case cases[] = {{"12", true},          {" +12\r", true}, {"\v-0\f", true},       {"2147483647", true},
                        {"", false},           {"abc", false},   {"1.5", false},         {"1 2", false},
                        {"2147483648", false}, {"-", false},     {"99999999999", false}, {"0x10", false}};
  WriteStoreFile(Md5(1));
  WriteStoreFile(Md5(2));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("field '") + c.field + "'");
    // The field as size, as location type and as group; the line before it stays either way.
    for (int column = 2; column <= 4; ++column) {
      std::string fields[] = {"b", Md5(2), "1", "0", "0"};
      fields[column] = c.field;
      WriteLocalList("v\na\t" + Md5(1) + "\t1\n" + fields[0] + "\t" + fields[1] + "\t" + fields[2] + "\t" +
                     fields[3] + "\t" + fields[4] + "\n");
      EXPECT_EQ(table_.ReadSync(), c.ok) << "column " << column;
      EXPECT_NE(Entry("a"), "absent");
    }
  }
}

TEST_F(ResVersionTest, EmptyListGivesAnEmptyTable) {
  AddBuiltIn("pkg/normal", Md5(5), 55);
  WriteLocalList("");
  EXPECT_TRUE(table_.ReadSync());
  EXPECT_TRUE(table_.DataMap.empty());
}

TEST_F(ResVersionTest, EntriesThatWouldNameABadFileAreRefused) {
  const std::string bad[] = {"../../../../etc/passwd", Md5(1).substr(1), "0123456789ABCDEF0123456789ABCDEF",
                             Md5(1) + "0", "0123456789abcdef0123456789abcdeg"};
  std::string list = "v\n";
  int n = 0;
  for (const std::string& md5 : bad) {
    WriteStoreFile(std::filesystem::path(md5).filename().string());
    list += "local" + std::to_string(n) + "\t" + md5 + "\t1\n";
    list += "dynamic" + std::to_string(n++) + "\t" + md5 + "\t1\t1\n";
  }
  // A refused first line keeps its name taken: the good line after it does not stand in.
  list += "dup\t../" + Md5(3) + "\t1\t1\ndup\t" + Md5(3) + "\t1\t1\n";
  // A negative size is kept as written (the sums count it as 0).
  list += "neg\t" + Md5(1) + "\t-5\t1\n";
  WriteLocalList(list + "good\t" + Md5(2) + "\t1\t1\n");
  AddBuiltIn("builtin/bad", "Z" + Md5(3).substr(1), 3);
  ASSERT_TRUE(table_.ReadSync());
  EXPECT_EQ(table_.DataMap.size(), 2u);
  EXPECT_EQ(Entry("good"), "Local " + Md5(2) + " 1 0");
  EXPECT_EQ(Entry("neg"), "Local " + Md5(1) + " -5 0");
  EXPECT_EQ(Entry("dup"), "absent");
  // Every dynamic line, the normal lines whose file is there (all but the path), the first "dup".
  EXPECT_EQ(log_->Count("refused"), 5 + 4 + 1);

  std::filesystem::remove(Store() + "/version");
  ASSERT_TRUE(table_.ReadSync());
  EXPECT_TRUE(table_.DataMap.empty());
  EXPECT_EQ(log_->Count("refused"), 11);
}

TEST_F(ResVersionTest, NamesAreReadAsUtf8LikeTheHotUpdateReadsThem) {
  WriteStoreFile(Md5(1));
  WriteLocalList("v\nui/\xFF\t" + Md5(1) + "\t1\n");
  ASSERT_TRUE(table_.ReadSync());
  EXPECT_EQ(Entry("ui/\xEF\xBF\xBD"), "Local " + Md5(1) + " 1 0");
}

TEST_F(ResVersionTest, AListThatCannotBeReadFailsTheBuild) {
  std::filesystem::create_directories(Store());
  // A regular file whose read fails, also for root.
  std::filesystem::create_symlink("/proc/self/mem", Store() + "/version");
  AddBuiltIn("pkg/a", Md5(1), 10);
  EXPECT_FALSE(table_.ReadSync());
  EXPECT_TRUE(table_.DataMap.empty());
  EXPECT_EQ(log_->Count("[ReadSync]cannot read"), 1);
}

TEST_F(ResVersionTest, LookupFillsThePathOnceAndUpdateMakesItComputeAgain) {
  AddBuiltIn("pkg/a", Md5(1), 10);
  AddBuiltIn("pkg/b", Md5(2), 20, ABLocationType::Dynamic);
  ASSERT_TRUE(table_.ReadSync());
  std::shared_ptr<ResItem::ResItemData> a, b;
  EXPECT_TRUE(table_.DataMap.at("pkg/a")->ResFullPath.empty());
  ASSERT_TRUE(table_.TryGetValue("pkg/a", a));
  ASSERT_TRUE(table_.TryGetValue("pkg/b", b));
  EXPECT_EQ(a->ResFullPath, platform::App().packagePath() + "!assets/Patches/" + Md5(1));
  EXPECT_EQ(b->ResFullPath, Store() + "/" + Md5(2));
  EXPECT_FALSE(table_.TryGetValue("pkg/none", a));

  // The item holds the same entry: it sees the update, and the next lookup fills the path again.
  std::shared_ptr<ResItem::ResItemData> held = table_.DataMap.at("pkg/a");
  table_.UpdateResItem("pkg/a", 11, Md5(9));
  EXPECT_EQ(held->ResHash, Md5(9));
  EXPECT_EQ(held->ResSize, 11);
  EXPECT_TRUE(held->ResFullPath.empty());
  EXPECT_EQ(held->Location, Location::Streaming);
  ASSERT_TRUE(table_.TryGetValue("pkg/a", a));
  EXPECT_EQ(held->ResFullPath, platform::App().packagePath() + "!assets/Patches/" + Md5(9));

  table_.UpdateResItem("pkg/a", 12, "../evil");  // refused
  table_.UpdateResItem("pkg/none", 1, Md5(4));   // nothing to update
  EXPECT_EQ(held->ResHash, Md5(9));
  EXPECT_EQ(held->ResSize, 11);
  EXPECT_EQ(table_.DataMap.size(), 2u);
}

TEST_F(ResVersionTest, GroupSizesAreSummedIn64Bits) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  table_.AddResItemData(Location::Local, "a", Md5(1), kMax, 1);
  table_.AddResItemData(Location::Local, "b", Md5(2), kMax, 1);
  table_.AddResItemData(Location::Streaming, "c", Md5(3), 5, 2);
  table_.AddResItemData(Location::Streaming, "c", Md5(4), 7, 2);   // the first entry per name wins
  table_.AddResItemData(Location::Streaming, "d", Md5(5), -9, 2);  // adds nothing to its group
  EXPECT_EQ(table_.GetResGroupSize64(1), 2 * int64_t{kMax});
  EXPECT_EQ(table_.GetResGroupSize(1), kMax);
  EXPECT_EQ(table_.GetResGroupSize(2), 5);
  EXPECT_EQ(table_.GetResGroupSize(3), 0);
}

TEST_F(ResVersionTest, EachBuildStartsFromScratch) {
  AddBuiltIn("pkg/a", Md5(1), 10);
  ASSERT_TRUE(table_.ReadSync());
  std::shared_ptr<ResItem::ResItemData> old = table_.DataMap.at("pkg/a");
  BundleUpdate::StreamingAssetInfos.clear();
  AddBuiltIn("pkg/b", Md5(2), 20);
  ASSERT_TRUE(table_.ReadSync());
  EXPECT_EQ(Entry("pkg/a"), "absent");
  EXPECT_EQ(old->ResName, "pkg/a");  // still usable by whoever holds it
}

// The stores the project's writer makes (as bundletool's `store` does) read back as a table
// whose entries open.
TEST_F(ResVersionTest, TableOverWrittenStoresOpensItsBundles) {
  testsupport::TempDir package;
  MakeEngine(package.path());
  testsupport::BundleBuilder a("ui/a"), dyn("ui/dyn"), b("ui/b");
  a.Text("notes", "in the package");
  dyn.Text("notes", "downloadable");
  b.Text("notes", "patched");
  auto builtIn =
      testsupport::WritePackageStore(package.path(), "1.0.0.1", {{a.content()}, {dyn.content(), 1, 3}});
  auto local = testsupport::WriteLocalStore(data_->path() + "/data", "1.0.0.2", {{b.content(), 0, 2}});

  // The built-in list as the patch update leaves it.
  std::shared_ptr<AssetInfoMap> infos;
  std::string versionID;
  std::optional<std::string> error;
  ASSERT_TRUE(BundleUtility::ResolveDecryptedVersionData(platform::Files::ReadAll(builtIn.result.versionFile),
                                                         infos, versionID, error));
  for (const AssetInfo& info : *infos)
    AddBuiltIn(info.AssetBundleName, info.MD5, info.Size, info.LocationType, info.Group);

  // The local list also names the built-in bundle ui/a, which the local store lacks.
  std::string list = *platform::Files::ReadAll(local.result.versionFile);
  list += "ui/a\t" + builtIn.Md5Of("ui/a") + "\t" + std::to_string(builtIn.Entry("ui/a").size) + "\n";
  ASSERT_EQ(platform::Files::WriteAtomic(local.result.versionFile, list), "");

  ASSERT_TRUE(table_.ReadSync());
  EXPECT_EQ(Entry("ui/b"),
            "Local " + local.Md5Of("ui/b") + " " + std::to_string(local.Entry("ui/b").size) + " 2");
  EXPECT_EQ(Entry("ui/a"),
            "Streaming " + builtIn.Md5Of("ui/a") + " " + std::to_string(builtIn.Entry("ui/a").size) + " 0");
  EXPECT_EQ(Entry("ui/dyn"), "absent");  // not in the local list
  EXPECT_NE(Entry("Android"), "absent");
  for (const char* name : {"ui/a", "ui/b", "Android"}) {
    SCOPED_TRACE(name);
    std::shared_ptr<ResItem::ResItemData> data;
    ASSERT_TRUE(table_.TryGetValue(name, data));
    auto item = std::make_shared<ResItem>(data);
    item->LoadSync(nullptr);
    ASSERT_NE(item->Bundle(), nullptr);
    EXPECT_EQ(item->Bundle()->name(), name);
  }
}

}  // namespace
}  // namespace DezezOvuridIrived
