/*
 * Tests how the video manager drives one media object, its player and the canvas under it. The
 * fixture builds that small scene by hand and leaves it inactive, so a test can see what
 * CreateVideo switches on. The player's recorded calls then show which file was opened and in what
 * order playback was shut down.
 */
#include "ui/VideoManager.h"

#include <gmock/gmock.h>

#include "platform/Canvas.h"
#include "platform/Engine.h"
#include "platform/VideoPlayer.h"
#include "support/EngineFixture.h"

namespace AppEntry {
namespace {

using ::testing::ElementsAre;

class VideoManagerTest : public testsupport::EngineTest {
 protected:
  // The object names are part of the setup: the tests never hand these objects to the manager.
  // Both are switched off last, once the components are in place.
  void SetUp() override {
    EngineTest::SetUp();
    media_ = engine().CreateGameObject("GlobalMediaGo");
    player_ = media_->AddComponent<platform::VideoPlayer>();
    canvasGo_ = engine().CreateGameObject("Canvas", media_);
    canvas_ = canvasGo_->AddComponent<platform::Canvas>();
    scaler_ = canvasGo_->AddComponent<platform::CanvasScaler>();
    canvasGo_->SetActive(false);
    media_->SetActive(false);
  }
  VideoManager& video() { return VideoManager::Instance(); }
  platform::GameObject* media_ = nullptr;
  platform::GameObject* canvasGo_ = nullptr;
  platform::VideoPlayer* player_ = nullptr;
  platform::Canvas* canvas_ = nullptr;
  platform::CanvasScaler* scaler_ = nullptr;
};

TEST_F(VideoManagerTest, CreateThenClear) {
  video().ClearVideo();  // before any video: nothing
  EXPECT_TRUE(player_->calls().empty());

  video().CreateVideo("intro", true, "Top", 7);
  EXPECT_TRUE(media_->activeSelf());
  EXPECT_TRUE(canvasGo_->activeSelf());
  EXPECT_TRUE(player_->loop);
  EXPECT_TRUE(player_->enabled());
  EXPECT_TRUE(player_->playing);
  EXPECT_EQ(player_->mediaFolder, engine().app().streamingAssetsPath());
  EXPECT_EQ(canvas_->sortingLayerName, "Top");
  EXPECT_EQ(canvas_->sortingOrder, 7);
  EXPECT_EQ(scaler_->referenceResolution, (platform::Vector2{720, 1280}));
  EXPECT_EQ(scaler_->matchWidthOrHeight, 1);

  video().SetPauseMediaOnAppPause(false);
  EXPECT_FALSE(player_->pauseMediaOnAppPause);
  video().ClearVideo();
  EXPECT_TRUE(player_->pauseMediaOnAppPause);
  EXPECT_FALSE(player_->enabled());
  EXPECT_FALSE(canvasGo_->activeSelf());
  // Clearing hides the canvas and disables the player, but the media object itself stays active.
  EXPECT_TRUE(media_->activeSelf());
  // ElementsAre fixes both order and number: one open, then Stop before Close, and nothing from
  // the ClearVideo call made before the video existed.
  EXPECT_THAT(player_->calls(), ElementsAre("Open Video/intro.mp4 auto", "Stop", "Close"));
}

TEST_F(VideoManagerTest, NamesLeavingTheVideoFolderAreRefused) {
  for (const char* name : {"../secret", "a/../../b", "/etc/passwd", "", "a//b", "..", "a\\..\\b"}) {
    SCOPED_TRACE(name);
    video().CreateVideo(name, false, "Default", 0);
  }
  EXPECT_TRUE(player_->calls().empty());
  EXPECT_FALSE(media_->activeSelf());
  // Seven names give seven errors, so a refused name is logged rather than dropped silently.
  EXPECT_EQ(log_->Count(platform::LogLevel::Error), 7);
  // A subfolder inside the video folder is still allowed, so the check must not simply reject
  // slashes.
  video().CreateVideo("cg/chapter1", false, "Default", 0);
  EXPECT_THAT(player_->calls(), ElementsAre("Open Video/cg/chapter1.mp4 auto"));
}

TEST_F(VideoManagerTest, MissingPlayerIsLogged) {
  engine().Destroy(player_);
  Frames(1);
  video().CreateVideo("intro", false, "Default", 0);
  EXPECT_TRUE(log_->Contains("_mediaPlayer is null"));
  EXPECT_FALSE(media_->activeSelf());
  // Clearing must also cope with the player being gone.
  video().ClearVideo();
}

}  // namespace
}  // namespace AppEntry
