/*
 * Checks when the engine calls a component's callbacks and in which order, across activation,
 * enabling, exceptions, destruction and teardown. Recorder components write each callback into one
 * static list; a test drives frames and then uses Take to read and empty that list. Awake belongs
 * to the moment a component first sits on an active object, Start to the next frame in which it is
 * enabled, and OnDestroy to the destroy step late in a frame.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "Recorder.h"

namespace platformtest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using LifecycleTest = RecorderTest;

TEST_F(LifecycleTest, AwakeAtAddThenStartUpdateLateUpdateAndOneOnDestroy) {
  Recorder* rec = AddRecorder("A");
  EXPECT_THAT(Take(), ElementsAre("Awake:A"));

  Frames(2);
  EXPECT_THAT(Take(), ElementsAre("Start:A", "Update:A", "LateUpdate:A", "Update:A", "LateUpdate:A"));

  engine().Destroy(&rec->gameObject());
  // A second request for the same object must not give a second OnDestroy. The object still gets
  // the updates of the next frame, because destruction waits for that frame's destroy step.
  engine().Destroy(&rec->gameObject());
  Frames(2);
  EXPECT_THAT(Take(), ElementsAre("Update:A", "LateUpdate:A", "OnDestroy:A"));
}

TEST_F(LifecycleTest, ComponentOnAnInactiveObjectAwakesWhenItBecomesActive) {
  struct Case {
    const char* name;
    bool parentInactive;
    void (*activate)(platform::GameObject* target, platform::GameObject* parent);
  };
  const Case cases[] = {
      {"SetActive on the object", false,
       [](platform::GameObject* t, platform::GameObject*) { t->SetActive(true); }},
      {"SetActive on the parent", true,
       [](platform::GameObject*, platform::GameObject* p) { p->SetActive(true); }},
      {"moved out of the inactive parent", true,
       [](platform::GameObject* t, platform::GameObject*) { t->SetParent(nullptr); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeEngine();
    platform::GameObject* parent = engine().CreateGameObject("P");
    platform::GameObject* target = engine().CreateGameObject("T", parent);
    (c.parentInactive ? parent : target)->SetActive(false);
    // The event list is static and outlives an engine, so it is emptied before the part under
    // test.
    Take();

    target->AddComponent<Recorder>();
    Frames(2);
    EXPECT_THAT(Take(), IsEmpty());

    // Awake runs inside the activating call itself, before another frame; Start waits for the next
    // frame.
    c.activate(target, parent);
    EXPECT_THAT(Take(), ElementsAre("Awake:T"));
    Frames(1);
    EXPECT_THAT(Take(), ElementsAre("Start:T", "Update:T", "LateUpdate:T"));
  }
}

TEST_F(LifecycleTest, DisabledComponentStartsOnlyOnceEnabled) {
  Recorder* rec = AddRecorder("A");
  // Disabling comes too late to stop Awake, which ran when the component was added. It holds back
  // Start and both updates.
  rec->set_enabled(false);
  Frames(2);
  EXPECT_THAT(Take(), ElementsAre("Awake:A"));

  rec->set_enabled(true);
  Frames(1);
  EXPECT_THAT(Take(), ElementsAre("Start:A", "Update:A", "LateUpdate:A"));
}

TEST_F(LifecycleTest, ExceptionFromACallbackIsLoggedAndTheLoopGoesOn) {
  // The order of a run without exceptions: two frames, then a third whose updates still run before
  // its destroy step. The fourth frame adds nothing.
  const std::vector<std::string> expected = {
      "Awake:A",      "Awake:B",      "Start:A",      "Start:B",      "Update:A",     "Update:B",
      "LateUpdate:A", "LateUpdate:B", "Update:A",     "Update:B",     "LateUpdate:A", "LateUpdate:B",
      "Update:A",     "Update:B",     "LateUpdate:A", "LateUpdate:B", "OnDestroy:A",  "OnDestroy:B"};
  for (std::string callback : {"Awake", "Start", "Update", "LateUpdate", "OnDestroy"}) {
    SCOPED_TRACE(callback);
    MakeEngine();
    Take();
    log_->Clear();
    // Recorder notes the entry before it throws, so a throwing callback still appears in the list
    // and the same expectation fits all five cases.
    Recorder::ThrowOn() = {callback + ":A"};

    Recorder* a = AddRecorder("A");
    Recorder* b = AddRecorder("B");
    Frames(2);
    engine().Destroy(&a->gameObject());
    engine().Destroy(&b->gameObject());
    Frames(2);

    // The throwing callback changes nothing in what runs afterwards, on A or on B.
    EXPECT_EQ(Take(), expected);
    // Awake:A, Start:A and OnDestroy:A occur once in the list, Update:A and LateUpdate:A three
    // times, and each occurrence must log one error.
    int thrown = static_cast<int>(std::count(expected.begin(), expected.end(), callback + ":A"));
    EXPECT_EQ(log_->Count(platform::LogLevel::Error), thrown);
    EXPECT_EQ(log_->Count("Exception in " + callback + " of Test.Recorder"), thrown);
  }
}

// The first wait resumes after the updates of the next frame, the second at the end of that same
// frame, so both marks carry the same frame number.
platform::Task NextFrameThenEndOfFrame() {
  co_await platform::NextFrame();
  Mark("task");
  co_await platform::EndOfFrame();
  Mark("eof");
}

TEST_F(LifecycleTest, OneFrameRunsItsStepsInTheDocumentedOrder) {
  Recorder* a = AddRecorder("A");
  Recorder* doomed = AddRecorder("D");
  doomed->set_enabled(false);  // awake, but quiet until it is destroyed
  a->StartTask(NextFrameThenEndOfFrame());
  a->InvokeRepeating([] { Mark("invoke"); }, 0.01);
  engine().timers().Add(0.0f, 1, [] { Mark("timer"); });
  engine().PostToMainThread([] { Mark("queue"); });
  engine().AddSceneSource(SourceOf({{"order", {{"S", -1, {"Test.Recorder"}}}}}));
  // Requested before the frame but carried out last in it, after the destroy step. S therefore
  // only awakes in this frame and gets no Start.
  engine().LoadScene("order", platform::LoadSceneMode::Additive);
  engine().Destroy(&doomed->gameObject());
  // Drops the Awake entries and the mark from the call that InvokeRepeating makes at once, so only
  // the frame's own steps are compared.
  Take();

  Frames(1);
  EXPECT_THAT(Take(), ElementsAre("queue@1", "Start:A", "Update:A", "invoke@1", "task@1", "LateUpdate:A",
                                  "timer@1", "eof@1", "OnDestroy:D", "Awake:S"));
}

TEST_F(LifecycleTest, ComponentAddedDuringAFrameStartsBeforeItsFirstUpdate) {
  platform::GameObject* go = engine().CreateGameObject("A");
  // The timer fires after LateUpdate of frame 1, so the new component only awakes there. Frame 2
  // then gives it Start and one round of updates.
  engine().timers().Add(0.0f, 1, [go] { go->AddComponent<Recorder>(); });  // after this frame's updates
  Frames(2);
  EXPECT_THAT(Take(), ElementsAre("Awake:A", "Start:A", "Update:A", "LateUpdate:A"));
}

TEST_F(LifecycleTest, EngineTeardownDestroysWhatIsLeft) {
  platform::GameObject* parent = engine().CreateGameObject("P");
  AddRecorder("C", parent);
  AddRecorder("R");
  Take();
  // No frame runs after this, so the OnDestroy entries must come from the engine's own teardown.
  engine_.reset();
  EXPECT_THAT(Take(), ElementsAre("OnDestroy:C", "OnDestroy:R"));
}

}  // namespace
}  // namespace platformtest
