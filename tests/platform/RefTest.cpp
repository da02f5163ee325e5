/*
 * Checks how references to objects and components behave when their target is destroyed. Destroy
 * only asks for it: the target stays alive, findable and updated until the destroy step of the
 * next frame, and then references to it read as null and report dead. Tests first run a frame or
 * call Take to clear earlier events, then compare the Recorder list, the references and the
 * engine's object count.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Recorder.h"

namespace platformtest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

using RefTest = RecorderTest;

TEST_F(RefTest, DestroyedObjectLivesUntilTheFramesDestroyStep) {
  Recorder* rec = AddRecorder("A");
  platform::Ref<platform::GameObject> ref(&rec->gameObject());
  // Gets Start out of the way, so the list below holds only the frame in which the object goes.
  Frames(1);
  Take();

  engine().Destroy(ref.get());
  EXPECT_TRUE(ref);
  EXPECT_EQ(engine().Find("A"), ref.get());

  Frames(1);
  EXPECT_THAT(Take(), ElementsAre("Update:A", "LateUpdate:A", "OnDestroy:A"));
  EXPECT_FALSE(ref);
  EXPECT_EQ(ref.get(), nullptr);
  // The pointer is null both for a destroyed target and for a reference that was never set; dead()
  // tells the two apart.
  EXPECT_TRUE(ref.dead());
  EXPECT_EQ(engine().Find("A"), nullptr);
  EXPECT_EQ(engine().ObjectCount(), 0u);
}

TEST_F(RefTest, ChildrenAndComponentsGoWithTheirObject) {
  platform::GameObject* parent = engine().CreateGameObject("P");
  Recorder* child = AddRecorder("C", parent);
  Recorder* grandchild = AddRecorder("G", &child->gameObject());
  AddRecorder("Other");
  platform::Ref<platform::GameObject> childRef(&child->gameObject());
  platform::Ref<Recorder> grandchildComp(grandchild);
  // Follows the same component through its base type, to show that such a reference ends too and
  // that As then yields an empty one.
  platform::Ref<platform::Component> asBase(grandchild);
  Take();

  engine().Destroy(parent);
  Frames(1);

  // P has no recorder, so its own end leaves no entry. Its subtree still takes part in the whole
  // frame before C and G are destroyed, and Other gets no OnDestroy.
  EXPECT_THAT(Take(),
              ElementsAre("Start:C", "Start:G", "Start:Other", "Update:C", "Update:G", "Update:Other",
                          "LateUpdate:C", "LateUpdate:G", "LateUpdate:Other", "OnDestroy:C", "OnDestroy:G"));
  EXPECT_FALSE(childRef);
  EXPECT_FALSE(grandchildComp);
  EXPECT_TRUE(grandchildComp.dead());
  EXPECT_FALSE(asBase);
  EXPECT_FALSE(asBase.As<Recorder>());
  EXPECT_EQ(engine().ObjectCount(), 1u);
  EXPECT_NE(engine().Find("Other"), nullptr);
}

TEST_F(RefTest, DestroyingOneComponentKeepsItsObject) {
  Recorder* rec = AddRecorder("A");
  platform::GameObject* go = &rec->gameObject();
  platform::Ref<Recorder> ref(rec);
  Frames(1);
  Take();

  engine().Destroy(rec);
  // The repeated request must not cause a second OnDestroy, and the second frame must bring no
  // further entry.
  engine().Destroy(rec);
  Frames(2);

  EXPECT_THAT(Take(), ElementsAre("Update:A", "LateUpdate:A", "OnDestroy:A"));
  EXPECT_TRUE(ref.dead());
  EXPECT_EQ(go->GetComponent<Recorder>(), nullptr);
  // The component must also leave the object's own list, or that list would hold a pointer to
  // something destroyed.
  EXPECT_TRUE(go->components().empty());
  EXPECT_EQ(engine().Find("A"), go);
}

TEST_F(RefTest, DestroyingTwiceOrWhatIsAlreadyGoingIsHarmless) {
  platform::GameObject* parent = engine().CreateGameObject("P");
  Recorder* child = AddRecorder("C", parent);
  platform::Ref<platform::GameObject> ref(parent);
  Take();

  engine().Destroy(parent);
  engine().Destroy(parent);
  // The child is already going with its parent, so this request must not add another OnDestroy for
  // C.
  engine().Destroy(&child->gameObject());
  Frames(1);
  engine().Destroy(ref.get());  // nullptr by now
  Frames(1);

  EXPECT_THAT(Take(), ElementsAre("Start:C", "Update:C", "LateUpdate:C", "OnDestroy:C"));
  EXPECT_EQ(engine().ObjectCount(), 0u);
  EXPECT_EQ(log_->Count(platform::LogLevel::Error), 0);
}

TEST_F(RefTest, EmptyRefIsAbsentButNeverDead) {
  platform::Ref<platform::GameObject> empty;
  EXPECT_FALSE(empty);
  EXPECT_FALSE(empty.dead());
  EXPECT_TRUE(empty == nullptr);

  Recorder* rec = AddRecorder("A");
  platform::Ref<platform::Component> base(rec);
  EXPECT_EQ(base.As<Recorder>().get(), rec);
  EXPECT_TRUE(base == platform::Ref<platform::Component>(rec));
  // A reset reference counts as never set, although it once had a target, which is still alive.
  base.reset();
  EXPECT_FALSE(base.dead());
}

TEST_F(RefTest, DestroyRequestedFromOnDestroyRunsInTheSameDestroyStep) {
  // A component that takes another object with it when it goes.
  struct Takes : Recorder {
    platform::GameObject* other = nullptr;
    void OnDestroy() override {
      Recorder::OnDestroy();
      // Asked for while the destroy step is already running, so the step has to pick up requests
      // that arrive during its own work.
      engine().Destroy(other);
    }
  };
  platform::GameObject* a = engine().CreateGameObject("A");
  // B is a root object and no child of A, so only the request from OnDestroy can take it along.
  a->AddComponent<Takes>()->other = &AddRecorder("B")->gameObject();
  Frames(1);
  Take();

  engine().Destroy(a);
  Frames(1);
  // The order between A and B is left open; what counts is that both OnDestroy entries fall in
  // this one frame.
  EXPECT_THAT(Take(), UnorderedElementsAre("Update:A", "Update:B", "LateUpdate:A", "LateUpdate:B",
                                           "OnDestroy:A", "OnDestroy:B"));
  EXPECT_EQ(engine().ObjectCount(), 0u);
  Frames(1);
  // A further frame brings nothing, so no request was left over for later.
  EXPECT_THAT(Take(), IsEmpty());
}

}  // namespace
}  // namespace platformtest
