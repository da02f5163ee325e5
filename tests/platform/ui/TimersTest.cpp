#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/ui/Toolkit.h"
#include "support/EngineFixture.h"

namespace platform::ui {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

class TimersTest : public testsupport::EngineTest {
 protected:
  platform::ui::Timers& timers() { return platform::ui::Toolkit::Get().timers(); }
  // Records the frame of each call under `name`.
  std::function<void()> Recording(std::vector<int>* into) {
    return [this, into] { into->push_back(static_cast<int>(engine().time().frameCount)); };
  }
};

TEST_F(TimersTest, FiresAfterItsIntervalOfUnscaledTimeAsOftenAsAsked) {
  struct Case {
    float interval;
    int repeat;
    double dt;
    std::vector<int> frames;  // in 6 frames
  };
  const Case cases[] = {
      {0.5f, 1, 0.25, {2}},    {0.25f, 3, 0.25, {1, 2, 3}}, {0.5f, 0, 0.25, {2, 4, 6}},  // 0: for ever
      {0.0f, 2, 0.25, {1, 2}}, {0.1f, 1, 0.05, {2}},  // due at 0.1 s although 0.1f is a little more than 0.1
      {0.3f, 0, 0.1, {3, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.interval << " s, repeat " << c.repeat << ", frames of " << c.dt);
    FreshProcess();               // the timers belong to the toolkit, which a fresh process makes anew
    engine().SetTimeScale(0.0f);  // game time stands still; timers do not care
    std::vector<int> fired;
    int id = timers().Add(c.interval, c.repeat, Recording(&fired));
    EXPECT_NE(id, 0);
    Frames(6, c.dt);
    EXPECT_THAT(fired, ElementsAreArray(c.frames));
    EXPECT_EQ(timers().Exists(id), c.repeat == 0);
  }
}

// Runs the tasks of a test.
class TaskHost : public Component {
  ENGINE_COMPONENT("Test.TimersTaskHost")
 public:
  using Component::StartTask;
};

TEST_F(TimersTest, AddedDuringAFrameCountsFromTheFrameAfter) {
  // Each timer is added at 0.25 s (frame 1): by a task before the UI step, by an end-of-frame
  // task after it, or between frames. None counts frame 1, which had passed before it existed, so
  // each fires when 0.5 s have passed since: at 0.75 s, in frame 3.
  auto* host = engine().CreateGameObject("Host")->AddComponent<TaskHost>();
  std::vector<int> fromTask, fromEndOfFrame, between;
  auto addAfter = [&](bool endOfFrame, std::vector<int>* into) -> Task {
    if (endOfFrame)
      co_await EndOfFrame();  // frame 0 has no end: this is frame 1's
    else
      co_await NextFrame();
    timers().Add(0.5f, 1, Recording(into));
  };
  host->StartTask(addAfter(false, &fromTask));
  host->StartTask(addAfter(true, &fromEndOfFrame));
  Frames(1, 0.25);
  ASSERT_EQ(timers().size(), 2u);
  timers().Add(0.5f, 1, Recording(&between));
  Frames(4, 0.25);
  EXPECT_THAT(fromTask, ElementsAre(3));
  EXPECT_THAT(fromEndOfFrame, ElementsAre(3));
  EXPECT_THAT(between, ElementsAre(3));
}

TEST_F(TimersTest, RemovedBeforeItFiresItNeverFires) {
  std::vector<int> fired;
  int id = timers().Add(0.5f, 1, Recording(&fired));
  Frames(1, 0.25);
  EXPECT_TRUE(timers().Exists(id));
  timers().Remove(id);
  timers().Remove(id);
  timers().Remove(999);
  EXPECT_FALSE(timers().Exists(id));
  Frames(4, 0.25);
  EXPECT_THAT(fired, IsEmpty());
}

TEST_F(TimersTest, CallbackMayRemoveItselfOrAddAnother) {
  std::vector<int> self, added, removedByOther;
  int selfId = 0;
  selfId = timers().Add(0.25f, 0, [&] {
    Recording (&self)();
    timers().Remove(selfId);
  });
  int otherId = 0;
  timers().Add(0.5f, 1, [&] {
    timers().Remove(otherId);
    timers().Add(0.25f, 1, Recording(&added));  // counts from the next frame
  });
  otherId = timers().Add(0.25f, 0, Recording(&removedByOther));
  Frames(4, 0.25);

  EXPECT_THAT(self, ElementsAre(1));
  EXPECT_THAT(added, ElementsAre(3));
  EXPECT_THAT(removedByOther, ElementsAre(1));  // removed in frame 2 before its turn
  EXPECT_EQ(timers().size(), 0u);
}

TEST_F(TimersTest, ThrowingCallbackIsLoggedAndOthersStillFire) {
  std::vector<int> fired;
  timers().Add(0.25f, 2, [] { throw std::runtime_error("timer broke"); });
  timers().Add(0.25f, 2, Recording(&fired));
  Frames(3, 0.25);
  EXPECT_THAT(fired, ElementsAre(1, 2));
  EXPECT_EQ(log_->Count("timer broke"), 2);
}

}  // namespace
}  // namespace platform::ui
