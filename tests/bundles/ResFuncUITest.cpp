// UI packages from their bundles: registration in the toolkit, the counts, the loads under way,
// failed bundles, unloads, readiness and the missing-texture report.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "BundleManagerFixture.h"
#include "bundles/ResFunc.h"
#include "platform/ui/Toolkit.h"

namespace DezezOvuridIrived {
namespace {

using testing_support::BundleManagerTest;

// Builds small UI packages as bundle files and drives reads and unloads of them, checking
// callbacks, reference counts, open bundles and the toolkit's registry together. A test declares
// its packages with Package and calls Init before the first read; it then reads synchronously
// (last argument true) or steps Frames until the loads have ended. Done appends a name to done_ at
// each callback, so that vector shows who was called and in what order. Damage and Repair change
// only the files on disk, so their effect shows at the next load.
class ResFuncUITest : public BundleManagerTest {
 protected:
  // The package `pkg` in "ui/<lower pkg>_fui" (its description) and, when asked,
  // "ui/<lower pkg>_atlas" (two textures); `location` 1 makes them downloadable.
  void Package(const std::string& pkg, bool atlas = true, int32_t location = 0) {
    // The bundle name is lower case while the asset keeps the package's case: Package("Main") puts
    // the text Main_fui into ui/main_fui.
    std::string base = "ui/" + pkg;
    for (char& c : base)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The name goes into the JSON unescaped, so pkg must hold no quote or backslash.
    const std::string description =
        R"({"name": ")" + pkg +
        R"(", "components": {"Panel": {"children": [{"type": "text", "name": "Title"}]}}})";
    Bundle(base + "_fui", location).Text(pkg + "_fui", description);
    if (atlas) Bundle(base + "_atlas", location).Texture("atlas0", 2, 2).Texture("atlas1", 2, 2);
  }
  platform::ui::Package* Registered(const std::string& pkg) {
    return platform::ui::Toolkit::Get().packages().GetByName(pkg);
  }
  std::function<void()> Done(const std::string& who) {
    return [this, who] { done_.push_back(who); };
  }
  // Writes garbage over a bundle's file, and the right bytes back.
  void Damage(const std::string& bundle) {
    // The temporary stream closes at the end of the statement, so the garbage is on disk before
    // the next read.
    std::ofstream(store_.FileOf(bundle), std::ios::trunc) << "damaged";
  }
  void Repair(const std::string& bundle) {
    for (const auto& b : builders_)
      if (b.content().name == bundle) b.WriteTo(store_.FileOf(bundle));
  }

  std::vector<std::string> done_;
};

// The first read ends inside its call because it is synchronous. The second is not, yet it also
// answers inside the call, since the package already has its textures; it raises the count but
// opens no bundle.
TEST_F(ResFuncUITest, ARegisteredPackageWithTexturesCallsBackAtOnce) {
  Package("Main");
  Init();
  ResFunc::ReadUI("Main", "UI/Main", Done("first"), false, true);  // synchronous bundle reads
  EXPECT_EQ(done_, std::vector<std::string>{"first"});
  platform::ui::Package* pkg = Registered("Main");
  ASSERT_NE(pkg, nullptr);
  EXPECT_TRUE(pkg->HasTextureBundle());
  EXPECT_EQ(pkg->textures().size(), 2u);
  const int opens = OpenCount();
  ResFunc::ReadUI("Main", "UI/Main", Done("second"), false, false);
  EXPECT_EQ(done_, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(ResFunc::GetPkgRefCount("Main"), 2);
  EXPECT_EQ(OpenCount(), opens);
  EXPECT_EQ(ResFunc::GetPkgRefCount("Other"), 0);
}

// The second read joins the load of the first: it adds to the count at once, but its callback
// waits for the shared load and runs after the earlier caller's.
TEST_F(ResFuncUITest, TwoReadsInOneFrameLoadEachBundleOnceAndBothAreCalledBack) {
  Package("Main");
  Init();
  ResFunc::ReadUI("Main", "ui/main", Done("first"), false, false);
  ResFunc::ReadUI("Main", "ui/main", Done("second"), false, false);
  EXPECT_TRUE(done_.empty());
  EXPECT_EQ(ResFunc::GetPkgRefCount("Main"), 2);
  Frames(3);
  EXPECT_EQ(done_, (std::vector<std::string>{"first", "second"}));
  ASSERT_NE(Registered("Main"), nullptr);
  EXPECT_EQ(Registered("Main")->textures().size(), 2u);
  EXPECT_EQ(log_->Count(platform::LogLevel::Error), 0);  // no bundle opened twice
  // These containers are static, so an entry left by a finished load would carry over to later
  // reads.
  EXPECT_TRUE(ResFunc::_dicLoadingResPackage.empty());
  EXPECT_TRUE(ResFunc::_dicLoadedBundleDesc.empty());
  EXPECT_TRUE(ResFunc::_dicLoadedBundleRes.empty());
}

TEST_F(ResFuncUITest, CountsAndTheFreeingOfTexturesAndBundles) {
  Package("Main");
  Init();
  ResFunc::ReadUI("Main", "ui/main", nullptr, false, true);
  ResFunc::ReadUI("Main", "ui/main", nullptr, false, true);
  platform::ui::Package* pkg = Registered("Main");
  const platform::Ref<platform::Texture> texture = pkg->textures().front();
  ResFunc::UnloadUI("Main", "ui/main");
  EXPECT_EQ(ResFunc::GetPkgRefCount("Main"), 1);
  EXPECT_TRUE(IsOpen("ui/main_fui") && IsOpen("ui/main_atlas") && texture);
  ResFunc::UnloadUI("Main", "ui/main");
  EXPECT_EQ(ResFunc::GetPkgRefCount("Main"), 0);
  EXPECT_FALSE(IsOpen("ui/main_fui"));
  EXPECT_FALSE(IsOpen("ui/main_atlas"));
  EXPECT_FALSE(texture);
  EXPECT_EQ(Registered("Main"), pkg);  // still registered, without textures
  EXPECT_FALSE(pkg->HasTextureBundle());
  // At 0 an unload frees again what was opened meanwhile by other means; the count stays 0.
  std::shared_ptr<platform::AssetBundle> atlas;
  mgr_->ReadBundle(
      LifeRef(), "ui/main_fui", [](auto) {}, true);
  mgr_->ReadBundle(
      LifeRef(), "ui/main_atlas", [&](auto bundle) { atlas = std::move(bundle); }, true);
  ASSERT_NE(atlas, nullptr);
  pkg->ReloadAssets(std::move(atlas));
  ASSERT_TRUE(pkg->HasTextureBundle());
  ResFunc::UnloadUI("Main", "ui/main");
  EXPECT_EQ(ResFunc::GetPkgRefCount("Main"), 0);
  EXPECT_FALSE(pkg->HasTextureBundle());
  EXPECT_EQ(OpenCount(), 0);

  // The next read reloads only the textures of the registered package.
  ResFunc::ReadUI("Main", "ui/main", Done("again"), false, true);
  EXPECT_EQ(done_, std::vector<std::string>{"again"});
  EXPECT_EQ(Registered("Main"), pkg);
  EXPECT_EQ(pkg->textures().size(), 2u);
  EXPECT_TRUE(pkg->HasTextureBundle());

  ResFunc::UnloadUI("Never", "ui/never");
  EXPECT_TRUE(log_->Contains("Unload target ui is not exist : Never"));
  EXPECT_EQ(ResFunc::GetPkgRefCount("Never"), 0);
  EXPECT_FALSE(ResFunc::_uiPackageRefCounts.contains("Never"));
}

// HasTextureBundle must be true here although there are no textures. It marks the package as
// complete, so the second read calls back without another load or frame.
TEST_F(ResFuncUITest, APackageWithoutATextureBundleIsRegisteredFromItsDescriptionAlone) {
  Package("Plain", false);
  Init();
  ResFunc::ReadUI("Plain", "ui/plain", Done("first"), false, false);
  Frames(2);
  ASSERT_NE(Registered("Plain"), nullptr);
  EXPECT_TRUE(Registered("Plain")->HasTextureBundle());  // its description bundle stands in
  ResFunc::ReadUI("Plain", "ui/plain", Done("second"), false, false);
  EXPECT_EQ(done_, (std::vector<std::string>{"first", "second"}));
}

TEST_F(ResFuncUITest, FailedBundlesEndTheLoadAndALaterReadTriesAgain) {
  Package("Main");
  Init();
  // Without its description nothing is registered; the caller hears all the same.
  Damage("ui/main_fui");
  // With both files bad neither bundle can open, and the callback must still come or the caller
  // would wait for ever.
  Damage("ui/main_atlas");
  ResFunc::ReadUI("Main", "ui/main", Done("bad description"), false, false);
  Frames(3);
  EXPECT_EQ(done_, std::vector<std::string>{"bad description"});
  EXPECT_EQ(Registered("Main"), nullptr);
  EXPECT_TRUE(ResFunc::_dicLoadingResPackage.empty());
  EXPECT_TRUE(log_->Contains("ReadUI, bundleName:ui/main_fui,加载AB失败，ab为nil"));
  // Without its textures the package is registered bare.
  Repair("ui/main_fui");
  ResFunc::ReadUI("Main", "ui/main", Done("bad atlas"), false, false);
  Frames(3);
  ASSERT_NE(Registered("Main"), nullptr);
  // This false is what lets the next read fetch the textures of a package that is already
  // registered.
  EXPECT_FALSE(Registered("Main")->HasTextureBundle());
  EXPECT_TRUE(log_->Contains("ReadUI, bundleName:ui/main_atlas,加载AB失败，ab为nil"));
  // So the next read takes the textures.
  Repair("ui/main_atlas");
  ResFunc::ReadUI("Main", "ui/main", Done("good"), false, false);
  Frames(3);
  EXPECT_EQ(done_, (std::vector<std::string>{"bad description", "bad atlas", "good"}));
  EXPECT_TRUE(Registered("Main")->HasTextureBundle());
  EXPECT_EQ(Registered("Main")->textures().size(), 2u);
  // Failed reads count as well: three ReadUI calls give 3, whatever became of their bundles.
  EXPECT_EQ(ResFunc::GetPkgRefCount("Main"), 3);
}

// The unload takes the count from 1 to 0 while the bundles are still loading. The load runs to its
// end and calls back first, then the count of 0 frees what it brought. For Bag the count goes 1,
// 0, 1, so the load's end finds a user and keeps everything.
TEST_F(ResFuncUITest, AnUnloadToZeroDuringALoadFreesAfterTheLoadEnds) {
  Package("Main");
  Package("Bag");
  Init();
  ResFunc::ReadUI("Main", "ui/main", Done("main"), false, false);
  ResFunc::UnloadUI("Main", "ui/main");
  Frames(3);
  EXPECT_EQ(done_, std::vector<std::string>{"main"});
  ASSERT_NE(Registered("Main"), nullptr);
  EXPECT_FALSE(Registered("Main")->HasTextureBundle());
  EXPECT_FALSE(IsOpen("ui/main_fui"));
  EXPECT_FALSE(IsOpen("ui/main_atlas"));
  EXPECT_EQ(log_->Count(platform::LogLevel::Error), 0);
  // Read again before the load ended: nothing is freed.
  ResFunc::ReadUI("Bag", "ui/bag", Done("bag"), false, false);
  ResFunc::UnloadUI("Bag", "ui/bag");
  ResFunc::ReadUI("Bag", "ui/bag", Done("bag again"), false, false);
  Frames(3);
  EXPECT_EQ(done_, (std::vector<std::string>{"main", "bag", "bag again"}));
  EXPECT_TRUE(Registered("Bag")->HasTextureBundle());
  EXPECT_TRUE(IsOpen("ui/bag_fui") && IsOpen("ui/bag_atlas"));
}

TEST_F(ResFuncUITest, ReadUIListReadsOneAfterTheOther) {
  Package("A");
  Package("B", false);
  Package("C");
  Init();
  int finals = 0;
  // The highest number of loads seen under way before any frame; 1 proves that the list starts a
  // package only after the one before it has ended.
  size_t mostAtOnce = 0;
  ResFunc::ReadUIList({{"A", "ui/a"}, {"B", "ui/b"}, {"C", "ui/c"}}, [&] { ++finals; });
  for (int i = 0; i < 10; ++i) {
    mostAtOnce = std::max(mostAtOnce, ResFunc::_dicLoadingResPackage.size());
    Frames(1);
  }
  EXPECT_EQ(finals, 1);
  EXPECT_EQ(mostAtOnce, 1u);
  for (const char* pkg : {"A", "B", "C"})
    EXPECT_NE(Registered(pkg), nullptr) << pkg;
  // Registered packages call back at once, so the list does too; so does an empty one.
  ResFunc::ReadUIList({{"A", "ui/a"}, {"B", "ui/b"}, {"C", "ui/c"}}, [&] { ++finals; });
  ResFunc::ReadUIList({}, [&] { ++finals; });
  EXPECT_EQ(finals, 3);
  // A read that meets its package's load under way still moves the list on.
  Package("D");
  // D was declared after Init, so the store is written and the manager initialised again to make
  // its bundles known.
  WriteStore();
  mgr_->StartTask(mgr_->InitMgr());
  ResFunc::ReadUI("D", "ui/d", nullptr, false, false);
  ResFunc::ReadUIList({{"D", "ui/d"}}, [&] { ++finals; });
  Frames(3);
  EXPECT_EQ(finals, 4);
}

TEST_F(ResFuncUITest, IsUIResReady) {
  Package("Main");
  Package("Plain", false);
  Package("Later", true, 1);  // downloadable bundles
  Package("Half", true, 1);
  Init();
  // One package loses its description file and the other its textures, as either missing file
  // alone must make a package not ready.
  std::remove(store_.FileOf("ui/later_fui").c_str());
  std::remove(store_.FileOf("ui/half_atlas").c_str());
  struct Row {
    const char* bundle;
    bool ready;
  };
  // A name with no bundles at all counts as ready: there is nothing to wait for.
  for (const Row& row : {Row{"ui/main", true}, Row{"UI/Main", true}, Row{"ui/plain", true},
                         Row{"ui/later", false}, Row{"ui/half", false}, Row{"ui/unknown", true}}) {
    SCOPED_TRACE(row.bundle);
    EXPECT_EQ(ResFunc::IsUIResReady(row.bundle), row.ready);
  }
  // Outside bundle mode the same package that was just not ready is reported ready.
  ResMgr::IS_AB_MODE = false;
  EXPECT_TRUE(ResFunc::IsUIResReady("ui/later"));
}

TEST_F(ResFuncUITest, DebugUIResMissingSaysWhyTheTexturesAreNotUsable) {
  Package("Main");
  Package("Plain", false);
  Package("Broken");
  Init();
  Damage("ui/broken_atlas");
  ResFunc::ReadUI("Main", "ui/main", nullptr, false, true);
  ResFunc::DebugUIResMissing("ui/main");  // usable: nothing
  // Reading the damaged bundle leaves an item that is loaded but has no bundle, the state behind
  // the last expected message. The log is cleared next to drop the error of this read.
  mgr_->ReadBundle(
      LifeRef(), "ui/broken_atlas", [](auto) {}, true);
  log_->Clear();
  ResFunc::DebugUIResMissing("ui/main");
  ResFunc::DebugUIResMissing("ui/plain");
  // Closes only the texture bundle, so its item still exists but is in the Unloaded state.
  mgr_->UnloadBundleOnly("ui/main_atlas", false);
  ResFunc::DebugUIResMissing("ui/main");
  ResFunc::DebugUIResMissing("UI/Broken");
  std::vector<std::string> errors;
  // Keeps just the lines about texture bundles and drops those of the item lookup, so the
  // comparison sees one line for each of the three causes: no item, wrong state, no bundle.
  for (const auto& line : log_->Texts())
    if (line.find("atlas") != std::string::npos && line.find("GetResItem") == std::string::npos)
      errors.push_back(line);
  EXPECT_EQ(errors, (std::vector<std::string>{"ui/plain_atlas is null", "ui/main_atlas state:Unloaded",
                                              "ui/broken_atlas Bundle is null"}));
}

}  // namespace
}  // namespace DezezOvuridIrived
