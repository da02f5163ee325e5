// The load-step queue: progress and completion, the step timings' log lines, asynchronous
// steps, steps that end inside their own start, stale ends, and handlers changed from threads.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "gamedata/LoadTaskConfig.h"
#include "gamedata/LoadTaskSingle.h"
#include "gamedata/QueueLoadMgr.h"
#include "gamedata/TimeHelper.h"
#include "support/EngineFixture.h"

namespace {

using AppEntry::EventListener;
using AppEntry::QueueLoadMgr;
using Assets::Script::Load::LoadTaskBase;
using Assets::Script::Load::LoadTaskConfig;
using Assets::Script::Load::LoadTaskSingle;

// Drives the queue by hand and compares what comes out as one ordered list of strings. Two
// listeners turn each progress report into "done/total" and the completion into "done", while
// steps made by Step add "run name", so events shows how reports and steps interleave. Nothing
// here runs on its own: a test moves the queue with StartLoad and Update, or by ending a step
// itself.
class QueueLoadMgrTest : public testsupport::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    q().onLoadConfigDoneSingle.Add(
        EventListener<int32_t, int32_t>(this, 1, [this](int32_t done, int32_t total) {
          events.push_back(std::to_string(done) + "/" + std::to_string(total));
        }));
    q().onLoadConfigDoneComplete.Add(EventListener<>(this, 2, [this] { events.push_back("done"); }));
  }
  QueueLoadMgr& q() { return QueueLoadMgr::Instance(); }
  // The load function copies name because it runs later, when the queue starts the step. Steps
  // queued with no event between them get the same number, as a, b and c all get 100 before a
  // start, but each goes into its own task object.
  std::shared_ptr<LoadTaskSingle> Step(const std::string& name, bool asyn = false) {
    auto s = std::make_shared<LoadTaskSingle>(
        LoadTaskSingle::LoadTaskFunc(this, 100 + events.size(),
                                     [this, name] { events.push_back("run " + name); }),
        asyn);
    q().AddLoadTask(s, name);
    return s;
  }
  std::vector<std::string> events;
};

TEST_F(QueueLoadMgrTest, EmptyQueueReportsAndCompletesAtOnce) {
  q().StartLoad();
  EXPECT_EQ(events, (std::vector<std::string>{"0/0", "done"}));
  EXPECT_FALSE(q().isLoading());
}

// StartLoad already runs the first step, and the update that ends a step also reports progress and
// starts the next. Three steps at two updates each therefore take the six updates made here.
TEST_F(QueueLoadMgrTest, SynchronousStepsEndOnTheSecondUpdate) {
  Step("a");
  Step("b");
  Step("c");
  q().StartLoad();
  EXPECT_EQ(events, (std::vector<std::string>{"0/3", "run a"}));
  q().Update();
  EXPECT_EQ(events.size(), 2u);  // the first update counts, the second ends
  q().Update();
  EXPECT_EQ(events.back(), "run b");
  for (int i = 0; i < 4; ++i)
    q().Update();
  EXPECT_EQ(events,
            (std::vector<std::string>{"0/3", "run a", "1/3", "run b", "2/3", "run c", "3/3", "done"}));
  EXPECT_EQ(log_->Count("Cost Task Start "), 3);
  EXPECT_TRUE(log_->Contains("Cost Task Start a") && log_->Contains("Cost Task Start c"));
  // The start lines contain the shorter text too, so the subtraction leaves the other timing
  // lines: 5 - 3 = 2.
  EXPECT_EQ(log_->Count("Cost Task ") - log_->Count("Cost Task Start "), 2);  // second and third only
  EXPECT_EQ(q().curTask(), nullptr);
}

TEST_F(QueueLoadMgrTest, AsynchronousStepEndsTwoUpdatesAfterCompleteTask) {
  auto s = Step("net", true);
  bool doneRan = false;
  s->OnLoadDoneFunc.Add(EventListener<>(this, 9, [&] { doneRan = true; }));
  q().StartLoad();
  // Five updates are more than the two that end a synchronous step, so still loading afterwards
  // shows the step waiting for CompleteTask.
  for (int i = 0; i < 5; ++i)
    q().Update();
  EXPECT_TRUE(q().isLoading());
  s->CompleteTask();
  q().Update();
  EXPECT_TRUE(q().isLoading());
  q().Update();
  EXPECT_EQ(events.back(), "done");
  // The queue's ending does not run the step's own EndTask; the game code's call does.
  EXPECT_FALSE(doneRan);
  s->EndTask();
  EXPECT_TRUE(doneRan);
  EXPECT_FALSE(s->OnLoadTaskFunc.HasHandlers());
}

TEST_F(QueueLoadMgrTest, AddedDuringRunKeepsTotalAndInitStopsUpdates) {
  Step("a");
  q().StartLoad();
  Step("late");
  Step("later");
  // Each report is the total less the steps still queued: after "late" ends it is 1 - 1 = 0, after
  // "later" 1 - 0 = 1.
  for (int i = 0; i < 6; ++i)
    q().Update();
  // The late steps ran with the total of the start; progress is never negative (1 - 2 reads 0).
  EXPECT_EQ(events,
            (std::vector<std::string>{"0/1", "run a", "0/1", "run late", "0/1", "run later", "1/1", "done"}));

  events.clear();
  Step("x");
  Step("y");
  q().StartLoad();
  // Init drops the queued y and also detaches the running x; otherwise the four updates below
  // would finish both.
  q().Init();
  for (int i = 0; i < 4; ++i)
    q().Update();
  EXPECT_EQ(events, (std::vector<std::string>{"0/2", "run x"}));
  EXPECT_EQ(q().queuedCount(), 0u);
}

TEST_F(QueueLoadMgrTest, ACompletionHandlerMayStartTheNextRun) {
  int completions = 0;
  q().onLoadConfigDoneComplete.Add(EventListener<>(this, 3, [&] {
    // Without this return the second completion would start a third run, and the queue would still
    // be loading after the four updates.
    if (++completions > 1) return;
    Step("second");
    q().StartLoad();
  }));
  Step("first");
  q().StartLoad();
  for (int i = 0; i < 4; ++i)
    q().Update();
  EXPECT_EQ(events, (std::vector<std::string>{"0/1", "run first", "1/1", "done", "0/1", "run second", "1/1",
                                              "done"}));
  EXPECT_EQ(completions, 2);
  EXPECT_FALSE(q().isLoading());
}

// A step that ends inside its own start.
class InstantStep : public LoadTaskBase {
 public:
  // The counter is borrowed and shared by many steps, so it must outlive them all.
  explicit InstantStep(int* started) : started_(started) {}
  void StartTask() override {
    ++*started_;
    EndTask();
    EndTask();  // still the current step: the pending advance stays one
  }
  void UpdateTask() override {}

 private:
  int* started_;
};

TEST_F(QueueLoadMgrTest, TenThousandStepsEndingInsideTheirStartRunInALoop) {
  int started = 0;
  for (int i = 0; i < 10000; ++i)
    q().AddLoadTask(std::make_shared<InstantStep>(&started), "s");
  // No Update is needed: each step has ended before its StartTask returns, so the whole run
  // completes inside this call.
  q().StartLoad();
  EXPECT_EQ(started, 10000);
  EXPECT_EQ(events.back(), "done");
  EXPECT_EQ(events.size(), 10002u);  // 0/10000 ... 10000/10000, done
  EXPECT_EQ(events[events.size() - 2], "10000/10000");
  EXPECT_FALSE(q().isLoading());
}

TEST_F(QueueLoadMgrTest, StaleEndChangesNothing) {
  auto a = std::make_shared<LoadTaskConfig>("hero");
  auto b = std::make_shared<LoadTaskConfig>("item");
  q().AddLoadTask(a, "a");
  q().AddLoadTask(b, "b");
  q().StartLoad();
  // Ending the current step directly advances the queue at once, reporting 1/2 and making b
  // current without an update.
  a->EndTask();
  EXPECT_EQ(q().curTask(), b);
  a->EndTask();  // a is not the current step any more
  EXPECT_EQ(q().curTask(), b);
  EXPECT_EQ(events, (std::vector<std::string>{"0/2", "1/2"}));
  q().Init();
  b->EndTask();  // the run was stopped
  EXPECT_EQ(events.size(), 2u);
}

TEST_F(QueueLoadMgrTest, HandlersChangedFromOtherThreadsDuringARun) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      int k = 0;
      while (!stop.load()) {
        // Each thread numbers its listeners from its own multiple of a million, so thread 2 starts
        // at 2000000 and stays apart from thread 3 for its first million rounds.
        EventListener<int32_t, int32_t> h(&stop, static_cast<uint64_t>(t * 1000000 + k++),
                                          [](int32_t, int32_t) {});
        q().onLoadConfigDoneSingle.Add(h);
        q().onLoadConfigDoneSingle.Remove(h);
      }
    });
  int started = 0;
  for (int round = 0; round < 50; ++round) {
    for (int i = 0; i < 100; ++i)
      q().AddLoadTask(std::make_shared<InstantStep>(&started), "s");
    // The 100 steps finish inside this call, on this thread, so events needs no lock and the next
    // round starts with an empty queue.
    q().StartLoad();
  }
  // Must come before the joins, as the threads loop until they see it.
  stop = true;
  for (auto& th : threads)
    th.join();
  EXPECT_EQ(started, 5000);
  EXPECT_EQ(std::count(events.begin(), events.end(), "done"), 50);
}

TEST(TimeHelperTest, MillisecondsSinceTheEpoch) {
  const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  // Read after before, so it can't be smaller unless the system clock is set back; the upper bound
  // leaves a second for a slow machine.
  const int64_t now = AppEntry::TimeHelper::GetTimeStampToMilliseconds();
  EXPECT_GE(now, before);
  EXPECT_LE(now, before + 1000);
}

}  // namespace
