/*
 * Steps transitions and colour tweens through frames of a quarter second and checks when their
 * completions run. A completion must come once, at the end of a full run, and not at all when the
 * run is stopped or its owner is disposed.
 */
#include <gmock/gmock.h>

#include "platform/ui/ColorTweener.h"
#include "platform/ui/Image.h"
#include "platform/ui/ToolkitTestSupport.h"

namespace platform::ui {
namespace {

using ::testing::ElementsAre;

class TransitionTweenTest : public ToolkitTest {
 protected:
  // A toast widget whose transition hides it when it completes, as the start panel uses it.
  void SetUp() override {
    ToolkitTest::SetUp();
    tips_ = Add<Container>("WidgetTips", 0, 0, 100, 40);
    tips_->AddTransition(std::make_shared<Transition>("EffTip", 1.0));
  }
  void Toast() {
    tips_->SetVisible(true);
    Transition* eff = tips_->GetTransition("EffTip");
    // Stopping first makes a second toast start from the beginning. The run cut short must not
    // call its completion, or hides_ would count it.
    eff->Stop();
    eff->Play([this] {
      tips_->SetVisible(false);
      ++hides_;
    });
  }
  std::shared_ptr<Container> tips_;
  int hides_ = 0;
};

TEST_F(TransitionTweenTest, ARestartedTransitionCompletesOnceAtTheEndOfTheSecondRun) {
  Toast();
  Frames(2, 0.25);
  Toast();  // half-way through the first run
  // By now 1.25 s have passed since the first start but only 0.75 s since the second, so a
  // leftover of the first run would show here.
  Frames(3, 0.25);
  EXPECT_TRUE(tips_->visible());
  EXPECT_EQ(hides_, 0);
  Frames(1, 0.25);  // one second after the second start
  EXPECT_FALSE(tips_->visible());
  EXPECT_EQ(hides_, 1);
  Frames(8, 0.25);
  EXPECT_EQ(hides_, 1);
  EXPECT_EQ(tk().playingTransitions(), 0u);
}

TEST_F(TransitionTweenTest, DisposingTheOwnerStopsTheTransitionWithoutItsCompletion) {
  Toast();
  Frames(1, 0.25);
  tips_->Dispose();
  Frames(8, 0.25);
  EXPECT_EQ(hides_, 0);
}

TEST_F(TransitionTweenTest, ColourTweenRunsOnUnscaledTimeAndEndsWithItsTarget) {
  auto img = Add<Image>("Img", 0, 0, 10, 10);
  engine().SetTimeScale(0);
  std::vector<float> reds;
  int done = 0;
  auto tween = img->TweenColor({0, 0, 0, 1}, {1, 0, 0, 1}, 1.0f);
  tween->OnComplete([&] { ++done; });
  // The start colour is set at once, before any frame has passed.
  EXPECT_EQ(img->color().r, 0);
  for (int i = 0; i < 5; ++i) {
    Frames(1, 0.25);
    reds.push_back(img->color().r);
  }
  // Four frames of 0.25 s fill the one second although game time stands still; the fifth finds the
  // tween over and the colour unchanged.
  EXPECT_THAT(reds, ElementsAre(0.25f, 0.5f, 0.75f, 1.0f, 1.0f));
  EXPECT_EQ(done, 1);
  EXPECT_EQ(tk().runningTweens(), 0u);

  auto cut = img->TweenColor({1, 1, 1, 1}, {0, 0, 0, 1}, 1.0f);
  cut->OnComplete([&] { ++done; });
  Frames(1, 0.25);
  // Disposed a quarter of the way in, the image kills its tween, so done keeps the 1 from the
  // first.
  img->Dispose();
  Frames(4, 0.25);
  EXPECT_TRUE(cut->killed());
  EXPECT_EQ(done, 1);
}

}  // namespace
}  // namespace platform::ui
