/*
 * Checks the coroutine tasks that components start: when a step runs, how nested tasks hand back
 * control and exceptions, and when frames are destroyed. The small tasks here call Mark, which
 * notes a text with the current frame number, as in "first@1"; Marks() reads those notes without
 * removing them, while Take() also empties the list. A task runs up to its first wait inside
 * StartTask, and the engine resumes it in later frames. Tasks belong to the component that started
 * them, so stopping or destroying the owner ends them, and counters outside the frames show that
 * their locals were destroyed.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "Recorder.h"

namespace platformtest {
namespace {

using platform::Task;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Counts how often a task frame's local was destroyed.
struct Guard {
  // Points outside the task's frame, because the count is read after the frame is gone.
  int* destroyed;
  ~Guard() { ++*destroyed; }
};

Task TwoSteps() {
  Mark("first");
  co_await platform::NextFrame();
  Mark("second");
}

Task TwoEndsOfFrame() {
  Mark("first");
  co_await platform::EndOfFrame();
  Mark("eof");
  co_await platform::EndOfFrame();
  Mark("eof again");
}

// Never ends by itself, so g is destroyed only when the task is stopped from outside. Both
// counters must outlive the task.
Task Forever(int* destroyed, int* steps) {
  Guard g{destroyed};
  for (;;) {
    co_await platform::NextFrame();
    ++*steps;
  }
}

class TaskTest : public RecorderTest {
 protected:
  void SetUp() override {
    RecorderTest::SetUp();
    host_ = AddRecorder("H");
    // Drops the host's Awake, so the expected lists start with the test's own events.
    Take();
  }
  Recorder* host_ = nullptr;
  int destroyed_ = 0;
  int steps_ = 0;
};

TEST_F(TaskTest, FirstStepRunsAtStartAndNextFrameResumesInTheNextFramesTaskStep) {
  // Started from the main-thread queue, before this frame's task step.
  engine().PostToMainThread([this] { EXPECT_NE(host_->StartTask(TwoSteps()), 0u); });
  Frames(2);
  EXPECT_THAT(Take(), ElementsAre("first@1", "Start:H", "Update:H", "LateUpdate:H", "Update:H", "second@2",
                                  "LateUpdate:H"));
  EXPECT_EQ(engine().RunningTaskCount(), 0u);
}

TEST_F(TaskTest, EndOfFrameResumesAfterLateUpdateAndAgainOnlyInTheNextFrame) {
  // The second wait begins inside the end-of-frame step of frame 1 and is not served by that same
  // step; otherwise a loop of such waits would never let the frame end.
  engine().PostToMainThread([this] { host_->StartTask(TwoEndsOfFrame()); });
  Frames(2);
  EXPECT_THAT(Take(), ElementsAre("first@1", "Start:H", "Update:H", "LateUpdate:H", "eof@1", "Update:H",
                                  "LateUpdate:H", "eof again@2"));
}

Task WaitThenMark(bool realtime, double seconds) {
  if (realtime)
    co_await platform::WaitSecondsRealtime(seconds);
  else
    co_await platform::WaitSeconds(seconds);
  Mark("done");
}

TEST_F(TaskTest, WaitSecondsCountsGameTimeAndWaitSecondsRealtimeIgnoresTheScale) {
  struct Case {
    bool realtime;
    double seconds;
    float scale;
    int frame;  // of 0.25 s each
  };
  // With frames of 0.25 s, a game-time wait of 1 s at scale 0.5 gains 0.125 s a frame and ends in
  // frame 8; at scale 2 it gains 0.5 s and ends in frame 2. Realtime waits take 4 frames even at
  // scale 0. A wait of 0 s still takes one frame.
  const Case cases[] = {
      {false, 1.0, 1.0f, 4}, {false, 1.0, 0.5f, 8}, {false, 1.0, 2.0f, 2}, {false, 0.0, 1.0f, 1},
      {true, 1.0, 0.5f, 4},  {true, 1.0, 0.0f, 4},  {true, 0.0, 1.0f, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.realtime ? "real " : "game ") << c.seconds << " s at scale "
                                    << c.scale);
    // A new engine for each case starts the frame count at zero again, which the expected mark
    // relies on.
    MakeEngine();
    Recorder* host = AddRecorder("H");
    engine().SetTimeScale(c.scale);
    host->StartTask(WaitThenMark(c.realtime, c.seconds));
    Take();
    // More than the longest case needs, so a second mark would show too.
    Frames(12, 0.25);
    EXPECT_THAT(Marks(), ElementsAre("done@" + std::to_string(c.frame)));
  }
}

// The task keeps only the pointer, so the flag must live until the condition has held.
Task WaitUntilThenMark(const bool* flag) {
  co_await platform::WaitUntil([flag] { return *flag; });
  Mark("until");
}

Task WaitForThenMark(platform::AsyncOperationPtr op) {
  co_await platform::WaitFor(op);
  Mark("op done");
}

TEST_F(TaskTest, WaitUntilAndWaitForResumeAtTheTaskStepAfterTheyHold) {
  bool flag = false;
  auto op = std::make_shared<platform::AsyncOperation>();
  host_->StartTask(WaitUntilThenMark(&flag));
  host_->StartTask(WaitForThenMark(op));
  Frames(3);
  EXPECT_THAT(Marks(), IsEmpty());

  // Set after frame 3, so both tasks resume in frame 4, in the order in which they were started.
  flag = true;
  op->Complete();
  Frames(1);
  EXPECT_THAT(Marks(), ElementsAre("until@4", "op done@4"));
}

TEST_F(TaskTest, WaitForAnOperationDoneBeforehandTakesOneFrame) {
  auto op = std::make_shared<platform::AsyncOperation>();
  op->Complete();
  host_->StartTask(WaitForThenMark(op));
  // The wait does not look at the operation at once: even a finished one suspends the task until
  // the next task step.
  EXPECT_THAT(Marks(), IsEmpty());
  Frames(1);
  EXPECT_THAT(Marks(), ElementsAre("op done@1"));
}

Task Inner() {
  Mark("inner start");
  co_await platform::NextFrame();
  Mark("inner end");
}

Task Middle() {
  Mark("middle start");
  co_await Inner();
  co_await platform::NextFrame();
  Mark("middle end");
}

Task Outer() {
  Mark("outer start");
  co_await Middle();
  Mark("outer end");
}

Task Quick() {
  Mark("quick");
  co_return;
}

Task AwaitsQuick() {
  co_await Quick();
  Mark("after quick");
}

TEST_F(TaskTest, NestedTaskRunsAtOnceAndResumesItsAwaiterWhenItEnds) {
  EXPECT_NE(host_->StartTask(Outer()), 0u);
  EXPECT_THAT(Marks(), ElementsAre("outer start@0", "middle start@0", "inner start@0"));
  // Handing control back costs no frame: when Inner ends in frame 1, Middle goes on in that step
  // and reaches its own wait. So "middle end" and "outer end" both fall in frame 2.
  Frames(2);
  EXPECT_THAT(Marks(), ElementsAre("outer start@0", "middle start@0", "inner start@0", "inner end@1",
                                   "middle end@2", "outer end@2"));
  EXPECT_EQ(engine().RunningTaskCount(), 0u);
}

TEST_F(TaskTest, NestedTaskThatNeverSuspendsResumesItsAwaiterAtOnce) {
  // StartTask returns 0 when the task is over before the call returns, as there is nothing left to
  // stop.
  EXPECT_EQ(host_->StartTask(AwaitsQuick()), 0u);  // already finished
  EXPECT_THAT(Marks(), ElementsAre("quick@0", "after quick@0"));
  EXPECT_EQ(engine().RunningTaskCount(), 0u);
}

// Throws either inside the call that starts it or from a later task step, which are two ways for
// the exception to reach the awaiter.
Task Throws(bool suspendFirst) {
  if (suspendFirst) co_await platform::NextFrame();
  throw std::runtime_error("boom");
}

Task Catches(bool suspendFirst) {
  try {
    co_await Throws(suspendFirst);
    Mark("not reached");
  } catch (const std::exception& e) {
    Mark(std::string("caught ") + e.what());
  }
  co_await platform::NextFrame();
  Mark("after");
}

TEST_F(TaskTest, ExceptionInANestedTaskReachesItsAwaiter) {
  for (bool suspendFirst : {false, true}) {
    SCOPED_TRACE(suspendFirst ? "after a frame" : "in the first step");
    Take();
    // Read anew in each round, since the round before ran two frames. The first round starts at
    // frame 0 and catches there; the second starts at 2 and catches at 3, with "after" at 4.
    int at = static_cast<int>(engine().time().frameCount) + (suspendFirst ? 1 : 0);
    host_->StartTask(Catches(suspendFirst));
    Frames(2);
    EXPECT_THAT(Marks(), ElementsAre("caught boom@" + std::to_string(at), "after@" + std::to_string(at + 1)));
  }
  EXPECT_EQ(log_->Count(platform::LogLevel::Error), 0);
}

Task Rethrows() {
  co_await Throws(true);
}

TEST_F(TaskTest, ExceptionEscapingATaskIsLoggedOnceAndOthersGoOn) {
  host_->StartTask(Forever(&destroyed_, &steps_));
  EXPECT_EQ(host_->StartTask(Throws(false)), 0u);
  host_->StartTask(Throws(true));
  host_->StartTask(Rethrows());
  Frames(3);

  // One error for each of the three failing tasks. Rethrows awaits a throwing task without
  // catching, and that still gives a single entry, not one for each level.
  EXPECT_EQ(log_->Count(platform::LogLevel::Error), 3);
  EXPECT_EQ(log_->Count("Exception in task of Test.Recorder"), 3);
  EXPECT_EQ(log_->Count("boom"), 3);
  EXPECT_EQ(steps_, 3);
  EXPECT_EQ(engine().RunningTaskCount(), 1u);
}

// Its guard and the one in Forever count into the same number, so 2 means that both frames were
// destroyed.
Task NestedForever(int* destroyed, int* steps) {
  Guard g{destroyed};
  co_await Forever(destroyed, steps);
}

TEST_F(TaskTest, TaskStopsWithItsOwnerAndItsFramesAreDestroyed) {
  struct Case {
    const char* name;
    platform::Object* (*target)(Recorder* host);
  };
  // The three ways an owner can go: itself, the object it sits on, or that object's parent.
  const Case cases[] = {
      {"component", [](Recorder* h) -> platform::Object* { return h; }},
      {"object", [](Recorder* h) -> platform::Object* { return &h->gameObject(); }},
      {"parent object", [](Recorder* h) -> platform::Object* { return h->gameObject().parent(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeEngine();
    // The extra parent P exists for the last case, which destroys it instead of H.
    Recorder* host = AddRecorder("H", engine().CreateGameObject("P"));
    int destroyed = 0, steps = 0;
    host->StartTask(NestedForever(&destroyed, &steps));
    Frames(2);
    EXPECT_EQ(steps, 2);

    engine().Destroy(c.target(host));
    Frames(1);  // the task step comes before the destroy step
    // Destroy is only queued, so the task still gets this frame's step, the third, before it ends.
    EXPECT_EQ(steps, 3);
    EXPECT_EQ(destroyed, 2);  // the outer and the nested frame
    Frames(3);
    EXPECT_EQ(steps, 3);
    EXPECT_EQ(engine().RunningTaskCount(), 0u);
  }
}

TEST_F(TaskTest, StopTaskDestroysTheFrameAtOnce) {
  platform::TaskId id = host_->StartTask(Forever(&destroyed_, &steps_));
  int otherDestroyed = 0, otherSteps = 0;
  host_->StartTask(Forever(&otherDestroyed, &otherSteps));
  Frames(1);

  host_->StopTask(id);
  EXPECT_EQ(destroyed_, 1);
  // Stopping a task a second time, or an id that was never given out, does nothing.
  host_->StopTask(id);
  host_->StopTask(12345);
  Frames(2);
  EXPECT_EQ(steps_, 1);
  // One step before the stop and two after it: the other task of the same host is not disturbed.
  EXPECT_EQ(otherSteps, 3);

  host_->StopAllTasks();
  EXPECT_EQ(otherDestroyed, 1);
  EXPECT_EQ(engine().RunningTaskCount(), 0u);
}

Task StartsOthers(Recorder* host) {
  Mark("parent");
  host->StartTask(TwoSteps());
  Mark("parent goes on");
  co_await platform::NextFrame();
  host->StartTask(TwoSteps());  // during the task step: waits for the next frame's
  Mark("parent end");
}

TEST_F(TaskTest, TaskCanStartAnotherTask) {
  host_->StartTask(StartsOthers(host_));
  EXPECT_THAT(Marks(), ElementsAre("parent@0", "first@0", "parent goes on@0"));
  Frames(2);
  // The first TwoSteps was started before any frame and ends in frame 1. The second starts in the
  // middle of frame 1's task step and so ends in frame 2.
  EXPECT_THAT(Marks(), ElementsAre("parent@0", "first@0", "parent goes on@0", "first@1", "parent end@1",
                                   "second@1", "second@2"));
}

Task StopsItselfAtOnce(Recorder* host, int* destroyed) {
  Guard g{destroyed};
  Mark("a");
  // The frame is still running, so it cannot be destroyed here. The step goes on to its next wait,
  // which is why "b" is marked and "never" is not.
  host->StopAllTasks();
  Mark("b");
  co_await platform::NextFrame();
  Mark("never");
}

// Takes the address of the id, since its value is known only when StartTask has returned. It may
// be read only after the first wait.
Task StopsItselfLater(Recorder* host, const platform::TaskId* id, int* destroyed) {
  Guard g{destroyed};
  co_await platform::NextFrame();
  host->StopTask(*id);
  Mark("stopping");
  co_await platform::NextFrame();
  Mark("never");
}

TEST_F(TaskTest, TaskThatStopsItselfFinishesItsStepAndNeverResumes) {
  EXPECT_EQ(host_->StartTask(StopsItselfAtOnce(host_, &destroyed_)), 0u);
  // The frame was destroyed before StartTask returned, so no engine frame is needed.
  EXPECT_EQ(destroyed_, 1);

  int laterDestroyed = 0;
  platform::TaskId id = 0;
  id = host_->StartTask(StopsItselfLater(host_, &id, &laterDestroyed));
  Frames(1);
  EXPECT_EQ(laterDestroyed, 1);
  Frames(2);
  EXPECT_THAT(Marks(), ElementsAre("a@0", "b@0", "stopping@1"));
  EXPECT_EQ(engine().RunningTaskCount(), 0u);
}

// A local whose destructor runs code that touches the tasks again.
struct OnExit {
  // Runs in the destructor, while the task that holds it is being torn down.
  std::function<void()> fn;
  ~OnExit() { fn(); }
};

// The function moves into a local, so it runs once when the frame is destroyed. The loop never
// ends, so that happens only through a stop.
Task WithExit(std::function<void()> fn) {
  OnExit exit{std::move(fn)};
  for (;;)
    co_await platform::NextFrame();
}

TEST_F(TaskTest, FrameDestructorThatStopsOrStartsTasksRunsOnce) {
  struct Case {
    const char* name;
    void (*stop)(platform::Engine& engine, Recorder* host, platform::TaskId id);
  };
  const Case cases[] = {
      {"StopTask", [](platform::Engine&, Recorder* h, platform::TaskId id) { h->StopTask(id); }},
      {"StopAllTasks", [](platform::Engine&, Recorder* h, platform::TaskId) { h->StopAllTasks(); }},
      {"owner destroyed",
       [](platform::Engine& e, Recorder* h, platform::TaskId) {
         e.Destroy(h);
         // Destroying the owner takes effect in a frame, so this case has to run one itself.
         e.RunFrame(0.1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeEngine();
    Recorder* host = AddRecorder("H");
    Recorder* other = AddRecorder("O");
    Take();
    int exits = 0;
    // Runs inside the teardown and asks the host to stop all its tasks again, which must not
    // destroy this frame twice. The new task goes to the other component, because the host may be
    // on its way out.
    platform::TaskId id = host->StartTask(WithExit([&exits, host, other] {
      ++exits;
      host->StopAllTasks();
      other->StartTask(TwoSteps());
    }));
    c.stop(engine(), host, id);
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(Marks().size(), 1u);  // the started task's first step
    // Only the task started by the destructor is left. Even where a frame ran, it has not resumed
    // yet, since the destroy step comes after the task step.
    EXPECT_EQ(engine().RunningTaskCount(), 1u);
  }
}

}  // namespace
}  // namespace platformtest
