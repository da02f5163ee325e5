#include "core/AppMgr.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/AppDefine.h"
#include "core/AppEventMgr.h"
#include "support/EngineFixture.h"

namespace AppEntry {
namespace {

class AppMgrTest : public testsupport::EngineTest {
 protected:
  void SetUp() override {
    // The base fixture comes first: the manager and the listeners below rely on the engine it
    // prepares.
    EngineTest::SetUp();
    mgr_ = ComponentSingleton<AppMgr>::CreateInstance(false, nullptr, "AppMgr");
    auto& bus = AppEventMgr::Instance();
    // The listeners use 58 and 59 both as their identity and as the number recorded, so Ids()
    // reads as the order of events.
    bus.AddEvent(AppEventType::ShowNetworkWaitingAni, EventListener<>(this, 58, [this] {
                   events_.push_back({58, engine().time().unscaledTime});
                 }));
    bus.AddEvent(AppEventType::HideNetworkWaitingAni, EventListener<>(this, 59, [this] {
                   events_.push_back({59, engine().time().unscaledTime});
                 }));
  }
  // Frames of a quarter second: exact binary fractions, so the 2-second edge is exact.
  void Seconds(double s) { Frames(static_cast<int>(s * 4), 0.25); }
  std::vector<int> Ids() const {
    std::vector<int> ids;
    for (auto& e : events_)
      ids.push_back(e.first);
    return ids;
  }

  AppMgr* mgr_ = nullptr;
  std::vector<std::pair<int, double>> events_;
};

TEST_F(AppMgrTest, HideBeforeTheDelayRaisesOnlyHide) {
  mgr_->ShowWaitingAni(2);
  // Six frames, which stops short of the 2-second delay. The 3 seconds after the hide would reveal
  // a timer that had not been cancelled.
  Seconds(1.5);
  mgr_->HideWaitingAni();
  Seconds(3);
  EXPECT_EQ(Ids(), (std::vector<int>{59}));
}

TEST_F(AppMgrTest, AfterTheDelayShowThenHide) {
  mgr_->ShowWaitingAni(2);
  Seconds(1.75);
  EXPECT_TRUE(events_.empty());
  Seconds(0.25);
  ASSERT_EQ(Ids(), (std::vector<int>{58}));
  // Seven frames end at 1.75 with nothing raised; the eighth reaches 2.0 and raises the event.
  EXPECT_DOUBLE_EQ(events_[0].second, 2.0);
  mgr_->HideWaitingAni();
  EXPECT_EQ(Ids(), (std::vector<int>{58, 59}));
}

TEST_F(AppMgrTest, SecondShowRestartsTheDelay) {
  mgr_->ShowWaitingAni(2);
  Seconds(1);
  mgr_->ShowWaitingAni(2);
  Seconds(5);
  ASSERT_EQ(Ids(), (std::vector<int>{58}));
  // The second call at 1 s replaces the first timer: one event at 1 + 2 = 3 s, and none at 2 s.
  EXPECT_DOUBLE_EQ(events_[0].second, 3.0);
}

TEST_F(AppMgrTest, ShownFromATaskTheDelayCountsFromTheFrameAfterTheCall) {
  // As the version check and the patch update call it: from a frame-stepped task, in the middle of
  // a frame. The frame of the call had passed before the call, so it does not count.
  double calledAt = -1;
  // The lambda is kept in a variable because the coroutine reads its captures through the lambda
  // object after each wait; a temporary would be gone by then.
  auto request = [&]() -> platform::Task {
    co_await platform::NextFrame();
    co_await platform::NextFrame();
    calledAt = engine().time().unscaledTime;
    mgr_->ShowWaitingAni(AppDefine::WaitingAniDelayTime);
  };
  mgr_->StartTaskForOther(request());
  Seconds(1);
  // The task starts at time 0 and waits two frames of 0.25 s, so the call happens at 0.5 and the
  // event is due at 2.5.
  ASSERT_EQ(calledAt, 0.5);
  Seconds(1.25);  // 1.75 s after the call; 2 s when the call's own frame is counted
  EXPECT_TRUE(events_.empty());
  Seconds(0.25);
  ASSERT_EQ(Ids(), (std::vector<int>{58}));
  EXPECT_DOUBLE_EQ(events_[0].second, calledAt + 2.0);
}

TEST_F(AppMgrTest, HideWithoutPendingTimerStillRaisesHide) {
  mgr_->HideWaitingAni();
  EXPECT_EQ(Ids(), (std::vector<int>{59}));
}

TEST_F(AppMgrTest, DestroyedManagerLeavesNoTimerBehind) {
  mgr_->ShowWaitingAni(2);
  ASSERT_EQ(engine().timers().size(), 1u);
  engine().Destroy(&mgr_->gameObject());
  Frames(1, 0.25);  // the destroy is carried out at the end of the frame, well before the 2 s
  EXPECT_EQ(engine().timers().size(), 0u);
  Seconds(3);
  EXPECT_TRUE(events_.empty());
}

TEST_F(AppMgrTest, QuitAndTasksForOthers) {
  int steps = 0;
  auto routine = [&]() -> platform::Task {
    ++steps;
    co_await platform::NextFrame();
    ++steps;
  };
  mgr_->StartTaskForOther(routine());
  // A task runs up to its first wait within the starting call, and the rest follows one frame
  // later.
  EXPECT_EQ(steps, 1);
  Frames(1);
  EXPECT_EQ(steps, 2);
  EXPECT_FALSE(engine().app().quitRequested());
  mgr_->QuitGame();
  EXPECT_TRUE(engine().app().quitRequested());
}

TEST_F(AppMgrTest, StartGameInitRaisesLoadGameInitResStart) {
  int raised = 0;
  AppEventMgr::Instance().AddEvent(AppEventType::LoadGameInitResStart,
                                   EventListener<>(this, 9, [&] { ++raised; }));
  mgr_->StartGameInit();
  EXPECT_EQ(raised, 1);
  EXPECT_TRUE(log_->Contains("[Native]StartGameInit"));
}

}  // namespace
}  // namespace AppEntry
