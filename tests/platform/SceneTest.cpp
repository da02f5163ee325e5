/*
 * Checks how the engine loads, keeps and unloads scenes, by reading the ordered event texts that
 * recorder components note down. The fixture registers a second component type and a source of
 * three small scenes, then each test asks for loads and runs frames, since a load takes effect
 * inside a frame and not in the call. Take() hands over the events so far and empties the list, so
 * a test calls it to separate one phase from the next. Failures are read from the log fixture, as
 * the engine reports them there and goes on.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Recorder.h"

namespace platformtest {
namespace {

using platform::LoadSceneMode;
using platform::SceneDesc;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Records, in Awake, how many objects exist: all of its scene's when the scene is built first.
class Seeker : public Recorder {
  // This is the type name that scene descriptions use in their component lists; it works only
  // after the Register call in SetUp.
  ENGINE_COMPONENT("Test.Seeker")

 protected:
  void Awake() override {
    Note("Awake:" + gameObject().name() + " sees " + std::to_string(engine().ObjectCount()));
  }
};

// Offers the same scenes to all the tests here. They are only described in SetUp, so a test starts
// with none of them loaded.
class SceneTest : public RecorderTest {
 protected:
  void SetUp() override {
    // The base is set up first because the lines after it already use the engine.
    RecorderTest::SetUp();
    platform::ComponentRegistry::Register<Seeker>();
    // An object is its name, its parent's index in the same list (-1 for a root), its component
    // types, then whether it survives a single load and whether it is active. So KeepChild with 0
    // hangs under Keep, DropChild with 2 hangs under Drop, and Asleep starts inactive. Inserting
    // an object shifts the indices after it.
    engine().AddSceneSource(SourceOf({
        {"first",
         {
             {"Keep", -1, {"Test.Recorder"}, true},
             {"KeepChild", 0, {"Test.Recorder"}},
             {"Drop", -1, {"Test.Recorder"}},
             {"DropChild", 2, {"Test.Recorder"}},
         }},
        {"second", {{"Second", -1, {"Test.Recorder"}}}},
        {"seekers",
         {
             {"One", -1, {"Test.Seeker"}},
             {"Two", 0, {"Test.Recorder"}},
             {"Three", -1, {"Test.Seeker"}},
             {"Asleep", -1, {"Test.Recorder"}, false, false},
         }},
    }));
  }

  // Keeps the engine's order, so the tests check the order of the loaded scenes as well as their
  // names.
  std::vector<std::string> SceneNames() const {
    std::vector<std::string> names;
    for (auto& s : engine_->LoadedScenes())
      names.push_back(s.name);
    return names;
  }
};

TEST_F(SceneTest, LoadsBuiltInScenesAndScenesFromASource) {
  // Added without a source, and then loaded by name like a scene that comes from one.
  platform::BuiltInScenes::Add({"platformtest.builtin", {{"Built", -1, {"Test.Recorder"}}}});
  engine().LoadScene("platformtest.builtin");
  Frames(1);
  EXPECT_THAT(Take(), ElementsAre("Awake:Built"));
  EXPECT_EQ(engine().GetActiveScene().name, "platformtest.builtin");

  // The old scene lives through the frame of the load: Built still gets Start, Update and
  // LateUpdate, and only then is it destroyed and the new scene built.
  engine().LoadScene("second");
  Frames(1);
  EXPECT_THAT(Take(), ElementsAre("Start:Built", "Update:Built", "LateUpdate:Built", "OnDestroy:Built",
                                  "Awake:Second"));
  EXPECT_EQ(engine().GetActiveScene().name, "second");
}

TEST_F(SceneTest, EveryAwakeOfASceneRunsBeforeAnyStartAndSeesTheWholeScene) {
  engine().LoadScene("seekers");
  Frames(1);
  // Both Seekers see 4 objects: One, Two, Three and the inactive Asleep, which is built but gets
  // no Awake yet. No Start appears, because the scene is built after this frame's update steps.
  EXPECT_THAT(Take(), ElementsAre("Awake:One sees 4", "Awake:Two", "Awake:Three sees 4"));
  Frames(1);
  EXPECT_THAT(Take(), ElementsAre("Start:One", "Start:Two", "Start:Three", "Update:One", "Update:Two",
                                  "Update:Three", "LateUpdate:One", "LateUpdate:Two", "LateUpdate:Three"));

  // Awake runs inside SetActive itself; no frame passes before the events are taken.
  engine().Find("Asleep")->SetActive(true);
  EXPECT_THAT(Take(), ElementsAre("Awake:Asleep"));
}

TEST_F(SceneTest, SingleLoadKeepsOnlySurvivorsWithTheirSubtrees) {
  engine().LoadScene("first");
  Frames(1);
  platform::GameObject* loose = engine().CreateGameObject("Loose");
  platform::GameObject* keptByCall = engine().CreateGameObject("KeptByCall");
  engine().CreateGameObject("KeptChild", keptByCall);
  // Only the root is marked, and KeptChild must survive along with it.
  engine().DontDestroyOnLoad(keptByCall);
  EXPECT_EQ(loose->sceneHandle(), engine().GetActiveScene().handle);
  // Drops the events of the first load, so that what is read below belongs to the second.
  Take();

  engine().LoadScene("second");
  Frames(1);
  EXPECT_EQ(log_->Count(platform::LogLevel::Error), 0);

  for (const char* kept : {"Keep", "Keep/KeepChild", "KeptByCall", "KeptByCall/KeptChild", "Second"})
    EXPECT_NE(engine().Find(kept), nullptr) << kept;
  for (const char* gone : {"Drop", "Loose"})
    EXPECT_EQ(engine().Find(gone), nullptr) << gone;
  EXPECT_TRUE(engine().IsSurviving(engine().Find("Keep/KeepChild")));
  EXPECT_FALSE(engine().IsSurviving(engine().Find("Second")));
  EXPECT_THAT(SceneNames(), ElementsAre("second"));

  std::vector<std::string> destroyed;
  // The frame also yields update events, so only the destroy events are picked out. Loose is
  // missing from them because it has no recorder, not because it survived.
  for (auto& e : Take())
    if (e.rfind("OnDestroy:", 0) == 0) destroyed.push_back(e);
  EXPECT_THAT(destroyed, ElementsAre("OnDestroy:Drop", "OnDestroy:DropChild"));
}

TEST_F(SceneTest, AdditiveLoadKeepsWhatIsThereAndUnloadRemovesOnlyThatScene) {
  engine().LoadScene("first");
  Frames(1);
  engine().LoadScene("second", LoadSceneMode::Additive);
  Frames(1);
  EXPECT_THAT(SceneNames(), ElementsAre("first", "second"));
  // An additive load leaves the active scene as it was; a test that wants the new one active must
  // say so.
  EXPECT_EQ(engine().GetActiveScene().name, "first");
  EXPECT_NE(engine().Find("Drop"), nullptr);
  EXPECT_NE(engine().Find("Second"), nullptr);

  EXPECT_TRUE(engine().SetActiveScene("second"));
  // A new object joins the active scene, which is why unloading "second" below takes New away too.
  EXPECT_EQ(engine().CreateGameObject("New")->sceneHandle(), engine().GetActiveScene().handle);

  auto op = engine().UnloadSceneAsync("second");
  ASSERT_NE(op, nullptr);
  Frames(2);
  EXPECT_TRUE(op->isDone());
  EXPECT_EQ(engine().Find("Second"), nullptr);
  EXPECT_EQ(engine().Find("New"), nullptr);
  EXPECT_NE(engine().Find("Drop"), nullptr);
  EXPECT_THAT(SceneNames(), ElementsAre("first"));
}

TEST_F(SceneTest, HeldAsyncLoadWaitsAtNinetyPercentUntilActivationIsAllowed) {
  auto op = engine().LoadSceneAsync("second");
  ASSERT_NE(op, nullptr);
  int completions = 0;
  op->completed = [&](platform::AsyncOperation&) { ++completions; };
  // Must be set before the first frame runs; otherwise the scene would be activated at once.
  op->allowSceneActivation = false;
  Frames(3);
  EXPECT_FLOAT_EQ(op->progress(), 0.9f);
  EXPECT_FALSE(op->isDone());
  EXPECT_EQ(engine().Find("Second"), nullptr);

  op->allowSceneActivation = true;
  Frames(1);
  EXPECT_TRUE(op->isDone());
  EXPECT_FLOAT_EQ(op->progress(), 1.0f);
  EXPECT_NE(engine().Find("Second"), nullptr);
  // One more frame runs before the count is read, so a second call of the callback would show up
  // here.
  Frames(1);
  EXPECT_EQ(completions, 1);
}

TEST_F(SceneTest, ALoadOfSeveralStepsReportsItsProgressOnTheWay) {
  engine().SetSceneLoadFrames(4);
  auto op = engine().LoadSceneAsync("second");
  op->allowSceneActivation = false;
  std::vector<float> seen;
  // Five frames for four steps: the extra one shows that the progress stays where it is held
  // instead of going on.
  for (int i = 0; i < 5; ++i) {
    Frames(1);
    seen.push_back(op->progress());
  }
  // The request's own frame does not count; then k/4, held at 0.9.
  EXPECT_THAT(seen, ElementsAre(0.25f, 0.5f, 0.75f, 0.9f, 0.9f));
  op->allowSceneActivation = true;
  Frames(1);
  EXPECT_TRUE(op->isDone());
}

TEST_F(SceneTest, SceneUnloadedListenersHearEachUnloadByKey) {
  engine().LoadScene("first");
  // Asked for in the same frame as the single load and made after it, so it adds to that load's
  // result. One frame is enough for "second" to be there to unload.
  engine().LoadScene("second", LoadSceneMode::Additive);
  Frames(1);
  std::vector<std::string> heard;
  // Only the addresses serve, as listener keys; the values are never read.
  int a = 0, b = 0;
  engine().AddSceneUnloadedListener(&a,
                                    [&](const platform::SceneInfo& s) { heard.push_back("a:" + s.name); });
  engine().AddSceneUnloadedListener(&b,
                                    [&](const platform::SceneInfo& s) { heard.push_back("b:" + s.name); });
  engine().AddSceneUnloadedListener(&a,
                                    [&](const platform::SceneInfo& s) { heard.push_back("a2:" + s.name); });
  engine().RemoveSceneUnloadedListener(&a);  // the last one of the key
  EXPECT_EQ(engine().SceneUnloadedListenerCount(), 2u);
  engine().UnloadSceneAsync("second");
  Frames(2);
  // Removing by key &a dropped a2, the later of its two listeners, so the earlier one still hears
  // the unload, in the order of adding.
  EXPECT_THAT(heard, ElementsAre("a:second", "b:second"));
}

TEST_F(SceneTest, UnknownSceneLogsAnErrorAndLoadsNothing) {
  EXPECT_EQ(engine().LoadSceneAsync("nowhere"), nullptr);
  engine().LoadScene("nowhere");
  EXPECT_EQ(engine().UnloadSceneAsync("second"), nullptr);  // not loaded
  Frames(1);
  // Two of the three errors name 'nowhere', one from each kind of load; the third comes from
  // unloading a scene that is not loaded.
  EXPECT_EQ(log_->Count("'nowhere'"), 2);
  EXPECT_EQ(log_->Count(platform::LogLevel::Error), 3);
  EXPECT_THAT(SceneNames(), IsEmpty());
}

TEST_F(SceneTest, UnknownComponentTypeIsLoggedAndTheRestLoads) {
  engine().AddSceneSource(SourceOf({{"partial",
                                     {
                                         {"A", -1, {"Test.Missing", "Test.Recorder"}},
                                         {"B", 0, {"Test.Recorder"}},
                                     }}}));
  engine().LoadScene("partial");
  Frames(1);
  EXPECT_EQ(log_->Count(platform::LogLevel::Error), 1);
  EXPECT_EQ(log_->Count("Test.Missing"), 1);
  // Only the missing component is left out: A keeps its other component, and B is still built
  // under it.
  EXPECT_THAT(Take(), ElementsAre("Awake:A", "Awake:B"));
  EXPECT_NE(engine().Find("A")->GetComponent<Recorder>(), nullptr);
}

TEST_F(SceneTest, DontDestroyOnLoadOnAChildOnlyWarns) {
  engine().LoadScene("first");
  Frames(1);
  platform::GameObject* child = engine().Find("Drop/DropChild");
  engine().DontDestroyOnLoad(child);
  EXPECT_EQ(log_->Count(platform::LogLevel::Warning), 1);
  // The warning names the object by its full path, which tells equal names under different parents
  // apart.
  EXPECT_EQ(log_->Count("Drop/DropChild"), 1);
  EXPECT_FALSE(engine().IsSurviving(child));

  engine().LoadScene("second");
  Frames(1);
  // Since the mark was refused, the child goes with its scene like any other object.
  EXPECT_EQ(engine().Find("Drop/DropChild"), nullptr);
}

TEST_F(SceneTest, FindObjectOfTypeSkipsInactiveAndDoomedComponents) {
  AddRecorder("Inactive")->gameObject().SetActive(false);
  // Destroy only queues the object, so it still exists when the search runs. The four unwanted
  // cases are an inactive object, a queued one, a child of a queued parent and a queued component
  // on a live object.
  engine().Destroy(&AddRecorder("Queued")->gameObject());
  platform::GameObject* parent = engine().CreateGameObject("QueuedParent");
  AddRecorder("Child", parent);
  engine().Destroy(parent);
  engine().Destroy(AddRecorder("QueuedComponent"));
  Recorder* live = AddRecorder("Live");

  EXPECT_EQ(engine().FindObjectOfType<Recorder>(), live);
  // A search for the derived type must not return a plain Recorder.
  EXPECT_EQ(engine().FindObjectOfType<Seeker>(), nullptr);
  Frames(1);
  // The same answer after a frame, when the queued objects are really gone.
  EXPECT_EQ(engine().FindObjectOfType<Recorder>(), live);
  // No frame runs after this call: being queued is enough to be skipped.
  engine().Destroy(live);
  EXPECT_EQ(engine().FindObjectOfType<Recorder>(), nullptr);
}

}  // namespace
}  // namespace platformtest
