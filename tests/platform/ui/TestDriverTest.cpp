/*
 * Builds one small dialog in a fresh toolkit and checks two read-only views of it: the
 * TestDriver's queries and text dump, and the TextRenderer's character drawing. The fixture makes
 * the same tree for each test, so the expected strings can be compared whole. The drawing also
 * maps keys to widget paths, and these paths go back into TestDriver::Click, which closes the loop
 * from a shown button to its handler.
 */
#include "platform/ui/TestDriver.h"

#include <gtest/gtest.h>

#include "platform/ui/ProgressBar.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextRenderer.h"
#include "platform/ui/ToolkitTestSupport.h"

namespace platform::ui {
namespace {

class TestDriverTest : public ToolkitTest {
 protected:
  // A layer with a dialog: a marked-up title, a bar at 40 %, two buttons and a hidden one.
  void SetUp() override {
    // Must come first: Add attaches widgets to the root of the toolkit that the base class sets
    // up.
    ToolkitTest::SetUp();
    auto layer = Add<Container>("Layer", 0, 0, 0, 0);
    box_ = Add<Container>("Dialog", 60, 400, 600, 400, layer.get());
    // Page numbers follow the order of this list, so the controller starts on page 0, "Two", and
    // the dump shows both the number and the name.
    box_->AddController(std::make_shared<Controller>("Mode", std::vector<std::string>{"Two", "One"}));
    auto title = Add<TextField>("Title", 20, 20, 560, 40, box_.get());
    title->SetUbbEnabled(true);
    title->SetText("[color=#fffffe]Update failed[/color]");
    auto bar = Add<ProgressBar>("Bar", 20, 80, 560, 20, box_.get());
    bar->SetValue(40);
    Add<Button>("BtnCancel", 20, 300, 200, 60, box_.get())->SetTitle("Cancel");
    Add<Button>("BtnOK", 380, 300, 200, 60, box_.get())->SetTitle("Retry");
    Add<Button>("BtnHidden", 240, 300, 100, 60, box_.get())->SetVisible(false);
  }
  std::shared_ptr<Container> box_;
};

TEST_F(TestDriverTest, ReadsTextsPagesAndDumpsTheTreeStably) {
  EXPECT_EQ(TestDriver::Text("Layer/Dialog/Title"), "[color=#fffffe]Update failed[/color]");
  EXPECT_EQ(TestDriver::PlainText("Layer/Dialog/Title"), "Update failed");
  EXPECT_EQ(TestDriver::Text("Layer/Dialog/BtnOK"), "Retry");
  EXPECT_EQ(TestDriver::Page("Layer/Dialog", "Mode"), 0);
  // An unknown controller gives -1, which cannot be mistaken for a page, while a missing widget
  // below gives an empty text.
  EXPECT_EQ(TestDriver::Page("Layer/Dialog", "Nope"), -1);
  EXPECT_EQ(TestDriver::Text("Layer/Missing"), "");
  EXPECT_EQ(TestDriver::Dump(box_.get()),
            "component Dialog @60,400 600x400\n"
            "  controller Mode = 0 Two\n"
            "  text Title \"Update failed\" markup \"[color=#fffffe]Update failed[/color]\"\n"
            "  progress Bar 40/100\n"
            "  button BtnCancel \"Cancel\"\n"
            "  button BtnOK \"Retry\"\n"
            "  button BtnHidden \"\" hidden\n");
  EXPECT_EQ(TestDriver::Dump(), TestDriver::Dump());
}

TEST_F(TestDriverTest, RendererDrawsPanelsAsBoxesAndKeysNameTheShownButtons) {
  TextRenderer::Frame frame = TextRenderer::Render(40);
  EXPECT_EQ(frame.text,
            "+- Dialog -----------------------------+\n"
            "| Update failed                        |\n"
            "| [############-----------------]  40% |\n"
            "| 1 [ Cancel ]  2 [ Retry ]            |\n"
            "+--------------------------------------+\n");
  EXPECT_EQ(frame.ButtonForKey('2'), "Layer/Dialog/BtnOK");
  // Letter keys follow the title and not the widget's name: "Retry" on BtnOK answers to r, and
  // case does not matter. Number 3 has no button because the hidden one gets no number.
  EXPECT_EQ(frame.ButtonForKey('r'), "Layer/Dialog/BtnOK");
  EXPECT_EQ(frame.ButtonForKey('C'), "Layer/Dialog/BtnCancel");
  EXPECT_EQ(frame.ButtonForKey('3'), "");
  EXPECT_EQ(frame.ButtonForKey('x'), "");
  EXPECT_EQ(frame.ButtonForKey('#'), "");

  int retries = 0;
  std::dynamic_pointer_cast<Button>(box_->GetChild("BtnOK"))->AddClick([&] { ++retries; });
  EXPECT_TRUE(TestDriver::Click(frame.ButtonForKey('r')));
  EXPECT_EQ(retries, 1);
}

// Texts from a server may carry escape sequences: drawn escaped, and measured as drawn, so the
// box keeps its edge.
TEST_F(TestDriverTest, RendererDrawsControlCharactersEscapedInsideTheBox) {
  // Escaped, the second word takes 24 columns, and 14 + 1 + 24 = 39 is more than the 36 inside the
  // box, so it wraps. Counted as raw characters it would take 15 and stay on the first line.
  std::dynamic_pointer_cast<TextField>(box_->GetChild("Title"))
      ->SetText("Update failed. \x1b]0;x\x07\x1b[5mBlink");
  std::dynamic_pointer_cast<Button>(box_->GetChild("BtnOK"))->SetTitle("Re\x9btry");
  EXPECT_EQ(TextRenderer::Render(40).text,
            "+- Dialog -----------------------------+\n"
            "| Update failed.                       |\n"
            "| \\x1B]0;x\\x07\\x1B[5mBlink             |\n"
            "| [############-----------------]  40% |\n"
            "| 1 [ Cancel ]  2 [ Re\\x9Btry ]        |\n"
            "+--------------------------------------+\n");
}

}  // namespace
}  // namespace platform::ui
