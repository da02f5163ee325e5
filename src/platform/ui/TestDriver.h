#pragma once
// Drives the toolkit's tree the way a user and a reviewer would: finds widgets by path from the
// root ("InitLayerNormal/MessageBoxPanel/BtnOK"), clicks them through the stage's real dispatch
// (a touch down and up at the widget's centre, so hidden or covered widgets do not get it),
// reads texts with and without mark-up and controller pages, and dumps the tree as stable text.
// Tests, the launcher's terminal mode and its --dump-ui option use it.
//
//   ASSERT_TRUE(ui::TestDriver::Click("InitLayerNormal/MessageBoxPanel/BtnOK"));
//   EXPECT_EQ(ui::TestDriver::PlainText("InitLayerNormal/MessageBoxPanel/TxtTiltle"), "Tips");
//   EXPECT_EQ(ui::TestDriver::Page("InitLayerNormal/MessageBoxPanel", "CtrlMsgBoxType"), 1);
//
// Main thread only.
#include <memory>
#include <string>
#include <string_view>

namespace platform::ui {

class Widget;

class TestDriver {
 public:
  static std::shared_ptr<Widget> Find(std::string_view path);
  template <typename T>
  static std::shared_ptr<T> FindAs(std::string_view path) {
    return std::dynamic_pointer_cast<T>(Find(path));
  }
  // False, with the reason in `why`, when the widget is missing, not shown, or another widget
  // lies on top of its centre.
  static bool Click(std::string_view path, std::string* why = nullptr);
  // A text field's text or a button's title as written ("" for other widgets or none).
  static std::string Text(std::string_view path);
  // The same as shown, without the mark-up.
  static std::string PlainText(std::string_view path);
  // The selected page of the container's controller; -1 when either is missing.
  static int Page(std::string_view containerPath, std::string_view controller);
  static bool Visible(std::string_view path);

  // The tree below `from` (the root when null), one widget per line, indented by depth: kind,
  // name, texts, pages, values and flags. Stable for a given tree.
  static std::string Dump(const Widget* from = nullptr);
};

}  // namespace platform::ui
