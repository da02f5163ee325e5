#include <gtest/gtest.h>

#include "platform/JavaBridge.h"
#include "platform/ui/Root.h"
#include "ui/UiTestSupport.h"

namespace AppEntry {
namespace {

class ScreenFitTest : public UiTest {};

struct FitCase {
  int width, height;
  float safeTop, safeBottom;  // pixels
  int apiLevel;               // the app draws under the system bars from 35 on
  float rootHeight, offsetX, scale, scalePad;
  // The pad full panels (start panel, loading view).
  float fullScale, fullWidth, fullHeight, fullY;
};

TEST_F(ScreenFitTest, FullAndPopPanelsOnEachScreenShape) {
  const FitCase cases[] = {
      // The worked values: a 4:3 tablet, a 10:16 tablet, a tall phone.
      {1536, 2048, 0, 0, 34, 960, 89.88f, 0.7503f, 0.75f, 0.75f, 960, 1280, 0},
      {1200, 1920, 0, 0, 34, 1152, 35.86f, 0.9004f, 0.75f, 0.75f, 960, 1536, 0},
      {1080, 2400, 0, 0, 34, 1600, 0, 1, 0.75f, 1, 720, 1600, 0},
      // 9:16 exactly is r = 1.7778, above the single-precision 1.777: not wide.
      {720, 1280, 0, 0, 34, 1280, 0, 1, 0.75f, 1, 720, 1280, 0},
      // Just above and just below the threshold.
      {1000, 1778, 0, 0, 34, 1280.16f, 0, 1, 0.75f, 1, 720, 1280.16f, 0},
      {1000, 1776, 0, 0, 34, 1278.72f, 0.2025f, 0.99944f, 0.75f, 0.75f, 960, 1704.96f, 0},
      // From API level 35 the full panels start below the screen's unsafe part (top and bottom
      // together, in UI units: 1.5 pixels a unit); below 35 they cover the whole screen.
      {1080, 2400, 60, 30, 35, 1600, 0, 1, 0.75f, 1, 720, 1540, 60},
      {1080, 2400, 60, 30, 34, 1600, 0, 1, 0.75f, 1, 720, 1600, 0},
  };
  for (const FitCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " safe " << c.safeTop << " API "
                                    << c.apiLevel);
    Restart(c.width, c.height);
    tk().screen().SetSafeArea(c.safeTop, c.safeBottom);
    platform::JavaBridge::Get().SetStaticInt(platform::JavaBridge::kBuildVersionClass, "SDK_INT", c.apiLevel);
    EXPECT_NEAR(tk().root().width(), 720, 0.01);
    EXPECT_NEAR(tk().root().height(), c.rootHeight, 0.01);
    EXPECT_NEAR(mgr().GetAdaptOffsetX(), c.offsetX, 0.01);
    EXPECT_NEAR(mgr().GetAdaptScale(), c.scale, 0.0001);
    EXPECT_NEAR(mgr().GetAdaptScalePad(), c.scalePad, 0.0001);

    for (UIName full : {UIName::HotUpdatePanel, UIName::LoadingPanel}) {
      mgr().ShowUI(full);
      auto& view = mgr().GetUI(full)->ObjUI;
      ASSERT_NE(view, nullptr);
      EXPECT_NEAR(view->scaleX(), c.fullScale, 0.0001);
      EXPECT_NEAR(view->width(), c.fullWidth, 0.01);
      EXPECT_NEAR(view->height(), c.fullHeight, 0.01);
      EXPECT_EQ(view->x(), 0);  // pad panels ignore the offset
      EXPECT_NEAR(view->y(), c.fullY, 0.01);
    }
    for (UIName pop : {UIName::NetworkDiagnosticsPanel, UIName::MessageBoxPanel}) {
      mgr().ShowUI(pop,
                   pop == UIName::MessageBoxPanel ? UIData{"t", "m", "Ok", "", nullptr, nullptr} : UIData{});
      auto& view = mgr().GetUI(pop)->ObjUI;
      ASSERT_NE(view, nullptr);
      EXPECT_NEAR(view->scaleX(), c.scale, 0.0001);
      EXPECT_TRUE(view->pivotAsAnchor());
      EXPECT_EQ(view->pivotX(), 0.5f);
      EXPECT_NEAR(view->x(), 360, 0.01);
      EXPECT_NEAR(view->y(), c.rootHeight / 2, 0.01);
    }
  }
}

TEST_F(ScreenFitTest, TheScalePadIsNeverZeroAndAPlainFullPanelUsesTheOffset) {
  // A tall screen from the start: the pad value is still computed once.
  Restart(1080, 2400);
  EXPECT_NEAR(mgr().GetAdaptScalePad(), 0.75f, 1e-6);
  // The game's own full panel without the pad flag, on a wide screen.
  Restart(1536, 2048);
  struct GameView : UIBase {
    void OnInit(const ViewPtr&) override {}
    void OnDispose() override {}
    void AddRegister() override {}
    void RemoveRegister() override {}
  } view;
  auto comp = std::make_shared<platform::ui::Container>();
  mgr().ViewAdaptor(comp.get(), &view);
  EXPECT_NEAR(comp->scaleX(), 0.7503f, 0.0001);
  EXPECT_NEAR(comp->width(), 720, 0.01);
  EXPECT_NEAR(comp->height(), 960 / 0.7503f, 0.1);
  EXPECT_NEAR(comp->x(), 89.88f, 0.01);
  EXPECT_EQ(mgr().GetAdaptOffsetX(&view), mgr().GetAdaptOffsetX());
  mgr().ViewAdaptor(nullptr, &view);  // nothing to fit: nothing happens
}

TEST_F(ScreenFitTest, OnUpdateRefitsOnlyWhenThePixelSizeChanged) {
  mgr().ShowUI(UIName::HotUpdatePanel);
  auto view = mgr().GetUI(UIName::HotUpdatePanel)->ObjUI;
  view->SetScale(5, 5);
  mgr().OnUpdate();  // the first call always refits: the stored size starts at 0
  EXPECT_EQ(view->scaleX(), 1);
  view->SetScale(5, 5);
  mgr().OnUpdate();
  EXPECT_EQ(view->scaleX(), 5);
  tk().screen().SetSize(1536, 2048);
  mgr().OnUpdate();
  EXPECT_NEAR(view->scaleX(), 0.75f, 1e-6);
  EXPECT_NEAR(view->width(), 960, 0.01);
  EXPECT_NEAR(mgr().GetAdaptOffsetX(), 89.88f, 0.01);
}

}  // namespace
}  // namespace AppEntry
