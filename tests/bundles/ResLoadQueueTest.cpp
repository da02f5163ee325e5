// Load queues (synchronous and asynchronous runs, re-entrant finishes), the queue pool and
// the generic object pools.
#include "bundles/ResLoadQueue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BundleItemFixture.h"
#include "bundles/HashSetPool.h"
#include "bundles/ListPool.h"
#include "bundles/ObjectPool.h"
#include "bundles/ResLoadQueuePool.h"
#include "core/DllFuncCaller.h"

namespace DezezOvuridIrived {
namespace {

using S = ResItemState;
using testing_support::BundleItemTest;
using testsupport::BundleBuilder;

// Loads and queue finishes go into separate logs, so a test can check the order of the loads and
// the number of finishes on their own.
class ResLoadQueueTest : public BundleItemTest {
 protected:
  // A bundle on disk, not loaded; its loads are recorded in order.
  std::shared_ptr<ResItem> Job(const std::string& name) {
    BundleBuilder b(name);
    b.Text("notes", name);
    auto item = LocalItem(b);
    item->OnLoadFinishedEvent.Add([this](ResItem& i) { loads_.push_back(i.ToString()); });
    return item;
  }
  std::shared_ptr<ResLoadQueue> Queue(const std::vector<std::shared_ptr<ResItem>>& jobs) {
    auto queue = ResLoadQueuePool::Get();
    for (const auto& job : jobs)
      queue->AddJob(job);
    // Jobs and callback both have to be in place before a run, because a running queue refuses
    // them. MainResName is the name of the last job added: {a, b, ui} gives "ui/main", and a queue
    // without jobs gives an empty string.
    queue->SetFinishedCallBack([this](ResLoadQueue& q) { finishes_.push_back(q.MainResName()); });
    return queue;
  }

  std::vector<std::string> loads_;
  std::vector<std::string> finishes_;
};

TEST_F(ResLoadQueueTest, RunSyncLoadsTheJobsInOrderInsideTheCall) {
  auto a = Job("dep/a"), b = Job("dep/b"), ui = Job("ui/main");
  auto queue = Queue({a, b, ui});
  EXPECT_TRUE(a->IsInLoadQueue);
  queue->RunSync();
  EXPECT_EQ(loads_, (std::vector<std::string>{"dep/a", "dep/b", "ui/main"}));
  EXPECT_EQ(finishes_, std::vector<std::string>{"ui/main"});
  EXPECT_FALSE(queue->IsLoading());
  for (auto& item : {a, b, ui})
    EXPECT_NE(item->Bundle(), nullptr);

  // Queued and loaded items pass the keep test until the queue goes back to the pool.
  ClockTo(10.0);
  EXPECT_TRUE(a->Check());
  // The clock stays at 10 between the two checks, so Check turns false because the item left the
  // queue and not because time passed.
  ResLoadQueuePool::Recover(queue);
  EXPECT_FALSE(a->IsInLoadQueue);
  EXPECT_FALSE(a->Check());
  EXPECT_TRUE(queue->Jobs().empty());
}

TEST_F(ResLoadQueueTest, RunStartsEveryLoadAtOnceAndFinishesOnceWhenAllHaveEnded) {
  auto a = Job("dep/a"), ui = Job("ui/main");
  auto queue = Queue({a, ui, ui});  // the second job of ui waits for the first one's load
  queue->Run();
  EXPECT_EQ(a->State, S::Loading);
  EXPECT_EQ(ui->State, S::Loading);
  EXPECT_TRUE(queue->IsLoading());
  EXPECT_TRUE(finishes_.empty());
  Frames(3);
  // Three jobs but two loads: ui was queued twice and loaded once. The second job of ui must still
  // be counted as ended, or the queue would stay in IsLoading.
  EXPECT_EQ(loads_, (std::vector<std::string>{"dep/a", "ui/main"}));
  EXPECT_EQ(finishes_, std::vector<std::string>{"ui/main"});
  EXPECT_FALSE(queue->IsLoading());
  EXPECT_NE(ui->Bundle(), nullptr);
}

TEST_F(ResLoadQueueTest, AQueueOfLoadedItemsFinishesInsideRun) {
  auto a = Job("dep/a"), b = Job("dep/b");
  a->LoadSync(nullptr);
  b->LoadSync(nullptr);
  auto queue = Queue({a, b});
  queue->Run();
  // No frame has run since Run, so the finish came from inside the call. Code placed after Run
  // must expect that the callback has already fired.
  EXPECT_EQ(finishes_, std::vector<std::string>{"dep/b"});
  Frames(2);
  EXPECT_EQ(finishes_.size(), 1u);
}

TEST_F(ResLoadQueueTest, AFinishInsideRunMayRecoverAndRerunTheQueue) {
  // Every job is loaded, so the queue finishes while Run is still starting its tasks; the
  // finish gives the queue back, takes it again (the same object) with other jobs and runs it.
  auto a = Job("dep/a"), b = Job("dep/b"), c = Job("dep/c"), d = Job("dep/d"), e = Job("dep/e");
  for (auto& item : {a, b, c, d, e})
    item->LoadSync(nullptr);
  std::vector<std::string> seen;
  int reruns = 0;
  auto queue = ResLoadQueuePool::Get();
  std::function<void(ResLoadQueue&)> finish = [&](ResLoadQueue& q) {
    seen.push_back(q.MainResName() + " " + std::to_string(q.Jobs().size()));
    // The first call sees 0 and goes on to rerun the queue. The second, made from inside the
    // first, sees 1 and returns, which ends the nesting.
    if (reruns++ > 0) return;
    std::shared_ptr<ResLoadQueue> self = q.shared_from_this();
    ResLoadQueuePool::Recover(self);
    // The pool may hand out other free queues first, so this draws until the same object comes
    // back. The loop ends because Recover has just put it among them; the queues drawn on the way
    // are dropped.
    while (ResLoadQueuePool::Get() != self) {
    }
    self->AddJob(c);
    self->AddJob(d);
    self->AddJob(e);
    self->SetFinishedCallBack(finish);
    // This run nests inside the outer Run, which has not returned yet. When control gets back
    // there, the job list holds c, d and e instead of a and b, and the outer run must not start or
    // count them.
    self->Run();
  };
  queue->AddJob(a);
  queue->AddJob(b);
  queue->SetFinishedCallBack(finish);
  queue->Run();
  EXPECT_EQ(seen, (std::vector<std::string>{"dep/b 2", "dep/e 3"}));
  Frames(2);
  EXPECT_EQ(seen.size(), 2u);
  // a left the queue with the first set of jobs; e belongs to the second set, which nobody has
  // given back.
  EXPECT_FALSE(a->IsInLoadQueue);
  EXPECT_TRUE(e->IsInLoadQueue);

  // The same with a synchronous run that empties its queue from the finish.
  auto sync = Queue({a, b});
  sync->SetFinishedCallBack([&](ResLoadQueue& q) { ResLoadQueuePool::Recover(q.shared_from_this()); });
  sync->RunSync();
  EXPECT_TRUE(sync->Jobs().empty());
}

TEST_F(ResLoadQueueTest, RunSyncWaitsForALoadStartedElsewhere) {
  auto dep = Job("dep/a"), ui = Job("ui/main");
  mgr_->StartTask(dep->Load(nullptr));
  auto queue = Queue({dep, ui});
  queue->RunSync();
  EXPECT_TRUE(finishes_.empty());
  EXPECT_EQ(ui->State, S::Unloaded);  // the chain stopped at the loading job
  // One frame is enough for both: the load of dep ends, and the chain then loads ui in the same
  // frame.
  Frames(1);
  EXPECT_EQ(finishes_, std::vector<std::string>{"ui/main"});
  EXPECT_NE(ui->Bundle(), nullptr);
}

TEST_F(ResLoadQueueTest, ALoadThatNeverEndsKeepsTheQueueRunning) {
  AppEntry::DownloadAssetBundleCompletion held;
  AppEntry::DllFuncCaller::_downloadAssetBundle =
      [&](auto&&, auto&&, bool, AppEntry::DownloadAssetBundleCompletion done) { held = std::move(done); };
  auto missing = std::make_shared<ResItem>(LocalData("ui/remote"));
  auto queue = Queue({Job("dep/a"), missing});
  queue->Run();
  Frames(20);
  EXPECT_TRUE(queue->IsLoading());
  EXPECT_TRUE(missing->IsInLoadQueue);
  // The answer carries no bundle and an error text, yet the item becomes Loaded and the queue
  // finishes, inside this call and without a frame. A finish therefore means that the loads have
  // ended, not that they succeeded.
  held(nullptr, 0, "gave up");
  EXPECT_EQ(finishes_, std::vector<std::string>{"ui/remote"});
  EXPECT_EQ(missing->State, S::Loaded);
}

TEST_F(ResLoadQueueTest, ACompletionOfAnEarlierRunDoesNotCountForTheNextOne) {
  std::vector<AppEntry::DownloadAssetBundleCompletion> held;
  AppEntry::DllFuncCaller::_downloadAssetBundle = [&](auto&&, auto&&, bool,
                                                      AppEntry::DownloadAssetBundleCompletion done) {
    held.push_back(std::move(done));
  };
  auto first = std::make_shared<ResItem>(LocalData("ui/first"));
  auto second = std::make_shared<ResItem>(LocalData("ui/second"));
  auto loaded = Job("dep/a");
  loaded->LoadSync(nullptr);
  auto queue = Queue({first});
  queue->Run();
  queue->Clear();  // given up before it finished, then used again
  queue->AddJob(loaded);
  // The second run has two jobs, and loaded counts as ended from the start. If the answer to
  // held[0] were counted too, that would make 2 of 2, and the queue would finish while second is
  // still loading.
  queue->AddJob(second);
  queue->SetFinishedCallBack([this](ResLoadQueue& q) { finishes_.push_back(q.MainResName()); });
  queue->Run();
  ASSERT_EQ(held.size(), 2u);
  held[0](nullptr, 0, "");  // the first run's job ends: not a job of this run
  EXPECT_TRUE(queue->IsLoading());
  EXPECT_TRUE(finishes_.empty());
  held[1](nullptr, 0, "");
  EXPECT_EQ(finishes_, std::vector<std::string>{"ui/second"});
}

TEST_F(ResLoadQueueTest, AForcedUnloadOrAClearDuringARunEndsCleanly) {
  // A job unloaded while it loads still counts once its load ends: the queue finishes once.
  auto a = Job("dep/a"), ui = Job("ui/main");
  auto queue = Queue({a, ui});
  queue->Run();
  // The forced unload does not cancel the load in progress: a still shows up in loads_ and ends as
  // Loaded with its bundle.
  a->Unload(true);
  Frames(3);
  EXPECT_EQ(finishes_, std::vector<std::string>{"ui/main"});
  EXPECT_EQ(loads_, (std::vector<std::string>{"dep/a", "ui/main"}));
  EXPECT_EQ(a->State, S::Loaded);
  EXPECT_NE(a->Bundle(), nullptr);
  ResLoadQueuePool::Recover(queue);

  // A queue given back while its jobs load, and dropped: the loads end, nobody is told.
  auto b = Job("dep/b"), c = Job("dep/c");
  std::weak_ptr<ResLoadQueue> weak;
  {
    auto gone = Queue({b, c});
    gone->Run();
    weak = gone;
    ResLoadQueuePool::Recover(gone);
    // Recover has put a reference to the queue into the pool, so the pool has to be emptied as
    // well. Once the scope ends, only the running loads could still keep the queue alive.
    ResLoadQueuePool::LoadQueues.clear();
  }
  b->Unload(true);
  Frames(3);
  EXPECT_EQ(finishes_.size(), 1u);
  EXPECT_EQ(b->State, S::Loaded);
  EXPECT_EQ(c->State, S::Loaded);
  EXPECT_FALSE(b->IsInLoadQueue);
  EXPECT_TRUE(weak.expired()) << "the ended loads let the queue go";
}

TEST_F(ResLoadQueueTest, RefusalsAndEdges) {
  auto a = Job("dep/a");
  auto empty = Queue({});
  empty->RunSync();  // an empty synchronous run finishes at once
  EXPECT_EQ(finishes_, std::vector<std::string>{""});

  // With no jobs there is no load whose end could bring the finish, so a caller must not wait for
  // an empty queue started with Run.
  auto never = Queue({});
  never->Run();  // an empty asynchronous run never does
  Frames(2);
  EXPECT_TRUE(never->IsLoading());

  auto queue = Queue({a});
  queue->Run();
  // A running queue refuses the three changes below and logs each one. The job count stays 1, and
  // the FAIL callback would break the test if it had replaced the recording one.
  queue->AddJob(Job("dep/b"));
  queue->AddJobs({Job("dep/c")});
  queue->SetFinishedCallBack([](ResLoadQueue&) { FAIL(); });
  EXPECT_EQ(queue->Jobs().size(), 1u);
  EXPECT_TRUE(log_->Contains("AddJob need before run"));
  EXPECT_TRUE(log_->Contains("AddJobs need before run"));
  EXPECT_TRUE(log_->Contains("SetFinishedCallBack need before run"));
  Frames(1);
  EXPECT_EQ(finishes_.back(), "dep/a");

  // Owners go to loaded jobs only.
  auto pending = Job("dep/d");
  auto mixed = Queue({a, pending});
  auto owner = std::make_shared<int>(0);
  mixed->AddLifeRef(LifeRef(owner));
  EXPECT_FALSE(a->IsNilRef());
  EXPECT_TRUE(pending->IsNilRef());
  EXPECT_EQ(mixed->MainResName(), "dep/d");
  // Unlike the owner, the new state does reach the job that is not loaded.
  mixed->ChangeState_EditorOnly(S::WillUnload);
  EXPECT_EQ(pending->State, S::WillUnload);
  mixed->AddJob(nullptr);
  EXPECT_EQ(mixed->Jobs().size(), 2u);
}

TEST_F(ResLoadQueueTest, WithoutABundleManagerTheJobsAreLoadedBeforeTheQueueFinishes) {
  mgr_->DestroyInstance();
  Frames(1);
  auto a = Job("dep/a"), b = Job("dep/b");
  auto queue = std::make_shared<ResLoadQueue>();
  queue->AddJob(a);
  queue->AddJob(b);
  queue->SetFinishedCallBack([this, a, b](ResLoadQueue& q) {
    // Finished means loaded: both bundles are there when the listeners hear it.
    EXPECT_NE(a->Bundle(), nullptr);
    EXPECT_NE(b->Bundle(), nullptr);
    finishes_.push_back(q.MainResName());
  });
  // No frame follows this call, so the jobs must be loaded and the finish delivered before Run
  // returns.
  queue->Run();
  EXPECT_EQ(finishes_, std::vector<std::string>{"dep/b"});
  EXPECT_EQ(loads_, (std::vector<std::string>{"dep/a", "dep/b"}));
  EXPECT_TRUE(log_->Contains("ResLoadQueue.Run without a bundle manager"));
}

TEST(ResLoadQueuePoolTest, GrowsByFiveAndTrimsBackToFive) {
  ResLoadQueuePool::LoadQueues.clear();
  auto first = ResLoadQueuePool::Get();
  EXPECT_EQ(ResLoadQueuePool::LoadQueues.size(), 4u);
  std::vector<std::shared_ptr<ResLoadQueue>> taken;
  for (int i = 0; i < 4; ++i)
    taken.push_back(ResLoadQueuePool::Get());
  // The loop has taken the last four free queues, so the first Fill goes from 0 to 5; the second
  // finds five and adds nothing.
  ResLoadQueuePool::Fill();
  ResLoadQueuePool::Fill();  // fewer than 5 free: always 5 more, once
  EXPECT_EQ(ResLoadQueuePool::LoadQueues.size(), 5u);
  for (auto& q : taken)
    ResLoadQueuePool::Recover(q);
  // With the four from taken this makes 5 + 4 + 1 = 10 free queues, and the null after it is
  // ignored. The two queues made outside the pool are accepted too and bring it to 12.
  ResLoadQueuePool::Recover(first);
  ResLoadQueuePool::Recover(nullptr);
  ResLoadQueuePool::Fill();  // 10 free: nothing
  auto extra = std::make_shared<ResLoadQueue>();
  ResLoadQueuePool::Recover(extra);
  ResLoadQueuePool::Recover(std::make_shared<ResLoadQueue>());
  ASSERT_EQ(ResLoadQueuePool::LoadQueues.size(), 12u);
  auto keptFirst = ResLoadQueuePool::LoadQueues.front();
  ResLoadQueuePool::Release();
  EXPECT_EQ(ResLoadQueuePool::LoadQueues.size(), 5u);
  EXPECT_EQ(ResLoadQueuePool::LoadQueues.front(), keptFirst);
  ResLoadQueuePool::LoadQueues.clear();
}

TEST(ObjectPoolTest, ReusesObjectsAndCatchesADoubleRelease) {
  platform::LogCapture log;
  int got = 0, released = 0;
  // got counts the calls of Get, and released the releases that were accepted. Three Gets give 3
  // below, while the second Release of a is refused before its callback runs, so released stays 1.
  ObjectPool<std::string> pool([&](std::string&) { ++got; },
                               [&](std::string& s) {
                                 ++released;
                                 s = "reset";
                               });
  auto a = pool.Get();
  auto b = pool.Get();
  EXPECT_EQ(pool.countAll(), 2);
  EXPECT_EQ(pool.countActive(), 2);
  pool.Release(a);
  pool.Release(a);
  EXPECT_TRUE(log.Contains("Internal error. Trying to destroy object that is already released to pool."));
  EXPECT_EQ(pool.countInactive(), 1);
  EXPECT_EQ(released, 1);
  EXPECT_EQ(pool.Get(), a);
  EXPECT_EQ(*a, "reset");
  EXPECT_EQ(got, 3);
  EXPECT_EQ(pool.countAll(), 2);

  // The container pools are reached through static calls. The list comes back empty, so its
  // contents were cleared between Release and the next Get.
  auto list = ListPool<int>::Get();
  list->assign({1, 2, 3});
  ListPool<int>::Release(list);
  EXPECT_EQ(ListPool<int>::Get(), list);
  EXPECT_TRUE(list->empty());
  auto set = HashSetPool<int>::Get();
  set->insert(4);
  HashSetPool<int>::Release(set);
  EXPECT_TRUE(HashSetPool<int>::Get()->empty());
}

}  // namespace
}  // namespace DezezOvuridIrived
