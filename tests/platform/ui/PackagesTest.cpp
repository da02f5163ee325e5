/*
 * Adds packages through an in-memory loader and from asset bundles, makes widgets out of their
 * descriptions and checks names, branches, list pools and textures. The loader notes each call, so
 * a test can tell a package that was kept from one that was read again. A Box of Main refers to
 * the Badge of Other, so a test that looks inside the Badge has to add both packages first.
 * Expected failures are checked twice: by the null result and by the error in the log.
 */
#include "platform/ui/Packages.h"

#include <gtest/gtest.h>

#include <map>

#include "hotupdate/BundleUtility.h"
#include "platform/AssetBundle.h"
#include "platform/ui/List.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ToolkitTestSupport.h"
#include "support/BundleFixtures.h"

namespace platform::ui {
namespace {

// Two small packages; "Box" nests "Row" and a component of the other package.
const char* kMain = R"({
  "name": "Main",
  "components": {
    "Box": {"size": [300, 200], "opaque": true,
      "controllers": [{"name": "Mode", "pages": ["A", "B"], "selected": 1}],
      "transitions": [{"name": "Fade", "duration": 0.5}],
      "children": [
        {"type": "text", "name": "Title", "text": "[b]Hi[/b]", "ubb": true},
        {"type": "component", "src": "Row", "name": "Row1", "xy": [0, 50]},
        {"type": "component", "src": "ui://Other/Badge", "name": "Badge"},
        {"type": "list", "name": "Rows", "defaultItem": "ui://Main/Row",
         "children": [{"type": "button", "name": "B1", "title": "One", "size": [10, 20]}]},
        {"type": "sparkle", "name": "Odd"}
      ]},
    "Row": {"size": [300, 40], "children": [{"type": "button", "name": "Go", "title": "Go", "sound": "7"}]},
    "Self": {"children": [{"type": "component", "src": "Self"}]}
  },
  "branches": {"Island": {"Row": {"size": [300, 40], "children": [{"type": "text", "name": "Island"}]}}}
})";
const char* kOther =
    R"({"name": "Other", "components": {"Badge": {"children": [{"type": "image", "name": "Star"}]}}})";

class PackagesTest : public ToolkitTest {
 protected:
  // Captures the fixture itself, so the loader must not be called after the test ends. The call is
  // counted before the lookup, so a name that is not in files_ counts as well; it then gives
  // nullopt, which AddPackage reports as not found.
  PackageLoader Loader() {
    return [this](const std::string& name, const std::string& ext) -> std::optional<std::string> {
      ++loads_[name];
      extensions_.push_back(ext);
      auto it = files_.find(name);
      if (it == files_.end()) return std::nullopt;
      return it->second;
    };
  }
  Packages& packages() { return tk().packages(); }
  // The keys are the paths given to AddPackage, not the package names: "ui/Main" is added by path
  // but asked for as "Main". "ui/Bad" is well-formed JSON without any components, which still has
  // to count as unreadable.
  std::map<std::string, std::string> files_{
      {"ui/Main", kMain}, {"ui/Other", kOther}, {"ui/Bad", "{\"x\": 1}"}};
  std::map<std::string, int> loads_;
  std::vector<std::string> extensions_;
};

TEST_F(PackagesTest, AddOnceByPathCreateByNameRemoveByName) {
  Package* main = packages().AddPackage("ui/Main", Loader());
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->name(), "Main");
  EXPECT_EQ(packages().AddPackage("ui/Main", Loader()), main);
  // The second call with the same path returned the same pointer without asking the loader again.
  EXPECT_EQ(loads_["ui/Main"], 1);
  EXPECT_EQ(extensions_[0], ".json");
  ASSERT_NE(packages().AddPackage("ui/Other", Loader()), nullptr);

  auto box = std::dynamic_pointer_cast<Container>(packages().CreateObject("Main", "Box"));
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->name(), "Box");
  EXPECT_TRUE(box->opaque());
  EXPECT_EQ(box->GetController("Mode")->selectedIndex(), 1);
  ASSERT_NE(box->GetTransition("Fade"), nullptr);
  // The description sets "ubb", so the tags count as markup and "[b]Hi[/b]" reads as "Hi".
  EXPECT_EQ(box->GetChildAs<TextField>("Title")->PlainText(), "Hi");
  EXPECT_EQ(box->GetChild("Row1")->y(), 50);
  // The path steps from the nested component Row1 into its own child, so Row must have been built
  // along with Box.
  auto go = std::dynamic_pointer_cast<Button>(box->GetChildByPath("Row1/Go"));
  ASSERT_NE(go, nullptr);
  EXPECT_EQ(go->sound(), "7");
  EXPECT_NE(box->GetChildByPath("Badge/Star"), nullptr);
  // An unknown type costs only that one child: "Odd" is left out with one error while its siblings
  // are made.
  EXPECT_EQ(box->GetChild("Odd"), nullptr);
  EXPECT_EQ(log_->Count("unknown widget type sparkle"), 1);

  // Removing the package leaves made objects alone; making more needs it again.
  EXPECT_TRUE(packages().RemovePackage("Main"));
  EXPECT_FALSE(packages().RemovePackage("Main"));
  EXPECT_NE(box->GetChildByPath("Row1/Go"), nullptr);
  EXPECT_EQ(packages().CreateObject("Main", "Box"), nullptr);
  EXPECT_EQ(log_->Count("UI package Main is not added"), 1);
}

TEST_F(PackagesTest, MissingOrUnreadablePackagesAndComponentsAreLoggedErrors) {
  EXPECT_EQ(packages().AddPackage("ui/None", Loader()), nullptr);
  EXPECT_EQ(packages().AddPackage("ui/Bad", Loader()), nullptr);
  // A null loader adds nothing, and the failure must not stick to the path, because the next line
  // adds the same path with a working loader.
  EXPECT_EQ(packages().AddPackage("ui/Main", nullptr), nullptr);
  ASSERT_NE(packages().AddPackage("ui/Main", Loader()), nullptr);
  EXPECT_EQ(packages().CreateObject("Main", "Nope"), nullptr);
  EXPECT_EQ(packages().CreateObjectFromURL("Main/Box"), nullptr);
  packages().CreateObject("Main", "Self");  // a component that holds itself stops at the limit
  EXPECT_GE(log_->Count("nest deeper than"), 1);
  EXPECT_EQ(log_->Count("UI package ui/None: not found"), 1);
  EXPECT_EQ(log_->Count("UI package ui/Bad: unreadable description"), 1);
  EXPECT_EQ(log_->Count("UI package Main has no component Nope"), 1);
  // Of all the attempts above only Main counts; a failed one leaves no entry behind.
  EXPECT_EQ(packages().size(), 1u);
}

TEST_F(PackagesTest, TheBranchReplacesTheComponentsItHas) {
  packages().AddPackage("ui/Main", Loader());
  packages().AddPackage("ui/Other", Loader());
  // Set after the packages were added, so a change of branch has to act on packages that are
  // already loaded.
  packages().SetBranch("Island");
  auto row = std::dynamic_pointer_cast<Container>(packages().CreateObjectFromURL("ui://Main/Row"));
  ASSERT_NE(row, nullptr);
  EXPECT_NE(row->GetChild("Island"), nullptr);
  // Island has a Row but no Box. Box therefore comes from the main components, while the Row
  // inside it is taken from the branch.
  auto box = std::dynamic_pointer_cast<Container>(packages().CreateObject("Main", "Box"));
  EXPECT_NE(box->GetChildByPath("Row1/Island"), nullptr);  // nested ones too
  packages().SetBranch("Elsewhere");                       // a branch the package lacks: the main components
  row = std::dynamic_pointer_cast<Container>(packages().CreateObjectFromURL("ui://Main/Row"));
  EXPECT_NE(row->GetChild("Go"), nullptr);
}

TEST_F(PackagesTest, ListsReuseTheirPooledItemsAndLayOutShownOnes) {
  packages().AddPackage("ui/Main", Loader());
  packages().AddPackage("ui/Other", Loader());
  auto box = std::dynamic_pointer_cast<Container>(packages().CreateObject("Main", "Box"));
  auto rows = box->GetChildAs<List>("Rows");
  ASSERT_NE(rows, nullptr);
  // The pool is still empty, so both calls make a new Row, the list's defaultItem, which is 40
  // high.
  auto a = rows->AddItemFromPool();
  auto b = rows->AddItemFromPool();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(b->y(), 20 + 40);  // below "B1" (20) and the first row (40)
  rows->GetChild("B1")->SetVisible(false);
  // A hidden item takes no room: without the 20 of "B1" the first row moves up from 20 to 0.
  EXPECT_EQ(a->y(), 0);
  // Counted while "B1", a and b are all alive, as the base for the check at the end.
  size_t live = Widget::LiveCount();
  rows->RemoveChildrenToPool();
  EXPECT_EQ(rows->poolSize(), 2u);  // "B1" came from no address: disposed
  // The pool gives back b before a, the reverse of the order in which they were made.
  EXPECT_EQ(rows->AddItemFromPool(), b);
  EXPECT_EQ(rows->AddItemFromPool(), a);
  // Pooled rows stay alive and taking them out makes nothing new, so the count is lower by "B1"
  // alone.
  EXPECT_EQ(Widget::LiveCount(), live - 1);
}

TEST_F(PackagesTest, PackagesFromBundlesHoldTheirTextures) {
  auto write = [&](testsupport::BundleBuilder& b) {
    return AssetBundle::LoadFromFile(b.WriteTo(data_->path() + "/" + b.content().name), 0,
                                     DezezOvuridIrived::BundleUtility::AssetBundleOffset);
  };
  testsupport::BundleBuilder descBuilder("main_fui"), atlasBuilder("main_atlas"), bothBuilder("other_fui");
  descBuilder.Text("Main_fui", kMain);
  atlasBuilder.Texture("atlas0", 2, 2).Texture("atlas1", 2, 2);
  bothBuilder.Text("Other_fui", kOther).Texture("atlas", 2, 2);
  auto desc = write(descBuilder), atlas = write(atlasBuilder), both = write(bothBuilder);

  // A package from a bundle gets the bundle's name as its path, "main_fui", not the name "Main"
  // from its description.
  Package* main = packages().AddPackage(desc, nullptr);  // no textures yet
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->path(), "main_fui");
  EXPECT_FALSE(main->HasTextureBundle());
  // As the path is known, the atlas passed here is ignored; textures for a package already added
  // come in through ReloadAssets.
  EXPECT_EQ(packages().AddPackage(desc, atlas), main);  // the same path: unchanged
  EXPECT_FALSE(main->HasTextureBundle());
  main->ReloadAssets(atlas);
  ASSERT_EQ(main->textures().size(), 2u);
  // Held across the unload on purpose: the reference turning false shows that the texture itself
  // was destroyed, not merely dropped from the package's list.
  Ref<Texture> texture = main->textures().front();
  main->UnloadAssets();
  EXPECT_FALSE(texture);  // released through the engine
  EXPECT_FALSE(main->HasTextureBundle());
  EXPECT_NE(main->CreateObject("Box"), nullptr);  // still usable

  // With a single argument the same bundle serves as description and as texture source, so
  // resBundle is that bundle.
  Package* other = packages().AddPackage(both);  // one bundle holds both
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->resBundle(), both);
  EXPECT_EQ(other->textures().size(), 1u);
  texture = other->textures().front();
  // Removing the package releases its textures just as UnloadAssets does.
  EXPECT_TRUE(packages().RemovePackage("Other"));
  EXPECT_FALSE(texture);
  EXPECT_EQ(packages().AddPackage(atlas), nullptr);  // no description
  EXPECT_EQ(log_->Count("UI package main_atlas: the bundle holds no description"), 1);
}

}  // namespace
}  // namespace platform::ui
