// Download batches with scripted member transfers: empty, all succeed, one fails, a member
// cancelled by itself, a late content, pause, cancel, clear, the pool and its members, and two
// downloaders stepping the same batches.
#include "framework/DownloadRequestBatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "DownloadFixture.h"
#include "framework/DownloadErrors.h"

namespace {

using namespace downloadtest;
using REVudid::DownloadRequest;
using REVudid::DownloadRequestBatch;
using REVudid::DownloadRequestBatchPtr;
using REVudid::DownloadRequestPtr;
using Status = DownloadRequest::Status;
using Result = DownloadRequest::Result;
using Attempt = ScriptedTransfer::Attempt;

const Attempt kOk{.writes = "hello"};
// A thousand steps outlast the few frames a test runs, so this transfer stays in flight until
// something stops it.
const Attempt kSlow{.writes = "hello", .steps = 1000};
const Attempt kFails{.error = "boom"};

// Members are driven by scripts instead of a network, so a test can count exactly how many frames
// an outcome takes. The counters below record what the batch's callbacks reported.
class BatchTest : public DownloadTest {
 protected:
  // A sent batch of files of 5 bytes whose member i ends as attempts[i] says.
  DownloadRequestBatchPtr Send(const std::string& prefix, std::vector<Attempt> attempts) {
    auto batch = DownloadRequestBatch::Create();
    batch->downloader = downloader_;
    for (size_t i = 0; i < attempts.size(); ++i)
      batch->AddContent(Content(prefix + std::to_string(i), 5));
    // `completedOne` is a single slot that a pooled batch keeps from its last use, so it is
    // assigned anew here; `completed` is a list and is appended to.
    batch->completedOne = [this](DownloadRequest& r) { arrived.push_back(r.url()); };
    batch->completed.push_back([this](DownloadRequestBatch& b) {
      ++completions;
      lastResult = b.result;
    });
    // Members appear in `working` only once the batch is sent, so scripts are attached afterwards
    // and before the first frame.
    batch->SendRequest();
    std::vector<DownloadRequestPtr> members = batch->working;
    for (auto& m : members) {
      // Contents are keyed by URL, so members need not come in the order they were added. The
      // final digit finds the script: "one-fails2" gives 2. This limits a batch to ten attempts.
      size_t i = static_cast<size_t>(m->url().back() - '0');
      transfers.push_back(Script(m, {attempts.at(i)}));
    }
    return batch;
  }

  std::vector<std::string> arrived;
  // Ordered as the members stood in `working`, not as the attempts were passed, which is why tests
  // add up the counters of both entries instead of indexing one.
  std::vector<ScriptedTransfer*> transfers;
  int completions = 0;
  Result lastResult = Result::Default;
};

// With no member to wait for, sending still does not complete the batch; the callback comes from
// the first step.
TEST_F(BatchTest, AnEmptyBatchSucceedsAtItsFirstStep) {
  auto batch = Send("empty", {});
  EXPECT_EQ(batch->status, Status::Progressing);
  Frame();
  EXPECT_EQ(batch->result, Result::Success);
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(batch->progress, 1.0f);  // nothing to fetch, all of it there
  EXPECT_EQ(DownloadRequestBatch::Unused().size(), 1u);
}

TEST_F(BatchTest, AllSucceed) {
  auto batch = Send("ok", {kOk, kOk, kOk});
  // Three files of 5 bytes, known from the contents' sizes before anything is fetched.
  EXPECT_EQ(batch->downloadSize, 15u);
  Frame();
  // The members arrive in the downloader's part of the step; the batch's part counts them.
  EXPECT_TRUE(batch->working.empty());
  EXPECT_EQ(batch->result, Result::Success);
  Frame();
  EXPECT_EQ(batch->error, "");
  EXPECT_EQ(arrived.size(), 3u);
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(batch->downloadedBytes, 15u);
  EXPECT_EQ(batch->progress, 1.0f);
  EXPECT_TRUE(DownloadRequestBatch::Progressing().empty());
  ASSERT_EQ(DownloadRequestBatch::Unused().size(), 1u);
  // Its members went to the downloader's pool once the batch had counted them.
  EXPECT_EQ(downloader_->Unused().size(), 3u);
  // Create hands back the pooled object itself, so a pointer kept from the earlier use now refers
  // to the new batch.
  auto again = DownloadRequestBatch::Create();
  EXPECT_EQ(again, batch);
  EXPECT_TRUE(again->contents.empty());
  EXPECT_TRUE(again->completedOne);  // kept from its last use
}

TEST_F(BatchTest, OneFileFailingForGoodFailsTheBatchOnceTheOthersArrived) {
  // Without retries the failing member is final after its single attempt, so the batch is held up
  // only by the three-step member.
  downloader_->MaxRetryTimes = 0;
  auto batch = Send("one-fails", {kOk, kFails, Attempt{.writes = "hello", .steps = 3}});
  Frame(2);
  EXPECT_EQ(batch->status, Status::Progressing);  // waits for the slow one
  Frame(4);
  EXPECT_EQ(batch->result, Result::Failed);
  EXPECT_EQ(batch->error, "Failed to download 1 files.");
  EXPECT_EQ(arrived.size(), 2u);
  EXPECT_EQ(completions, 1);
  ASSERT_EQ(batch->working.size(), 1u);  // the failed member stays with the batch
  EXPECT_EQ(batch->working[0]->result, Result::Failed);
  // A failed batch is not pooled, so its failed member and error text stay readable.
  EXPECT_TRUE(DownloadRequestBatch::Unused().empty());
}

TEST_F(BatchTest, AMemberCancelledByItselfCountsAsFailed) {
  auto batch = Send("alone", {kOk, kSlow});
  Frame(2);
  // Two frames are enough for the quick member to arrive and leave `working`, so index 0 is the
  // slow one.
  DownloadRequestPtr slow = batch->working.at(0);
  slow->Cancel();
  Frame(2);
  // Cancelling a member is not cancelling the batch: the result is Failed, and the member is
  // counted in the error text.
  EXPECT_EQ(batch->result, Result::Failed);
  EXPECT_EQ(batch->error, "Failed to download 1 files.");
  EXPECT_EQ(completions, 1);
}

TEST_F(BatchTest, AContentAddedWhileRunningIsFetched) {
  auto batch = Send("late", {kOk});
  auto late = Content("late-added", 5);
  batch->AddContent(late);
  ASSERT_EQ(batch->working.size(), 2u);
  // The new member is last in `working` and gets its script before the next frame can start it.
  // Its two steps outlast the first file, so the batch must wait for it.
  auto* transfer = Script(batch->working.back(), {Attempt{.writes = "hello", .steps = 2}});
  batch->AddContent(late);  // a URL already held changes nothing
  EXPECT_EQ(batch->working.size(), 2u);
  Frame(4);
  EXPECT_EQ(transfer->starts, 1);
  EXPECT_EQ(batch->result, Result::Success);
  EXPECT_EQ(arrived.size(), 2u);
  EXPECT_EQ(ReadFile(late->savePath), "hello");
}

TEST_F(BatchTest, ProgressIsZeroWhileNoSizeIsKnown) {
  auto batch = DownloadRequestBatch::Create();
  batch->downloader = downloader_;
  batch->AddContent(Content("unknown", 0));
  batch->SendRequest();
  Script(batch->working.at(0), {kSlow});
  Frame(2);
  EXPECT_EQ(batch->downloadSize, 0u);
  // With a total size of 0, dividing would give NaN. Unlike the empty batch, which reports 1, this
  // one still has something to fetch and reports 0.
  EXPECT_FALSE(std::isnan(batch->progress));
  EXPECT_EQ(batch->progress, 0.0f);
}

TEST_F(BatchTest, PauseReachesRunningMembersAndResumeRequestsWhatWasAddedMeanwhile) {
  downloader_->MaxRetryTimes = 0;
  auto batch = Send("pause", {kSlow, kFails});
  Frame(2);
  // Either position may hold the failed member, so it is picked by result. It stays in `working`
  // beside the slow one.
  DownloadRequestPtr failed =
      batch->working.at(1)->result == Result::Failed ? batch->working[1] : batch->working[0];
  ASSERT_EQ(failed->result, Result::Failed);
  batch->Pause();
  EXPECT_EQ(transfers[0]->pauses + transfers[1]->pauses, 1);  // the failed member is left alone
  EXPECT_EQ(failed->status, Status::Completed);
  batch->AddContent(Content("pause-added", 5));
  // While paused, an added content is only recorded; no request is made for it until UnPause.
  EXPECT_EQ(batch->working.size(), 2u);
  Frame(2);
  EXPECT_EQ(batch->status, Status::Paused);
  batch->UnPause();
  EXPECT_EQ(transfers[0]->resumes + transfers[1]->resumes, 1);
  // The slow member, the failed one and the request just made for the added content. The failed
  // member was not resumed, as the single resume above shows.
  EXPECT_EQ(batch->working.size(), 3u);
}

// A batch that has ended stays ended: resumed once collected it would run outside the list of
// running batches, where no step completes it; resumed before its collection, a cancelled batch
// would count its cancelled members as failures.
TEST_F(BatchTest, PauseAndResumeOfAnEndedBatchChangeNothing) {
  auto cancelled = Send("ended-cancel", {kSlow, kSlow});
  auto succeeded = Send("ended-ok", {kOk});
  Frame(2);
  ASSERT_EQ(succeeded->result, Result::Success);
  ASSERT_EQ(completions, 1);
  cancelled->Cancel();
  for (auto& batch : {succeeded, cancelled}) {
    batch->Pause();
    EXPECT_EQ(batch->status, Status::Completed);
    batch->UnPause();
  }
  Frame(2);
  EXPECT_EQ(succeeded->status, Status::Completed);
  EXPECT_EQ(succeeded->result, Result::Success);
  EXPECT_EQ(cancelled->status, Status::Completed);
  EXPECT_EQ(completions, 2);
  EXPECT_EQ(lastResult, Result::Cancelled);
  EXPECT_TRUE(DownloadRequestBatch::Progressing().empty());
  for (auto* transfer : transfers)
    EXPECT_EQ(transfer->resumes, 0);
}

TEST_F(BatchTest, CancelCompletesAtTheNextStepAndPools) {
  auto batch = Send("cancel", {kSlow, kSlow});
  Frame();
  batch->Cancel();
  EXPECT_EQ(batch->error, REVudid::DownloadErrors::UserCancel);
  EXPECT_EQ(transfers[0]->cancels + transfers[1]->cancels, 2);
  // Cancel sets the error and stops the members at once but calls nobody back; the callback waits
  // for the batch's next step.
  EXPECT_EQ(completions, 0);
  Frame();
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(lastResult, Result::Cancelled);
  EXPECT_EQ(DownloadRequestBatch::Unused().size(), 1u);
}

TEST_F(BatchTest, ClearEmptiesARunningBatchWhichCompletesWithoutResult) {
  auto batch = Send("clear", {kSlow});
  Frame();
  auto content = batch->contents.begin()->second;
  // Set by hand so that the reset done by Clear can be seen. The test's own pointer keeps the
  // content alive after the batch drops it.
  content->downloadedBytes = 3;
  batch->Clear();
  EXPECT_TRUE(batch->contents.empty());
  EXPECT_TRUE(batch->working.empty());
  EXPECT_EQ(content->downloadedBytes, 0u);
  EXPECT_EQ(batch->status, Status::Wait);
  Frame();
  EXPECT_EQ(completions, 1);
  // Clear leaves the batch on the progressing list, so the next step still completes it once, with
  // no result set, and drops it without pooling.
  EXPECT_EQ(lastResult, Result::Default);
  EXPECT_TRUE(DownloadRequestBatch::Unused().empty());
  EXPECT_TRUE(DownloadRequestBatch::Progressing().empty());
}

TEST_F(BatchTest, AMemberIsNotHandedOutAgainBeforeItsBatchCountedIt) {
  // Files already in place complete at admission and are collected in the same step, before the
  // batch's part of the step counts its member; the callback of the request collected after the
  // member asks for a new request meanwhile.
  auto present = [&](const std::string& name) {
    auto c = Content(name, 5);
    std::filesystem::create_directories(std::filesystem::path(c->savePath).parent_path());
    // The 5 bytes match the declared size, so the request completes from the saved file and needs
    // no script.
    std::ofstream(c->savePath) << "hello";
    return c;
  };
  auto batch = DownloadRequestBatch::Create();
  batch->downloader = downloader_;
  batch->AddContent(present("held-member"));
  int arrivedHere = 0;
  batch->completedOne = [&](DownloadRequest&) { ++arrivedHere; };
  batch->SendRequest();
  DownloadRequestPtr member = batch->working.at(0);
  // Requested after the batch's member, so it is collected after it, and its callback runs in the
  // gap before the batch counts that member.
  auto trigger = downloader_->DownloadAsync(present("held-trigger"));
  DownloadRequestPtr other;
  trigger->completed.push_back(
      [&](DownloadRequest&) { other = downloader_->DownloadAsync(Content("other", 5)); });
  Frame();
  ASSERT_TRUE(other);
  // Had the member been pooled on collection, this new request could have reused it, and the batch
  // would then count an object carrying another URL.
  EXPECT_NE(other, member);
  EXPECT_EQ(arrivedHere, 1);
  EXPECT_EQ(batch->result, Result::Success);
  EXPECT_EQ(member->url(), batch->contents.begin()->first);
  // Counted, then pooled (with the trigger).
  EXPECT_EQ(downloader_->Unused().size(), 2u);
}

TEST_F(BatchTest, CancelAllDropsBatchesWithoutCallbacks) {
  auto batch = Send("dropped", {kSlow});
  Frame();
  // Unlike Cancel on a single batch, this marks the batch Cancelled but takes it off the list with
  // no completion callback and no pooling.
  downloader_->CancelAll();
  Frame(2);
  EXPECT_EQ(batch->result, Result::Cancelled);
  EXPECT_EQ(completions, 0);
  EXPECT_TRUE(DownloadRequestBatch::Progressing().empty());
  EXPECT_TRUE(DownloadRequestBatch::Unused().empty());
}

// Batches sit in one shared list that each downloader steps, so a frame steps them twice here.
// Completion must still be reported once per batch, whichever downloader gets there first.
TEST_F(BatchTest, TwoDownloadersStepEveryBatchYetCompleteItOnce) {
  auto* second = engine().CreateGameObject("second")->AddComponent<REVudid::Downloader>();
  auto batch = Send("two", {kOk});
  auto other = DownloadRequestBatch::Create();
  other->downloader = second;
  other->AddContent(Content("two-other", 5));
  int otherCompletions = 0;
  other->completed.push_back([&](DownloadRequestBatch&) { ++otherCompletions; });
  other->SendRequest();
  Script(other->working.at(0), {kOk});
  Frame(3);
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(otherCompletions, 1);
  EXPECT_EQ(batch->result, Result::Success);
  EXPECT_EQ(other->result, Result::Success);
}

}  // namespace
