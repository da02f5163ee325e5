/*
 * Checks repeating calls that a component starts on itself: their timing in game time, their end
 * with the owner or on cancel, and their survival of an exception. Recording gives a callback that
 * stores the current frame number in calls_, so each test compares a list of frames. Frame 0
 * stands for the call made inside InvokeRepeating, before a frame has run.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Recorder.h"

namespace platformtest {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

class InvokeRepeatingTest : public RecorderTest {
 protected:
  // Records the frame of each call.
  std::function<void()> Recording() {
    return [this] { calls_.push_back(static_cast<int>(engine().time().frameCount)); };
  }
  std::vector<int> calls_;
};

TEST_F(InvokeRepeatingTest, FirstCallAtOnceThenOneEveryPeriodOfGameTime) {
  struct Case {
    float scale;
    double period;
    std::vector<int> frames;  // of 0.25 s each, 0: the call inside InvokeRepeating
  };
  // A frame adds 0.25 s times the scale. At scale 0.5 that is 0.125 s, so a period of 0.5 s takes
  // four frames and calls fall on 4 and 8. At scale 0 game time stands still and only the
  // immediate call remains.
  const Case cases[] = {
      {1.0f, 0.5, {0, 2, 4, 6, 8}},
      {0.5f, 0.5, {0, 4, 8}},
      {1.0f, 0.25, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {0.0f, 0.25, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "period " << c.period << " at scale " << c.scale);
    // A new engine starts its frame count at 0 again, but calls_ belongs to the fixture and has to
    // be emptied separately.
    MakeEngine();
    calls_.clear();
    engine().SetTimeScale(c.scale);
    AddRecorder("H")->InvokeRepeating(Recording(), c.period);
    EXPECT_THAT(calls_, ElementsAre(0));
    Frames(8, 0.25);
    EXPECT_THAT(calls_, ElementsAreArray(c.frames));
  }
}

TEST_F(InvokeRepeatingTest, StopsWithItsOwner) {
  for (bool wholeObject : {false, true}) {
    SCOPED_TRACE(wholeObject ? "object destroyed" : "component destroyed");
    MakeEngine();
    calls_.clear();
    Recorder* host = AddRecorder("H");
    host->InvokeRepeating(Recording(), 0.25);
    Frames(2, 0.25);
    if (wholeObject)
      engine().Destroy(&host->gameObject());
    else
      engine().Destroy(host);
    Frames(3, 0.25);
    EXPECT_THAT(calls_, ElementsAre(0, 1, 2, 3));  // frame 3 calls before its destroy step
  }
}

TEST_F(InvokeRepeatingTest, CancelInvokeStopsOnlyThatTimer) {
  Recorder* host = AddRecorder("H");
  int id = host->InvokeRepeating(Recording(), 0.25);
  std::vector<int> selfCancelled;
  // Declared before the call because the callback already runs inside InvokeRepeating, before the
  // id is assigned. The test for frame 2 keeps that first run from using the unset id.
  int self = 0;
  self = host->InvokeRepeating(
      [&] {
        selfCancelled.push_back(static_cast<int>(engine().time().frameCount));
        if (engine().time().frameCount == 2) host->CancelInvoke(self);
      },
      0.25);
  Frames(1, 0.25);
  host->CancelInvoke(id);
  Frames(3, 0.25);

  EXPECT_THAT(calls_, ElementsAre(0, 1));
  EXPECT_THAT(selfCancelled, ElementsAre(0, 1, 2));
}

TEST_F(InvokeRepeatingTest, ExceptionInACallIsLoggedAndItKeepsRepeating) {
  Recorder* host = AddRecorder("H");
  host->InvokeRepeating(
      [this] {
        Recording()();
        throw std::runtime_error("tick failed");
      },
      0.25);
  Frames(2, 0.25);
  // The throw in the immediate call does not reach this test either: that call and frames 1 and 2
  // make three logged errors.
  EXPECT_THAT(calls_, ElementsAre(0, 1, 2));
  EXPECT_EQ(log_->Count("tick failed"), 3);
}

}  // namespace
}  // namespace platformtest
