// Scenes through the bundle manager: the bundle read, the held-activation load with its progress
// sequence, the owner on the scene's bundle, a refused scene, and UnloadScene's listener.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BundleManagerFixture.h"
#include "platform/ui/Toolkit.h"

namespace DezezOvuridIrived {
namespace {

using testing_support::BundleManagerTest;

class ResMgrSceneTest : public BundleManagerTest {
 protected:
  void SetUp() override {
    BundleManagerTest::SetUp();
    // The scene "WorldMap" lives in the bundle "worldmap".
    Bundle("worldmap").Scene({"WorldMap", {{"Map", -1, {}, false, true}}});
    Init();
  }
  void ReadWorldMap() {
    mgr_->ReadScene(
        "WorldMap", [this](float p) { progress_.push_back(p); }, [this](LoadState s) { ends_.push_back(s); },
        platform::LoadSceneMode::Single);
  }
  std::vector<float> progress_;
  std::vector<LoadState> ends_;
};

TEST_F(ResMgrSceneTest, ProgressSequenceThenCompleteWithTheSceneActive) {
  engine().SetSceneLoadFrames(2);  // the engine reports 0.0, then 0.5, then 0.9 held
  ReadWorldMap();
  ASSERT_NE(Item("worldmap"), nullptr);  // the bundle is read under its lower-case name
  for (int i = 0; i < 12 && ends_.empty(); ++i)
    Frames(1);
  ASSERT_EQ(ends_, std::vector<LoadState>{LoadState::Complete});
  // 0.0 in the frame the load starts and in the next task step (the engine moves at the
  // frame's activation step), 0.5, then the three steps from 0.9 and 1.0 until activation.
  const std::vector<float> expected = {0.0f, 0.0f, 0.5f, 0.94f, 0.98f, 1.0f, 1.0f};
  ASSERT_EQ(progress_.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_FLOAT_EQ(progress_[i], expected[i]) << i;
  // The scene keeps its name's case.
  EXPECT_EQ(engine().GetActiveScene().name, "WorldMap");
  EXPECT_NE(engine().Find("Map"), nullptr);
  Frames(3);
  EXPECT_EQ(ends_.size(), 1u);
}

TEST_F(ResMgrSceneTest, TheSceneBundleKeepsAnOwnerUntilTheLoadCompletes) {
  engine().SetSceneLoadFrames(400);  // longer than the 3 s protection and two unload passes
  ReadWorldMap();
  ClockTo(12.0);  // passes at about 0, 5 and 10 s
  ASSERT_TRUE(ends_.empty());
  EXPECT_TRUE(IsOpen("worldmap"));
  EXPECT_EQ(Item("worldmap")->State, ResItemState::Loaded);
  ClockTo(120.0);
  ASSERT_EQ(ends_, std::vector<LoadState>{LoadState::Complete});
  // Loaded, the scene lets its bundle go like any other.
  ClockTo(140.0);
  EXPECT_FALSE(IsOpen("worldmap"));
}

TEST_F(ResMgrSceneTest, ASceneTheEngineRefusesEndsWithError) {
  mgr_->ReadScene(
      "Nowhere", nullptr, [this](LoadState s) { ends_.push_back(s); }, platform::LoadSceneMode::Single);
  Frames(2);
  EXPECT_EQ(ends_, std::vector<LoadState>{LoadState::Error});
  EXPECT_TRUE(log_->Contains("'Nowhere' couldn't be loaded"));
}

TEST_F(ResMgrSceneTest, UnloadSceneTwiceListensOnceAndLooksForTheCameraAfterEachUnload) {
  platform::BuiltInScenes::Add({"side", {{"Side", -1, {}, false, true}}});
  engine().LoadScene("side", platform::LoadSceneMode::Additive);
  Frames(1);
  platform::SceneInfo side;
  for (const auto& scene : engine().LoadedScenes())
    if (scene.name == "side") side = scene;
  ASSERT_EQ(side.name, "side");
  auto& stage = platform::ui::Toolkit::Get().stage();
  const int lookups = stage.mainCameraLookups();
  mgr_->UnloadScene(side);
  mgr_->UnloadScene(side);  // no longer loaded once the first unload has run: only logged
  EXPECT_EQ(engine().SceneUnloadedListenerCount(), 1u);
  Frames(2);
  EXPECT_EQ(engine().Find("Side"), nullptr);
  EXPECT_EQ(stage.mainCameraLookups(), lookups + 1);
}

}  // namespace
}  // namespace DezezOvuridIrived
