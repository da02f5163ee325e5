/*
 * Checks the loading animation: its scale for a given screen, its place inside the view's graph
 * and its release on close. The scale is a static calculation tested on its own, while the fixture
 * tests go through the manager and look at the panel's AnimInstance. Object removal is checked
 * after one more frame.
 */
#include "ui/LoadingPanel.h"

#include <gmock/gmock.h>

#include <cmath>
#include <limits>

#include "platform/Engine.h"
#include "platform/MemoryActions.h"
#include "platform/Resources.h"
#include "platform/ui/Root.h"
#include "platform/ui/TestDriver.h"
#include "ui/UiTestSupport.h"

namespace AppEntry {
namespace {

using platform::ui::TestDriver;

class LoadingPanelTest : public UiTest {
 protected:
  // Looks the panel up on each call, so it also gives the right one after a Restart.
  LoadingPanel& panel() { return *static_cast<LoadingPanel*>(mgr().GetUI(UIName::LoadingPanel)); }
};

TEST(LoadingPanelScale, ScreenShapeAndUiScale) {
  struct Case {
    int w, h;
    float uiScale, expected;
  };
  const float inf = std::numeric_limits<float>::infinity();
  // The base is 0.5 / uiScale. Once a = w / h exceeds 0.5625 it is multiplied by a / 0.5625 * 1.2:
  // for 1536x2048, 0.75 / 0.5625 * 1.2 = 1.6. A zero height, or a UI scale that is not positive
  // and finite, gives 0.
  const Case cases[] = {
      {720, 1280, 1, 0.5f},                                          // 9:16: no widening
      {1080, 1920, 1.5f, 0.5f / 1.5f},                               // 9:16 at another scale
      {1080, 2400, 1.5f, 0.5f / 1.5f},                               // taller than 9:16
      {1536, 2048, 2048.0f / 1280, 0.5f / (2048.0f / 1280) * 1.6f},  // a = 0.75: widened by 1.6
      {1200, 1920, 1.5f, 0.5f / 1.5f * (0.625f / 0.5625f * 1.2f)},
      {720, 0, 1, 0},     // no screen height
      {720, 1280, 0, 0},  // no UI scale
      {720, 1280, -1, 0},
      {720, 1280, std::numeric_limits<float>::quiet_NaN(), 0},
      {720, 1280, inf, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " at " << c.uiScale);
    EXPECT_NEAR(LoadingPanel::SpineScale(c.w, c.h, c.uiScale), c.expected, 1e-6);
  }
}

TEST_F(LoadingPanelTest, ShowHostsTheScaledAnimationAndCloseReleasesIt) {
  Restart(1536, 2048);
  mgr().ShowUI(UIName::LoadingPanel);
  platform::GameObject* anim = panel().AnimInstance.get();
  ASSERT_TRUE(anim);
  const float uiScale = tk().root().scaleY();
  const float s = 0.5f / uiScale * 1.6f;
  EXPECT_NEAR(anim->transform().localScale.x, s, 1e-5);
  EXPECT_NEAR(anim->transform().localScale.y, s, 1e-5);
  // Only x and y follow the screen; z is fixed.
  EXPECT_EQ(anim->transform().localScale.z, 100);
  EXPECT_EQ(anim->transform().localPosition, (platform::Vector3{0, 0, 0}));
  auto graph = TestDriver::FindAs<platform::ui::Graph>("InitLayerNormal/LoadingPanel/ImgSpine");
  ASSERT_TRUE(graph && graph->nativeObject());
  EXPECT_EQ(graph->nativeObject()->wrapTarget(), anim);
  EXPECT_FALSE(graph->nativeObject()->clonedMaterials());

  // A second load replaces the first instance instead of adding one.
  const float y = graph->y();
  panel().LoadSpine();
  // Gives the replaced instance a frame to disappear.
  Frames(1);
  EXPECT_EQ(engine().Find("Loading"), panel().AnimInstance.get());
  EXPECT_NE(panel().AnimInstance.get(), nullptr);
  EXPECT_EQ(graph->y(), y);
  size_t loadings = 0;
  for (platform::GameObject* go : engine().RootObjects())
    loadings += go->name() == "Loading";
  EXPECT_EQ(loadings, 1u);

  mgr().CloseUI(UIName::LoadingPanel);
  Frames(1);
  EXPECT_FALSE(engine().Find("Loading"));
  // Closing with an animation frees memory once.
  EXPECT_EQ(platform::MemoryActions::unloadUnusedAssetsCalls(), 1);
  EXPECT_EQ(platform::MemoryActions::gcCollectCalls(), 1);
}

TEST_F(LoadingPanelTest, WithoutTheTemplateTheViewHasNoAnimation) {
  testsupport::TempDir pkg;
  // Copies only the UI package, so the view can be built but the animation template is not found.
  pkg.Write("resources/InitUI/Start.json", *platform::Resources::LoadText("InitUI/Start"));
  Restart(720, 1280, "1", pkg.path());
  mgr().ShowUI(UIName::LoadingPanel);
  EXPECT_TRUE(mgr().ExistUI(UIName::LoadingPanel));
  EXPECT_FALSE(panel().AnimInstance.get());
  mgr().CloseUI(UIName::LoadingPanel);
  // With no animation to release, the close skips the collection.
  EXPECT_EQ(platform::MemoryActions::gcCollectCalls(), 0);
}

}  // namespace
}  // namespace AppEntry
