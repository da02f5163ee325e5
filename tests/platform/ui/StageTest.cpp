/*
 * Sends touches to the stage, by coordinates or through TestDriver by path, and checks which of
 * them become clicks. A click needs a touch that stays within the threshold and a widget that is
 * shown, touchable and not covered by an opaque one. The last test follows a widget's rectangle
 * through scale and pivot into screen pixels.
 */
#include "platform/ui/Stage.h"

#include <gtest/gtest.h>

#include "platform/ui/TestDriver.h"
#include "platform/ui/ToolkitTestSupport.h"

namespace platform::ui {
namespace {

class StageTest : public ToolkitTest {
 protected:
  Stage& stage() { return tk().stage(); }
};

TEST_F(StageTest, ThresholdSetThenRecoveredRestoresThePreviousOne) {
  stage().SetClickTestThreshold(30);
  stage().SetClickTestThreshold(80);
  EXPECT_EQ(stage().clickTestThreshold(), 80);
  EXPECT_EQ(stage().defaultClickTestThreshold(), 80);
  // One earlier value is kept: setting 80 saves 30. Recovering goes back to 30 and returns the
  // default to its constant.
  EXPECT_EQ(stage().savedClickTestThreshold(), 30);
  stage().RecoverClickTestThreshold();
  EXPECT_EQ(stage().clickTestThreshold(), 30);
  EXPECT_EQ(stage().defaultClickTestThreshold(), Stage::kDefaultClickTestThreshold);
}

TEST_F(StageTest, ATouchThatMovesFurtherThanTheThresholdIsNoClick) {
  auto btn = Add<Button>("Btn", 0, 0, 400, 400);
  int clicks = 0;
  btn->AddClick([&] { ++clicks; });
  stage().SetClickTestThreshold(20);
  stage().TouchBegin(100, 100);
  stage().TouchEnd(120, 100);  // exactly the threshold: still a click
  stage().TouchBegin(100, 100);
  // A move of 21 against a threshold of 20, so the count stays at 1.
  stage().TouchEnd(100, 121);
  EXPECT_EQ(clicks, 1);
  stage().RecoverClickTestThreshold();
  stage().TouchBegin(100, 100);
  stage().TouchEnd(140, 100);  // within the recovered 50
  EXPECT_EQ(clicks, 2);
}

TEST_F(StageTest, HiddenCoveredAndPagedOutWidgetsDoNotGetTheClick) {
  auto panel = Add<Container>("Panel", 0, 0, 720, 1280);
  panel->AddController(std::make_shared<Controller>("Mode", std::vector<std::string>{"Two", "One"}));
  auto cancel = Add<Button>("BtnCancel", 100, 100, 200, 80, panel.get());
  // Shown only while Mode is on page index 0, which is "Two".
  cancel->SetDisplayRule({"Mode", {0}});
  int clicks = 0;
  cancel->AddClick([&] { ++clicks; });
  std::string why;

  EXPECT_TRUE(TestDriver::Click("Panel/BtnCancel"));
  panel->GetController("Mode")->SetSelectedIndex(1);
  EXPECT_FALSE(TestDriver::Visible("Panel/BtnCancel"));
  EXPECT_FALSE(TestDriver::Click("Panel/BtnCancel", &why));
  EXPECT_NE(why.find("not shown"), std::string::npos);
  panel->GetController("Mode")->SetSelectedIndex(0);

  // An opaque box above takes the touch; a plain container above lets it through.
  auto glass = Add<Container>("Glass", 0, 0, 720, 1280);
  // Glass was added after Panel and so lies above it, but it is not opaque yet.
  EXPECT_TRUE(TestDriver::Click("Panel/BtnCancel"));
  glass->set_opaque(true);
  EXPECT_FALSE(TestDriver::Click("Panel/BtnCancel", &why));
  EXPECT_NE(why.find("covered by Glass"), std::string::npos);
  glass->SetVisible(false);
  // Glass is hidden by now, so it is the untouchable parent that keeps the click from the button.
  panel->set_touchable(false);
  EXPECT_FALSE(TestDriver::Click("Panel/BtnCancel"));
  // The two successful clicks are the first one and the one through the plain Glass.
  EXPECT_EQ(clicks, 2);
  EXPECT_FALSE(TestDriver::Click("Panel/Nothing", &why));
  EXPECT_EQ(why, "no widget at Panel/Nothing");
}

TEST_F(StageTest, HitTestFollowsScaleAndPivotIntoScreenPixels) {
  tk().screen().SetSize(1440, 2560);  // twice the design: 2 pixels per unit
  tk().root().SetContentScaleFactor(720, 1280, ScreenMatchMode::MatchWidth);
  auto box = Add<Container>("Box", 360, 640, 200, 100);
  // With the last argument true, (360, 640) is where the pivot lies, not the top left corner. At
  // half scale the box is 100 by 50 around that point: 310 to 410 across and 615 to 665 down,
  // doubled in pixels.
  box->SetPivot(0.5f, 0.5f, true);
  box->SetScale(0.5f, 0.5f);
  auto btn = Add<Button>("Btn", 0, 0, 200, 100, box.get());
  Widget::Rect r = btn->ScreenRect();
  EXPECT_FLOAT_EQ(r.left, 620);  // (360 - 50) * 2
  EXPECT_FLOAT_EQ(r.top, 1230);  // (640 - 25) * 2
  EXPECT_FLOAT_EQ(r.right, 820);
  EXPECT_FLOAT_EQ(r.bottom, 1330);
  EXPECT_EQ(tk().stage().HitTest(700, 1280), btn);
  // x = 600 is left of the edge at 620, and nothing else there takes a touch.
  EXPECT_EQ(tk().stage().HitTest(600, 1280), nullptr);
}

}  // namespace
}  // namespace platform::ui
