/*
 * Checks that the start-up UI package holds the widgets, controllers and pages that its tables
 * list. Make registers the package with a loader that reads text resources and builds one
 * component from it. The first test walks the tables over freshly built trees, comparing kinds,
 * page counts and starting pages. The second builds the same panel before and after a branch is
 * set and compares the two trees as text dumps.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/Resources.h"
#include "platform/ui/Container.h"
#include "platform/ui/List.h"
#include "platform/ui/TestDriver.h"
#include "ui/UiTestSupport.h"

namespace AppEntry {
namespace {

// The tree's dump without the art addresses, which a branch may change.
std::string DumpWithoutUrls(const platform::ui::Widget& view) {
  std::string dump = platform::ui::TestDriver::Dump(&view);
  // Cuts from the space before "url=" up to the next space or line end, which stays as the
  // separator: "a url=x b" becomes "a b". When the address ends the dump, find_first_of gives npos
  // and the huge count makes erase stop at the string's end.
  for (size_t at = dump.find(" url="); at != std::string::npos; at = dump.find(" url=", at))
    dump.erase(at, dump.find_first_of(" \n", at + 1) - at);
  return dump;
}

class StartPackageTest : public UiTest {
 protected:
  // Gives null when the package has no such component or when it is not a Container, so tests
  // assert on the result before going into the tree.
  std::shared_ptr<platform::ui::Container> Make(const char* component) {
    tk().packages().AddPackage("InitUI/Start", [](const std::string& name, const std::string&) {
      return platform::Resources::LoadText(name);
    });
    return std::dynamic_pointer_cast<platform::ui::Container>(
        tk().packages().CreateObject("Start", component));
  }
};

// What the start-up panels look up, with its kind; the panels' code relies on every line.
TEST_F(StartPackageTest, HoldsEveryWidgetControllerAndPageThePanelsName) {
  struct Widget {
    const char* component;
    const char* path;
    const char* kind;
  };
  const Widget widgets[] = {
      {"MessageBoxPanel", "TxtTiltle", "text"},
      {"MessageBoxPanel", "TxtInfo", "text"},
      {"MessageBoxPanel", "BtnOK", "button"},
      {"MessageBoxPanel", "BtnCancel", "button"},
      {"MessageBoxPanel", "BtnTestLeft", "loader"},
      {"MessageBoxPanel", "BtnTestRight", "loader"},
      {"MessageBoxPanel", "TxtTestMode", "text"},
      {"StartPanel", "TxtResVer", "text"},
      {"StartPanel", "TxtAppVer", "text"},
      {"StartPanel", "TxtUncompress", "text"},
      {"StartPanel", "ProgressValue", "progress"},
      {"StartPanel", "TxtProgress", "text"},
      {"StartPanel", "ListButton", "list"},
      {"StartPanel", "ListButton/BtnRepair", "button"},
      {"StartPanel", "ListButton/BtnService", "button"},
      {"StartPanel", "ListButton/BtnAccountSwitch", "button"},
      {"StartPanel", "ListButton/BtnNetwork", "button"},
      {"StartPanel", "ImgLoading", "image"},
      {"StartPanel", "ImgLogo", "loader"},
      {"StartTopPanel", "WidgetTips", "component"},
      {"StartTopPanel", "WidgetTips/TexMsg", "text"},
      {"LoadingPanel", "ImgSpine", "graph"},
      {"NetworkDiagnostics", "BtnOK", "button"},
      {"NetworkDiagnostics", "BtnReturn", "button"},
      {"NetworkDiagnostics", "TxtName", "text"},
      {"NetworkDiagnostics", "TxtTips", "text"},
      {"NetworkDiagnostics", "ListCheck", "list"},
      {"NetworkType", "TxtDetectionType", "text"},
      {"NetworkDiagnosticDetails", "TxtDetectionType", "text"},
      {"NetworkDiagnosticDetails", "TxtState", "text"},
  };
  for (const Widget& w : widgets) {
    SCOPED_TRACE(std::string(w.component) + "/" + w.path);
    auto view = Make(w.component);
    ASSERT_NE(view, nullptr);
    auto found = view->GetChildByPath(w.path);
    // A missing widget ends the whole test at this row, since kind() below needs a real object; a
    // wrong kind is only recorded and the later rows still run.
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->kind(), w.kind);
  }

  struct Pages {
    const char* component;
    const char* owner;  // "" for the component itself
    const char* controller;
    // The exact number of pages: an added page fails the test just as a removed one does.
    int pages;
  };
  const Pages pages[] = {
      {"MessageBoxPanel", "", "CtrlMsgBoxType", 2},
      {"StartPanel", "", "CtrlCheckVersion", 2},
      {"StartPanel", "", "cLogin", 2},
      {"NetworkDiagnostics", "", "CPanelState", 4},
      {"NetworkDiagnosticDetails", "", "CItemState", 3},
  };
  for (const Pages& p : pages) {
    SCOPED_TRACE(std::string(p.component) + " " + p.controller);
    auto view = Make(p.component);
    platform::ui::Controller* c = view->GetController(p.controller);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->pageCount(), p.pages);
    // The details row must start on index 2, the last of its three pages; the other listed
    // components start on page 0.
    EXPECT_EQ(c->selectedIndex(), std::string(p.component) == "NetworkDiagnosticDetails" ? 2 : 0);
  }
  auto top = Make("StartTopPanel");
  auto tips = std::dynamic_pointer_cast<platform::ui::Container>(top->GetChild("WidgetTips"));
  ASSERT_NE(tips, nullptr);
  EXPECT_NE(tips->GetTransition("EffTip"), nullptr);
  auto list =
      std::dynamic_pointer_cast<platform::ui::List>(Make("NetworkDiagnostics")->GetChild("ListCheck"));
  // The cast result is used without a check, so a ListCheck that is not a list would crash here;
  // the widget table above has already asserted its kind.
  EXPECT_NE(list->AddItemFromPool(), nullptr);  // its default row exists
  EXPECT_NE(list->AddItemFromPool("ui://Start/NetworkType"), nullptr);
  // Covers all the building done above, so a component that loads but logs an error on the way
  // still fails.
  EXPECT_EQ(log_->Count(platform::LogLevel::Error), 0);
}

TEST_F(StartPackageTest, TheOvraMajiaStartPanelHasTheSameWidgets) {
  // Built before SetBranch, so this tree comes from the main content; swapping the two steps would
  // compare the branch with itself.
  auto main = Make("StartPanel");
  tk().packages().SetBranch("OvraMajia");
  auto branch = Make("StartPanel");
  ASSERT_NE(main, nullptr);
  ASSERT_NE(branch, nullptr);
  // The full dumps have to differ, which proves that the branch took effect. Without this, the
  // equality below would also pass if SetBranch did nothing.
  EXPECT_NE(platform::ui::TestDriver::Dump(main.get()), platform::ui::TestDriver::Dump(branch.get()));
  EXPECT_EQ(DumpWithoutUrls(*main), DumpWithoutUrls(*branch));
}

}  // namespace
}  // namespace AppEntry
