// Typed reads of bundle items: the main asset and its cache, named assets, type tests, template
// clones, array reads, and how each outcome calls back.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "BundleItemFixture.h"
#include "platform/Files.h"
#include "platform/GameObject.h"
#include "platform/bundle/AssetType.h"
#include "platform/bundle/Container.h"

namespace DezezOvuridIrived {
namespace {

using S = ResItemState;
using testing_support::BundleItemTest;
using testsupport::BundleBuilder;

// "name id", with the asset's name (a clone: "clone:" + its object's name) or "none".
std::string Describe(platform::Object* o, int32_t id) {
  std::string what = "none";
  if (auto* asset = dynamic_cast<platform::Asset*>(o)) what = asset->name();
  if (auto* go = dynamic_cast<platform::GameObject*>(o)) what = "clone:" + go->name();
  return what + " " + std::to_string(id);
}

class ResItemReadTest : public BundleItemTest {
 protected:
  // The first entry is a model (skipped by the main-asset search), then a template.
  static BundleBuilder Panel(const std::string& name = "ui/panel") {
    BundleBuilder b(name);
    b.Text("model", "mesh", "assets/ui/model.fbx")
        .Prefab("Panel", {{"Panel", -1, {}}, {"Child", 0, {}}})
        .Texture2D("icon", 2, 2)
        .Material("Mat", "Skeleton/Default")
        .Text("notes", "hello");
    return b;
  }
  template <class T>
  ResItem::ReadCallback<T> Record() {
    return [this](ResItem::ReadAsset<T>* a, int32_t id) { got_.push_back(Describe(a, id)); };
  }
  std::string Last() const { return got_.empty() ? "no call" : got_.back(); }

 public:  // its address is taken in a test body, which is a derived class
  // "type name id" or "none id" of one read of T, synchronous or run for a frame.
  template <class T>
  std::string TypedRead(ResItem& item, const std::string& name, bool async) {
    std::string got = "no call";
    ResItem::ReadCallback<T> record = [&got](ResItem::ReadAsset<T>* a, int32_t id) {
      auto* asset = dynamic_cast<platform::Asset*>(a);
      got = (asset ? std::string(platform::bundle::AssetTypeName(asset->type())) + " " + asset->name()
                   : std::string("none")) +
            " " + std::to_string(id);
    };
    if (!async) {
      item.ReadSync<T>(name, record, 7, false);
    } else {
      mgr_->StartTask(item.Read<T>(name, record, 7, false));
      Frames(1);
    }
    return got;
  }
  // The project's writer stores paths in lower case: give the listed ones their case back in
  // the table of contents (same length) and seal the table again.
  static std::string KeepPathCase(std::string bytes, const std::vector<std::string>& paths) {
    const size_t start = BundleUtility::AssetBundleOffset;  // of the container's header
    const size_t table = start + platform::bundle::kHeaderSize;
    auto u32 = [&](size_t at) {
      uint32_t v = 0;
      for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
      return v;
    };
    const uint32_t tableSize = u32(start + 8);
    for (const std::string& path : paths) {
      std::string lower = path;
      for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      const size_t at = bytes.find(lower, table);
      EXPECT_LT(at, table + tableSize) << path;
      if (at < bytes.size()) bytes.replace(at, path.size(), path);
    }
    uint32_t crc = platform::bundle::Crc32(std::string_view(bytes).substr(table, tableSize));
    for (size_t i = 0; i < 4; ++i, crc >>= 8)
      bytes[start + 12 + i] = static_cast<char>(crc & 0xff);
    return bytes;
  }

  std::vector<std::string> got_;
};

TEST_F(ResItemReadTest, ReadSyncOutcomes) {
  auto item = LoadedItem(Panel());
  struct Row {
    const char* name;
    int32_t (*read)(ResItem&, ResItem::ReadCallback<platform::Asset>);
    const char* callback;
    int32_t result;
  };
  // The callbacks of every row go through one recorder of Object*.
  const Row rows[] = {
      {"MainAssetIsTheFirstNonModel",
       [](ResItem& i, auto cb) { return i.ReadSync<platform::Prefab>("", cb, 5, false); }, "Panel 5", 5},
      {"MainAssetOfAnotherTypeFails",
       [](ResItem& i, auto cb) {
         return i.ReadSync<platform::Texture>(
             "", [cb](auto* a, int32_t id) { cb(a, id); }, 6, false);
       },
       "none 0", 0},
      {"NamedByNameAndType",
       [](ResItem& i, auto cb) {
         return i.ReadSync<platform::Texture>(
             "icon", [cb](auto* a, int32_t id) { cb(a, id); }, 7, false);
       },
       "icon 7", 7},
      {"NamedOfAnotherType",
       [](ResItem& i, auto cb) {
         return i.ReadSync<platform::Texture2D>(
             "Panel", [cb](auto* a, int32_t id) { cb(a, id); }, 8, false);
       },
       "none 0", 0},
      {"MissingName",
       [](ResItem& i, auto cb) {
         return i.ReadSync<platform::TextAsset>(
             "nothing", [cb](auto* a, int32_t id) { cb(a, id); }, 9, false);
       },
       "none 0", 0},
      {"AnyAssetByName",
       [](ResItem& i, auto cb) { return i.ReadSync<platform::Asset>("notes", cb, 10, false); }, "notes 10",
       10},
      {"TemplateCloned",
       [](ResItem& i, auto cb) { return i.ReadSync<platform::Prefab>("Panel", cb, 11, true); },
       "clone:Panel 11", 11},
      {"OnlyTemplatesAreCloned",
       [](ResItem& i, auto cb) { return i.ReadSync<platform::Asset>("notes", cb, 12, true); }, "notes 12",
       12},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.read(*item, Record<platform::Asset>()), row.result);
    EXPECT_EQ(Last(), row.callback);
  }
  EXPECT_TRUE(log_->Contains("ResItem.ReadSync asset is null(assetName is null), ui/panel"));
  EXPECT_TRUE(log_->Contains("ResItem.ReadSync asset is null(assetName is not null), ui/panel"));

  // The clone is a copy of the template in the scene, under the template's name.
  platform::GameObject* clone = engine().Find("Panel");
  ASSERT_NE(clone, nullptr);
  EXPECT_NE(clone->Find("Child"), nullptr);
}

TEST_F(ResItemReadTest, ReadSyncWithoutBundleOrCallback) {
  auto item = LoadedItem(Panel());
  EXPECT_EQ(item->ReadSync<platform::Prefab>("", nullptr, 3, false), 0);
  EXPECT_TRUE(log_->Contains("Read<T> onLoadFinished is must."));

  // A read revives a released item and stamps its activity.
  item->State = S::WillUnload;
  EXPECT_EQ(item->ReadSync<platform::Prefab>("Panel", Record<platform::Prefab>(), 3, false), 3);
  EXPECT_EQ(item->State, S::Loaded);

  item->Unload(true);
  EXPECT_EQ(item->ReadSync<platform::Prefab>("", Record<platform::Prefab>(), 4, false), 0);
  EXPECT_EQ(Last(), "none 0");
  EXPECT_EQ(item->ReadSync<platform::Prefab>("", nullptr, 4, false), 0);  // neither: nothing
}

TEST_F(ResItemReadTest, ReadOutcomes) {
  auto item = LoadedItem(Panel());
  mgr_->StartTask(item->Read<platform::Prefab>("", Record<platform::Prefab>(), 1, false));
  EXPECT_EQ(Last(), "no call");  // the main asset comes at the end of the frame
  Frames(1);
  EXPECT_EQ(Last(), "Panel 1");

  struct Row {
    const char* name;
    platform::Task (*read)(ResItem&, ResItem::ReadCallback<platform::Asset>);
    const char* callback;
  };
  const Row rows[] = {
      {"Named", [](ResItem& i, auto cb) { return i.Read<platform::Asset>("notes", cb, 2, false); },
       "notes 2"},
      {"NamedOfAnotherTypeKeepsTheId",
       [](ResItem& i, auto cb) {
         return i.Read<platform::Texture2D>(
             "Panel", [cb](auto* a, int32_t id) { cb(a, id); }, 3, false);
       },
       "none 3"},
      {"MissingNameGivesZero",
       [](ResItem& i, auto cb) {
         return i.Read<platform::TextAsset>(
             "nothing", [cb](auto* a, int32_t id) { cb(a, id); }, 4, false);
       },
       "none 0"},
      {"MainAssetOfAnotherTypeKeepsTheId",
       [](ResItem& i, auto cb) {
         return i.Read<platform::MaterialAsset>(
             "", [cb](auto* a, int32_t id) { cb(a, id); }, 5, false);
       },
       "none 5"},
      {"TemplateCloned", [](ResItem& i, auto cb) { return i.Read<platform::Prefab>("Panel", cb, 6, true); },
       "clone:Panel 6"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    mgr_->StartTask(row.read(*item, Record<platform::Asset>()));
    Frames(1);
    EXPECT_EQ(Last(), row.callback);
  }
  EXPECT_TRUE(log_->Contains("ResItem.Read asset is null(assetName is not null) res:ui/panel"));
  EXPECT_TRUE(log_->Contains("ResItem.Read asset is null(assetName is null) res:ui/panel"));
}

TEST_F(ResItemReadTest, ReadOfAnItemThatLosesItsBundle) {
  auto item = LoadedItem(Panel());
  // No bundle: (none, 0) at once.
  auto empty = std::make_shared<ResItem>(LocalData("ui/empty"));
  mgr_->StartTask(empty->Read<platform::Prefab>("", Record<platform::Prefab>(), 1, false));
  EXPECT_EQ(Last(), "none 0");

  // Unloaded before the main-asset step ran: still one answer, without an asset.
  mgr_->StartTask(item->Read<platform::Prefab>("", Record<platform::Prefab>(), 2, false));
  item->Unload(true);
  Frames(2);
  EXPECT_EQ(got_.size(), 2u);
  EXPECT_EQ(Last(), "none 2");

  // The bundle closed under a loaded item: an error and (none, id).
  item = LoadedItem(Panel("ui/closed"));
  mgr_->StartTask(item->Read<platform::Prefab>("", Record<platform::Prefab>(), 3, false));
  item->Bundle()->Unload(true);
  Frames(1);
  EXPECT_EQ(Last(), "none 3");
  EXPECT_TRUE(log_->Contains("Read<T> invalid, ui/closed bundle is nil."));
}

TEST_F(ResItemReadTest, MainAssetCacheIsSearchedAgainOnlyAfterItsObjectWasDestroyed) {
  auto item = LoadedItem(Panel());
  platform::Ref<platform::Asset> first(item->BundleMainAsset<platform::Prefab>());
  ASSERT_TRUE(first);
  // The cache answers every type: a texture caller gets the template and its own test fails.
  EXPECT_EQ(item->BundleMainAsset<platform::Texture>(), first.get());

  item->Unload(true);  // objects destroyed: the next read searches again
  EXPECT_FALSE(first);
  item->LoadSync(nullptr);
  platform::Ref<platform::Asset> second(item->BundleMainAsset<platform::Prefab>());
  ASSERT_TRUE(second);
  EXPECT_EQ(second->name(), "Panel");

  item->UnloadBundleOnly(false);  // objects stay: the cached one is served from the next bundle too
  item->LoadSync(nullptr);
  ASSERT_NE(item->Bundle(), nullptr);
  EXPECT_EQ(item->BundleMainAsset<platform::Prefab>(), second.get());
  EXPECT_NE(item->Bundle()->LoadAsset<platform::Prefab>("Panel"), second.get());
}

TEST_F(ResItemReadTest, ABundleOfModelsOnlyHasNoMainAssetAndANameWithoutSlashLogsNothing) {
  BundleBuilder models("Android");
  models.Text("a", "m", "assets/a.fbx").Text("b", "m", "assets/b.fbx");
  auto item = LoadedItem(models);
  EXPECT_EQ(item->BundleMainAsset<platform::Asset>(), nullptr);
  log_->Clear();
  EXPECT_EQ(item->ReadSync<platform::Asset>("", Record<platform::Asset>(), 1, false), 0);
  mgr_->StartTask(item->Read<platform::Asset>("", Record<platform::Asset>(), 2, false));
  Frames(1);
  EXPECT_EQ(got_, (std::vector<std::string>{"none 0", "none 2"}));
  EXPECT_EQ(log_->Count(platform::LogLevel::Error), 0);
}

// Names shared by a text and an asset of another kind, the text first: the three typed kinds
// find their own asset, every other type (a texture subtype too) finds the text and fails
// its type test.
TEST_F(ResItemReadTest, OnlyTemplatesMaterialsAndBaseTexturesLoadByNameAndType) {
  BundleBuilder b("ui/twins");
  b.Text("icon", "t").Texture("icon", 2, 2);
  b.Text("Panel", "t").Prefab("Panel", {{"Panel", -1, {}}});
  b.Text("Mat", "t").Material("Mat", "Skeleton/Default");
  b.Text("pic", "t").Texture2D("pic", 2, 2);
  auto item = LoadedItem(b);
  struct Row {
    const char* name;
    std::string (ResItemReadTest::*read)(ResItem&, const std::string&, bool);
    const char* asset;
    const char* sync;   // outcome of ReadSync, the request id is 7
    const char* async;  // outcome of Read
  };
  const Row rows[] = {
      {"Texture", &ResItemReadTest::TypedRead<platform::Texture>, "icon", "texture icon 7", "texture icon 7"},
      {"Prefab", &ResItemReadTest::TypedRead<platform::Prefab>, "Panel", "prefab Panel 7", "prefab Panel 7"},
      {"Material", &ResItemReadTest::TypedRead<platform::MaterialAsset>, "Mat", "material Mat 7",
       "material Mat 7"},
      {"BaseTextureFindsASubtype", &ResItemReadTest::TypedRead<platform::Texture>, "pic", "texture2d pic 7",
       "texture2d pic 7"},
      {"SubtypeByNameAlone", &ResItemReadTest::TypedRead<platform::Texture2D>, "pic", "none 0", "none 7"},
      {"OtherTypeByNameAlone", &ResItemReadTest::TypedRead<platform::Sprite>, "icon", "none 0", "none 7"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ((this->*row.read)(*item, row.asset, false), row.sync);
    EXPECT_EQ((this->*row.read)(*item, row.asset, true), row.async);
  }
}

// Bundles from producers that keep the case of asset paths: only ".fbx" and ".FBX" are
// skipped by the main-asset search, any other mix of case is a candidate.
TEST_F(ResItemReadTest, TheMainAssetSearchSkipsExactlyTwoModelEndings) {
  BundleBuilder b("ui/models");
  for (const char* path : {"assets/a.fbx", "assets/b.FBX", "assets/c.Fbx", "assets/d.bytes"})
    b.Text(path, "m", path);
  auto data = LocalData(b.content().name);
  std::filesystem::create_directories(BundleUtility::LocalAssetBundlePath());
  ASSERT_EQ(
      platform::Files::WriteAtomic(FileOf(*data), KeepPathCase(b.Bytes(), {"assets/b.FBX", "assets/c.Fbx"})),
      "");
  auto item = std::make_shared<ResItem>(data);
  item->LoadSync(nullptr);
  ASSERT_NE(item->Bundle(), nullptr);
  ASSERT_EQ(item->Bundle()->GetAllAssetNames(),
            (std::vector<std::string>{"assets/a.fbx", "assets/b.FBX", "assets/c.Fbx", "assets/d.bytes"}));
  platform::Asset* main = item->BundleMainAsset<platform::TextAsset>();
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->name(), "assets/c.Fbx");
}

TEST_F(ResItemReadTest, ArrayReads) {
  auto item = LoadedItem(Panel());
  std::vector<std::string> got;
  auto names = [&](auto assets) {
    if (!assets) return got.push_back("none");
    std::string all;
    for (auto* a : *assets)
      all += a->name() + ";";
    got.push_back(all);
  };
  item->ReadArraySync<platform::TextAsset>(names);
  item->ReadArraySync<platform::Sprite>(names);  // no asset of the type: an empty array
  mgr_->StartTask(item->ReadArray<platform::Texture>(names));
  mgr_->StartTask(item->ReadArray<platform::Sprite>(names));  // asynchronously: none
  EXPECT_EQ(got.size(), 2u);
  Frames(1);
  EXPECT_EQ(got, (std::vector<std::string>{"model;notes;", "", "icon;", "none"}));

  item->ReadArraySync<platform::TextAsset>(nullptr);
  EXPECT_TRUE(log_->Contains("ReadArraySync<T> onLoadFinished is must."));
  item->Unload(true);
  item->ReadArraySync<platform::TextAsset>(names);
  EXPECT_EQ(got.back(), "none");
}

TEST_F(ResItemReadTest, AnAsynchronousReadKeepsItsItem) {
  // At game time 0 the read's activity stamp gives no protection: only the read keeps the item.
  auto item = LoadedItem(Panel());
  mgr_->StartTask(item->Read<platform::TextAsset>("notes", Record<platform::TextAsset>(), 1, false));
  EXPECT_EQ(engine().time().time, 0.0);
  EXPECT_TRUE(item->Check());
  Frames(1);
  EXPECT_EQ(Last(), "notes 1");
  EXPECT_FALSE(item->Check());
  EXPECT_EQ(item->State, S::Unused);
}

}  // namespace
}  // namespace DezezOvuridIrived
