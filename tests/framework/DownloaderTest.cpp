// The download manager with scripted transfers: start and save, admission, retries and their log
// lines, callbacks, the pool, pause, cancel, the consistency check and the bandwidth figure.
#include "framework/Downloader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <vector>

#include "DownloadFixture.h"
#include "framework/DownloadErrors.h"
#include "framework/DownloadHandlerHWR.h"
#include "framework/DownloadHandlerUWR.h"
#include "hotupdate/BundleUtility.h"
#include "platform/Component.h"
#include "platform/DateTime.h"
#include "platform/Task.h"

namespace {

using namespace downloadtest;
using REVudid::DownloadContent;
using REVudid::DownloadErrors;
using REVudid::DownloadRequest;
using REVudid::DownloadRequestPtr;
using Status = DownloadRequest::Status;
using Result = DownloadRequest::Result;
using Attempt = ScriptedTransfer::Attempt;

// The hash comes from the program's own BundleUtility, so the expected value has the same text
// form as the one the download check works with.
std::string Md5(const std::string& bytes) {
  return DezezOvuridIrived::BundleUtility::GetMD5HashFromBuffer(std::string_view(bytes));
}

// An empty subclass gives these tests their own suite name and serves as the common base of the
// two parameterised suites below.
class DownloaderTest : public DownloadTest {};

// ---------------------------------------------------------------- start and save

struct StartCase {
  const char* name;
  // Prepares files for a content of 5 bytes ("hello") at `save`, `tmp`; returns the content.
  std::function<REVudid::DownloadContentPtr(DownloaderTest&)> make;
  Result result;
  // The asterisk form is for errors whose tail isn't fixed, such as one that contains paths of the
  // test folder. An empty string means that the request must end with no error text.
  std::string error;  // exact, or a prefix when it ends with "*"
  // Zero proves that an existing file was accepted without any transfer; with retries off, one is
  // the highest value a case can reach.
  int transfers;      // attempts the scripted transfer saw
  bool savedHello;    // "hello" ends at the save path
};
// GoogleTest finds this overload through the parameter's type, so it must stay in the same
// namespace as StartCase. A failing case is then printed by name and not as raw bytes.
void PrintTo(const StartCase& c, std::ostream* os) {
  *os << c.name;
}

// DownloaderTest is already a test fixture, so the parameter is mixed in with WithParamInterface;
// TestWithParam would bring in a second Test base.
class StartAndSave : public DownloaderTest, public ::testing::WithParamInterface<StartCase> {};

// Each case prepares the disk, runs one request with no retries and compares the outcome, the
// number of transfers and the files left behind.
TEST_P(StartAndSave, EndsAsExpected) {
  const StartCase& c = GetParam();
  // The files must exist before the request is made, because what is on disk decides whether a
  // transfer is needed at all.
  auto content = c.make(*this);
  // With retries off the first failure is final. Otherwise a failing case would start the transfer
  // again and its expected count of 1 would not hold.
  downloader_->MaxRetryTimes = 0;
  auto request = downloader_->DownloadAsync(content);
  // DownloadAsync only queues the request and the transfer starts in a later frame, so there is
  // still time to install the script here. The same order, request, script, frame, is used
  // throughout.
  auto* transfer = Script(request, {Attempt{.writes = "hello"}});
  Frame(3);
  EXPECT_EQ(request->result, c.result);
  // Completed only says that the request has ended; success and failure both reach it, and the
  // result tells them apart.
  EXPECT_EQ(request->status, Status::Completed);
  // The asterisk is cut from the expected text and the actual error is cut to the same length. For
  // "Cannot move *" the first 12 characters are compared, and the full error is printed on a
  // mismatch.
  if (!c.error.empty() && c.error.back() == '*')
    EXPECT_EQ(request->error.substr(0, c.error.size() - 1), c.error.substr(0, c.error.size() - 1))
        << request->error;
  else
    EXPECT_EQ(request->error, c.error);
  EXPECT_EQ(transfer->starts, c.transfers);
  if (c.savedHello) {
    EXPECT_EQ(ReadFile(content->savePath), "hello");
    // When both paths are equal the file was written in place, and the check for a removed
    // temporary file would fail on the saved file itself.
    if (content->tmpPath != content->savePath) {
      EXPECT_FALSE(FileExists(content->tmpPath));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, StartAndSave,
    ::testing::Values(
        StartCase{"SaveFilePresent",
                  [](DownloaderTest& t) {
                    auto c = t.Content("present", 5);
                    std::filesystem::create_directories(std::filesystem::path(c->savePath).parent_path());
                    // The stream is a temporary object, so it is flushed and closed at the end of
                    // this statement and all 5 bytes are on disk before the request looks at them.
                    std::ofstream(c->savePath) << "hello";
                    return c;
                  },
                  Result::Success, std::string(DownloadErrors::NothingToDownload), 0, true},
        StartCase{"TemporaryFilePresent",
                  [](DownloaderTest& t) {
                    auto c = t.Content("tmp-present", 5);
                    std::filesystem::create_directories(std::filesystem::path(c->tmpPath).parent_path());
                    // A complete file at the temporary path counts as downloaded: it is moved to
                    // the save path without a transfer, so the test finds it there and no longer
                    // here.
                    std::ofstream(c->tmpPath) << "hello";
                    return c;
                  },
                  Result::Success, std::string(DownloadErrors::NothingToDownload), 0, true},
        StartCase{"SizeZeroAlwaysTransfers",
                  [](DownloaderTest& t) {
                    auto c = t.Content("size0", 0);
                    std::filesystem::create_directories(std::filesystem::path(c->savePath).parent_path());
                    // This file would satisfy a content of size 5, as in the first case. With size
                    // 0 it isn't accepted and the transfer starts.
                    std::ofstream(c->savePath) << "hello";
                    c->size = 0;
                    return c;
                  },
                  // The transfer wrote 5 bytes; the size stayed 0: the length check fails.
                  Result::Failed, "Download size 5 mismatch to 0", 1, false},
        StartCase{"WrongBytesWithHashAreFetchedAgain",
                  [](DownloaderTest& t) {
                    // Old and new bytes are both 5 long, so the length alone would accept the file
                    // on disk. Only the hash shows that "HELLO" isn't the wanted content.
                    auto c = t.Content("damaged", 5, Md5("hello"));
                    std::filesystem::create_directories(std::filesystem::path(c->savePath).parent_path());
                    std::ofstream(c->savePath) << "HELLO";
                    return c;
                  },
                  Result::Success, "", 1, true},
        StartCase{"MissingFolderIsCreated",
                  [](DownloaderTest& t) {
                    // Nothing here creates a/b/c or tmp, so the download has to make the parent
                    // folders of both the save path and the temporary path.
                    return DownloadContent::Get("http://127.0.0.1:9/deep", t.Path("a/b/c/deep.bin"), "", 5,
                                                t.Path("tmp/deep.tmp"));
                  },
                  Result::Success, "", 1, true},
        StartCase{"SavePathIsAFolder",
                  [](DownloaderTest& t) {
                    auto c = t.Content("folder", 5);
                    // The folder inside makes the save path a directory that isn't empty, which a
                    // file can't replace. The transfer itself succeeds, so the failure comes from
                    // the move after it.
                    std::filesystem::create_directories(c->savePath + "/inside");
                    return c;
                  },
                  Result::Failed, "Cannot move *", 1, false},
        StartCase{"NoTemporaryPathWritesInPlace",
                  [](DownloaderTest& t) { return t.Content("inplace", 5, "", false); }, Result::Success, "",
                  1, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DownloaderTest, ASaveAcrossFileSystemsIsCopiedAndReplacesTheOldFile) {
  struct stat shm {
  }, here{};
  // Different device numbers are what make a plain rename impossible and force the copy. If both
  // paths share one file system, or a stat fails, the test would prove nothing and is skipped.
  if (::stat("/dev/shm", &shm) != 0 || ::stat(files_->path().c_str(), &here) != 0 ||
      shm.st_dev == here.st_dev)
    GTEST_SKIP() << "no second file system at /dev/shm";
  // The process id keeps test processes that run at the same time from sharing this file, since
  // /dev/shm is common to the whole machine.
  std::string tmp = "/dev/shm/download-test-" + std::to_string(::getpid()) + ".part";
  auto content = DownloadContent::Get("http://127.0.0.1:9/across", Path("save/across.bin"), "", 5, tmp);
  std::filesystem::create_directories(Path("save"));
  // The old file has 8 bytes and the content expects 5, so it isn't taken for a finished download
  // and must be overwritten.
  std::ofstream(content->savePath) << "old file";
  auto request = downloader_->DownloadAsync(content);
  Script(request, {Attempt{.writes = "hello"}});
  Frame(2);
  EXPECT_EQ(request->result, Result::Success) << request->error;
  EXPECT_EQ(ReadFile(content->savePath), "hello");
  EXPECT_FALSE(FileExists(tmp));
  // No helper file with this suffix may stay next to the saved file once the copy is done.
  EXPECT_FALSE(FileExists(content->savePath + ".part"));
}

TEST_F(DownloaderTest, ContentRegistryKeepsTheFirstObjectForAUrl) {
  auto first = DownloadContent::Get("http://127.0.0.1:9/same", Path("a"), "h1", 10, "");
  // The URL alone is the key: path, hash and size of the second call are dropped without an error.
  // Tests that need separate contents must therefore use different names.
  auto again = DownloadContent::Get("http://127.0.0.1:9/same", Path("b"), "h2", 20, Path("t"));
  EXPECT_EQ(first, again);
  EXPECT_EQ(again->savePath, Path("a"));
  // The first call gave an empty temporary path, which is replaced by the save path; the path "t"
  // of the second call has no effect.
  EXPECT_EQ(again->tmpPath, Path("a"));
  EXPECT_EQ(again->size, 10u);
}

// ---------------------------------------------------------------- admission

TEST_F(DownloaderTest, AdmitsUpToMaxRequestsAndFillsAFreedSlotAtTheNextStep) {
  std::vector<DownloadRequestPtr> requests;
  // Eight requests against the default limit of 5 leave three waiting. Only the first one can end
  // within the three frames below.
  for (int i = 0; i < 8; ++i) {
    requests.push_back(downloader_->DownloadAsync(Content("adm" + std::to_string(i), 5)));
    // The first finishes in its first poll; the others run for a long time.
    Script(requests.back(), {Attempt{.writes = "hello", .steps = i == 0 ? 1 : 1000}});
  }
  // Running and queued requests go from 5 and 3 after this frame to 4 and 3 after the second, and
  // to 5 and 2 after the third.
  Frame();
  EXPECT_EQ(downloader_->Progressing().size(), 5u);
  EXPECT_EQ(downloader_->Queue().size(), 3u);
  EXPECT_EQ(requests[0]->result, Result::Success);  // done in the step that admitted it ...
  Frame();
  EXPECT_EQ(downloader_->Progressing().size(), 4u);  // ... collected in the next, before admission
  Frame();
  EXPECT_EQ(downloader_->Progressing().size(), 5u);  // the slot is filled one step later
  EXPECT_EQ(downloader_->Queue().size(), 2u);
}

TEST_F(DownloaderTest, MaxRequestsZeroAdmitsEverything) {
  // Zero means no limit, not that nothing is admitted; all eight requests start in one frame
  // although the default would stop at five.
  downloader_->MaxRequests = 0;
  for (int i = 0; i < 8; ++i)
    Script(downloader_->DownloadAsync(Content("all" + std::to_string(i), 5)), {Attempt{.steps = 1000}});
  Frame();
  EXPECT_EQ(downloader_->Progressing().size(), 8u);
  EXPECT_TRUE(downloader_->Queue().empty());
}

TEST_F(DownloaderTest, ARequestIsQueuedOnce) {
  auto request = downloader_->DownloadAsync(Content("once", 5));
  // DownloadAsync has already sent the request. A second send must leave the queue at one entry
  // and only write a log line, or the request would be run twice.
  request->SendRequest();
  EXPECT_EQ(downloader_->Queue().size(), 1u);
  EXPECT_TRUE(log_->Contains("not sent again"));
}

TEST_F(DownloaderTest, WaitDownloadAndPauseStopTheStep) {
  auto request = downloader_->DownloadAsync(Content("held", 5));
  // Two steps keep the transfer alive after the frame that admits it, since that frame already
  // makes the first poll. The pause below thus meets a running transfer.
  auto* transfer = Script(request, {Attempt{.writes = "hello", .steps = 2}});
  // The flag holds back admission: three frames pass and the request is still in the queue.
  downloader_->WaitDownload = true;
  Frame(3);
  EXPECT_EQ(downloader_->Queue().size(), 1u);
  downloader_->WaitDownload = false;
  Frame();
  EXPECT_EQ(transfer->starts, 1);
  downloader_->Pause();
  EXPECT_EQ(request->status, Status::Paused);
  // The count is taken after the pause, so that any poll in the next three frames would show as a
  // difference.
  int updates = transfer->updates;
  Frame(3);
  EXPECT_EQ(transfer->updates, updates);  // nothing polled
  downloader_->UnPause();
  EXPECT_EQ(transfer->resumes, 1);
  Frame(3);
  EXPECT_EQ(request->result, Result::Success);
}

// ---------------------------------------------------------------- retries

struct RetryCase {
  const char* name;
  // One scripted attempt is enough for three starts, because the last entry of the script is used
  // again when the request retries.
  Attempt attempt;  // every attempt ends like this
  std::string error;
  // The value is bytes divided by 1048576: 2621440 gives 2.5, and 100 gives about 0.0000954, which
  // must not turn into exponent form.
  std::string sizeText;  // the request's downloadSize in MiB, as the line writes it
};
void PrintTo(const RetryCase& c, std::ostream* os) {
  *os << c.name;
}

// The limit is left at its default of two retries here, so each case makes three attempts.
class Retries : public DownloaderTest, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(Retries, TwoRetriesThreeAttemptsTwoLogLines) {
  auto content = Content(std::string("retry-") + GetParam().name, 5);
  auto request = downloader_->DownloadAsync(content);
  auto* transfer = Script(request, {GetParam().attempt});
  Frame(6);
  EXPECT_EQ(transfer->starts, 3);
  EXPECT_EQ(request->result, Result::Failed);
  EXPECT_EQ(request->error, GetParam().error);
  // Only an attempt that writes can leave a temporary file behind. The other two cases have none
  // to check.
  if (GetParam().attempt.writes) {
    EXPECT_FALSE(FileExists(content->tmpPath));  // a wrong length is deleted
  }
  std::vector<std::string> lines;
  // Only lines that begin with the retry text are kept, so other log output of the downloader
  // can't disturb the count.
  for (auto& line : log_->Lines())
    if (line.text.rfind("download retry", 0) == 0) {
      EXPECT_EQ(line.level, platform::LogLevel::Info);
      lines.push_back(line.text);
    }
  // An ASSERT is needed because the next checks index into the vector; with fewer than two lines
  // they would read past its end.
  ASSERT_EQ(lines.size(), 2u);
  // The number is the count of retries left before this one is used up: 2 at the first failure, 1
  // at the second. The third failure is final and writes no such line.
  EXPECT_EQ(lines[0], "download retry, retry times:2, error:" + GetParam().error +
                          ", size:" + GetParam().sizeText + ", progress:0.25, " + content->tmpPath);
  EXPECT_EQ(lines[1], "download retry, retry times:1, error:" + GetParam().error +
                          ", size:" + GetParam().sizeText + ", progress:0.25, " + content->tmpPath);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Retries,
    ::testing::Values(RetryCase{"ErrorText",
                                Attempt{.error = "boom", .downloadSize = 2621440, .progress = 0.25f}, "boom",
                                "2.5"},
                      // A small size in MiB is still written in plain decimals.
                      RetryCase{"NoTemporaryFile", Attempt{.downloadSize = 100, .progress = 0.25f},
                                "File not exist.", "0.00009536743"},
                      RetryCase{"WrongLength",
                                Attempt{.writes = "hello!", .downloadSize = 1048576, .progress = 0.25f},
                                "Download size 6 mismatch to 5", "1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DownloaderTest, NoRetriesMeansOneAttemptAndNoLogLine) {
  downloader_->MaxRetryTimes = 0;
  auto request = downloader_->DownloadAsync(Content("noretry", 5));
  auto* transfer = Script(request, {Attempt{.error = "boom"}});
  Frame(3);
  EXPECT_EQ(transfer->starts, 1);
  EXPECT_EQ(request->result, Result::Failed);
  EXPECT_EQ(log_->Count("download retry"), 0);
}

TEST_F(DownloaderTest, WrongLengthDeletesTheFileAndARetrySucceeds) {
  auto content = Content("second-try", 5);
  auto request = downloader_->DownloadAsync(content);
  // The first attempt delivers 4 of 5 bytes. Its file has to be deleted before the second attempt,
  // which then writes the full content.
  Script(request, {Attempt{.writes = "hell"}, Attempt{.writes = "hello"}});
  Frame(4);
  EXPECT_EQ(request->result, Result::Success);
  // The counter runs downwards: it starts at 2 and one retry leaves 1.
  EXPECT_EQ(request->retryTimes, 1);
  EXPECT_EQ(ReadFile(content->savePath), "hello");
  EXPECT_EQ(log_->Count("error:Download size 4 mismatch to 5"), 1);
}

// Retry keeps the retries the request has left: after a final failure, none.
TEST_F(DownloaderTest, AFailedRequestIsNotPooledAndRetryQueuesItAgain) {
  downloader_->MaxRetryTimes = 1;
  auto request = downloader_->DownloadAsync(Content("failed", 5));
  // Attempts one and two are the first run with its automatic retry, the third follows the first
  // Retry call and the fourth the second.
  auto* transfer = Script(request, {Attempt{.error = "boom"}, Attempt{.error = "boom"},
                                    Attempt{.error = "boom"}, Attempt{.writes = "hello"}});
  Frame(4);
  ASSERT_EQ(request->result, Result::Failed);
  // A failed request stays out of the pool so that its holder can call Retry. Pooled, it could be
  // handed out for another content first.
  EXPECT_TRUE(downloader_->Unused().empty());
  EXPECT_EQ(request->retryTimes, 0);
  request->Retry();
  EXPECT_EQ(request->status, Status::Wait);
  EXPECT_EQ(downloader_->Queue().size(), 1u);
  Frame(3);
  EXPECT_EQ(request->result, Result::Failed);  // one attempt, no automatic retry
  EXPECT_EQ(transfer->starts, 3);
  // The single line comes from the first run. Retry doesn't refill the counter, so the later
  // failure finds 0 retries left and is final at once.
  EXPECT_EQ(log_->Count("download retry"), 1);
  request->Retry();
  Frame(3);
  EXPECT_EQ(request->result, Result::Success);
}

// A frame-stepped task of the game code: waits for the request and retries it once when it failed.
// The task resumes after the downloader's step of the same frame, so the step has not collected
// the failure yet.
class Retrier : public platform::Component {
  ENGINE_COMPONENT("DownloaderTest.Retrier")

 public:
  // The pointer is taken by value so that the coroutine keeps its own copy while it is suspended;
  // a reference could refer to an argument that is already gone.
  platform::Task RetryOnFailure(DownloadRequestPtr request) {
    co_await REVudid::WaitFor(request);
    sawFailure = request->result == Result::Failed;
    // Retry puts the request back to waiting, so the second WaitFor below waits for the new run
    // and doesn't return on the old failure.
    if (sawFailure) request->Retry();
    co_await REVudid::WaitFor(request);
    finished = true;
  }
  bool sawFailure = false;
  bool finished = false;
};

TEST_F(DownloaderTest, ARetryBeforeTheFailureWasCollectedStartsAgainAndCompletesOnce) {
  // Without automatic retries the first "boom" ends the request, and the second start can only
  // come from the task.
  downloader_->MaxRetryTimes = 0;
  auto request = downloader_->DownloadAsync(Content("retry-early", 5));
  auto* transfer = Script(request, {Attempt{.error = "boom"}, Attempt{.writes = "hello"}});
  // The results are recorded in order, so a callback for the failure would show as an extra entry.
  // The retried failure was never collected and must not be reported.
  std::vector<Result> completions;
  request->completed.push_back([&](DownloadRequest& r) { completions.push_back(r.result); });
  auto* retrier = engine().CreateGameObject("retrier")->AddComponent<Retrier>();
  retrier->StartTask(retrier->RetryOnFailure(request));
  Frame(6);
  EXPECT_TRUE(retrier->sawFailure);
  EXPECT_TRUE(retrier->finished);
  EXPECT_EQ(transfer->starts, 2);
  EXPECT_EQ(request->result, Result::Success);
  EXPECT_EQ(completions, std::vector<Result>{Result::Success});
  // The request was still in the running list when it was retried. An empty list at the end shows
  // that no second entry of it was left over.
  EXPECT_TRUE(downloader_->Progressing().empty());
  EXPECT_FALSE(log_->Contains("not sent again"));
}

// ---------------------------------------------------------------- callbacks and the pool

TEST_F(DownloaderTest, CallbacksRunOnceAndOnesAddedMeanwhileStay) {
  auto request = downloader_->DownloadAsync(Content("cb", 5));
  Script(request, {Attempt{.writes = "hello"}});
  int first = 0, added = 0;
  request->completed.push_back([&](DownloadRequest& r) {
    ++first;
    // This appends to the list whose callbacks are just being run. The new callback must not run
    // in this round, and it must not be lost either.
    r.completed.push_back([&](DownloadRequest&) { ++added; });
  });
  Frame(5);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(added, 0);
  // The entry left is the added one; the first callback was removed when it ran, so further frames
  // don't call it again.
  EXPECT_EQ(request->completed.size(), 1u);
  EXPECT_EQ(request->content->downloadedBytes, 5u);
}

TEST_F(DownloaderTest, AThrowingCallbackDoesNotStopTheStep) {
  auto a = downloader_->DownloadAsync(Content("throws", 5));
  auto b = downloader_->DownloadAsync(Content("after", 5));
  Script(a, {Attempt{.writes = "hello"}});
  Script(b, {Attempt{.writes = "hello"}});
  // The throwing callback belongs to the request that was queued first, so b is reached only if
  // the exception is caught per request and logged.
  a->completed.push_back([](DownloadRequest&) { throw std::runtime_error("callback broke"); });
  int calledB = 0;
  b->completed.push_back([&](DownloadRequest&) { ++calledB; });
  Frame(2);
  EXPECT_EQ(calledB, 1);
  EXPECT_TRUE(log_->Contains("callback broke"));
  // Both requests are pooled: the exception must not keep its own request from being returned
  // either.
  EXPECT_EQ(downloader_->Unused().size(), 2u);
}

TEST_F(DownloaderTest, CallbacksMayChangeTheListsDuringTheStep) {
  auto a = downloader_->DownloadAsync(Content("changer", 5));
  auto b = downloader_->DownloadAsync(Content("bystander", 5));
  Script(a, {Attempt{.writes = "hello"}});
  // With 1000 steps this transfer can't end by itself within three frames, so its result can only
  // come from CancelAll.
  Script(b, {Attempt{.steps = 1000}});
  // CancelAll empties the downloader's lists while the step is still working through them, so the
  // step must not rely on them staying as they were.
  a->completed.push_back([&](DownloadRequest&) { downloader_->CancelAll(); });
  Frame(3);
  EXPECT_EQ(b->result, Result::Cancelled);
  EXPECT_TRUE(downloader_->Progressing().empty());
}

TEST_F(DownloaderTest, AFinishedRequestIsHandedOutAgain) {
  auto request = downloader_->DownloadAsync(Content("pool1", 5));
  Script(request, {Attempt{.writes = "hello"}});
  DownloadRequestPtr reused;
  request->completed.push_back([&](DownloadRequest&) {});
  Frame(2);
  ASSERT_EQ(downloader_->Unused().size(), 1u);
  reused = downloader_->DownloadAsync(Content("pool2", 5));
  // The pool returns the same object, so old pointers to a finished request now refer to the new
  // download. Status, result and content must all have been reset.
  EXPECT_EQ(reused, request);
  EXPECT_EQ(reused->status, Status::Wait);
  EXPECT_EQ(reused->result, Result::Default);
  EXPECT_EQ(reused->url(), "http://127.0.0.1:9/pool2");
  EXPECT_NE(dynamic_cast<REVudid::DownloadHandlerHWR*>(reused->handler.get()), nullptr);
}

// The game code may reset a finished request and send it again itself: it leaves the pool, so
// that the next DownloadAsync cannot hand out the request while it runs.
TEST_F(DownloaderTest, APooledRequestSentAgainLeavesThePool) {
  auto request = downloader_->DownloadAsync(Content("again1", 5));
  Script(request, {Attempt{.writes = "hello"}});
  Frame(2);
  ASSERT_EQ(downloader_->Unused().size(), 1u);
  request->Reset();
  request->SendRequest();
  // The request has to leave the pool when it is sent. If it stayed, the next DownloadAsync would
  // give it a new content in the middle of its run.
  EXPECT_TRUE(downloader_->Unused().empty());
  auto other = downloader_->DownloadAsync(Content("again2", 5));
  ASSERT_NE(other, request);
  EXPECT_EQ(request->url(), "http://127.0.0.1:9/again1");
  Script(other, {Attempt{.writes = "hello"}});
  Frame(2);
  // The file of the first run is still at the save path with the right length, so this run
  // succeeds without a new script.
  EXPECT_EQ(request->result, Result::Success);
  EXPECT_EQ(other->result, Result::Success);
  // Each request returns to the pool once; a duplicate entry would make the count 3 and let two
  // callers share one object.
  EXPECT_EQ(downloader_->Unused().size(), 2u);
}

// ---------------------------------------------------------------- cancel

TEST_F(DownloaderTest, CancelAllEndsRunningAndQueuedRequestsWithoutCallbacks) {
  // A limit of one puts the two requests in different places, one running and one queued, and
  // CancelAll has to end both.
  downloader_->MaxRequests = 1;
  auto running = downloader_->DownloadAsync(Content("c-run", 5));
  auto queued = downloader_->DownloadAsync(Content("c-queue", 5));
  auto* transfer = Script(running, {Attempt{.steps = 1000}});
  Script(queued);
  int calls = 0;
  running->completed.push_back([&](DownloadRequest&) { ++calls; });
  queued->completed.push_back([&](DownloadRequest&) { ++calls; });
  Frame();
  downloader_->CancelAll();
  // The extra frames would expose a late collection, which would run the callbacks or put the
  // requests into the pool.
  Frame(2);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(transfer->cancels, 1);
  for (auto& r : {running, queued}) {
    EXPECT_EQ(r->result, Result::Cancelled);
    EXPECT_EQ(r->status, Status::Completed);
    EXPECT_EQ(r->error, DownloadErrors::UserCancel);
  }
  EXPECT_TRUE(downloader_->Unused().empty());
  EXPECT_FALSE(downloader_->IsDownloading());
}

TEST_F(DownloaderTest, ACancelledRequestIsCollectedWithItsCallbacksAndPooled) {
  auto request = downloader_->DownloadAsync(Content("cancel-one", 5));
  auto* transfer = Script(request, {Attempt{.steps = 1000}});
  int calls = 0;
  request->completed.push_back([&](DownloadRequest&) { ++calls; });
  Frame();
  // Unlike CancelAll, this leaves the request in the downloader's list. The next step collects it
  // like any ended request, with its callback, and pools it.
  request->Cancel();
  Frame();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(transfer->cancels, 1);
  EXPECT_EQ(downloader_->Unused().size(), 1u);
}

TEST_F(DownloaderTest, DestroyingTheComponentCancelsEverything) {
  auto request = downloader_->DownloadAsync(Content("destroyed", 5));
  Script(request, {Attempt{.steps = 1000}});
  Frame();
  engine().Destroy(&downloader_->gameObject());
  Frame();
  // The component is gone after the frame above, so the pointer is cleared and nothing later can
  // use it.
  downloader_ = nullptr;
  EXPECT_EQ(request->result, Result::Cancelled);
  // The request outlives its downloader through the pointer held here, so its link back must have
  // been emptied.
  EXPECT_FALSE(request->downloader);
}

// ---------------------------------------------------------------- pause, consistency, wait

// A request that has ended stays ended: a transfer resumed there would run again outside the
// downloader's lists (once collected) or after its outcome was decided, and nothing would end it.
TEST_F(DownloaderTest, PauseAndResumeOfAnEndedRequestChangeNothing) {
  downloader_->MaxRetryTimes = 0;
  struct Case {
    const char* name;
    Attempt attempt;
    bool cancel;       // cancelled while its transfer runs
    int framesBefore;  // 1: ended, not collected yet; 2: collected
    Result result;
  };
  const Case cases[] = {
      {"SucceededNotCollected", Attempt{.writes = "hello"}, false, 1, Result::Success},
      {"SucceededAndPooled", Attempt{.writes = "hello"}, false, 2, Result::Success},
      {"FailedAndCollected", Attempt{.error = "boom"}, false, 2, Result::Failed},
      {"CancelledNotCollected", Attempt{.steps = 1000}, true, 1, Result::Cancelled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs its own name, because a file saved by an earlier case would be found on disk
    // and no transfer would start.
    auto request = downloader_->DownloadAsync(Content(std::string("ended-") + c.name, 5));
    auto* transfer = Script(request, {c.attempt});
    int calls = 0;
    request->completed.push_back([&](DownloadRequest&) { ++calls; });
    if (c.cancel) {
      // This frame admits the request, so Cancel meets a transfer that is already running.
      Frame();
      request->Cancel();
    }
    Frame(c.framesBefore);
    ASSERT_EQ(request->status, Status::Completed);
    // Pausing and resuming is tried on the request and on the whole downloader, with the calls
    // nested, because either way could wake an ended transfer.
    request->Pause();
    EXPECT_EQ(request->status, Status::Completed);
    downloader_->Pause();
    downloader_->UnPause();
    request->UnPause();
    Frame(2);
    EXPECT_EQ(request->status, Status::Completed);
    EXPECT_EQ(request->result, c.result);
    EXPECT_EQ(transfer->starts, 1);
    // Neither counter can be negative, so a sum of 0 means that the transfer was neither paused
    // nor resumed.
    EXPECT_EQ(transfer->pauses + transfer->resumes, 0);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(downloader_->IsDownloading());
  }
}

// A request paused while it waits for admission goes back to waiting when resumed: the limit on
// running transfers holds, whether it is resumed in the queue or after it was admitted paused.
TEST_F(DownloaderTest, ARequestPausedWhileQueuedWaitsForItsTurnWhenResumed) {
  downloader_->MaxRequests = 1;
  auto first = downloader_->DownloadAsync(Content("turn-first", 5));
  auto second = downloader_->DownloadAsync(Content("turn-second", 5));
  auto third = downloader_->DownloadAsync(Content("turn-third", 5));
  // Three steps keep the first transfer running past the next frame, so the second and third
  // requests are still queued when they are paused.
  auto* firstTransfer = Script(first, {Attempt{.writes = "hello", .steps = 3}});
  auto* secondTransfer = Script(second, {Attempt{.writes = "hello", .steps = 3}});
  auto* thirdTransfer = Script(third, {Attempt{.writes = "hello"}});
  std::vector<std::string> ended;
  for (auto& r : {first, second, third})
    r->completed.push_back([&](DownloadRequest& done) { ended.push_back(done.url()); });
  Frame();
  ASSERT_TRUE(firstTransfer->running);
  // Resumed while still queued: it waits on.
  second->Pause();
  second->UnPause();
  EXPECT_EQ(second->status, Status::Wait);
  EXPECT_FALSE(secondTransfer->running);
  // Stays paused until after its admission: it takes its slot, and starts when resumed.
  third->Pause();
  // The queue is empty once the third request is admitted, which needs the first two to finish.
  // The bound of 20 turns a queue that never empties into a failed test and not a hang.
  for (int i = 0; i < 20 && !downloader_->Queue().empty(); ++i) {
    // The running flags are added up, so two transfers at the same time would give 2 and break the
    // limit of one.
    EXPECT_LE(firstTransfer->running + secondTransfer->running + thirdTransfer->running, 1);
    Frame();
  }
  ASSERT_EQ(downloader_->Progressing(), std::vector<DownloadRequestPtr>{third});
  ASSERT_EQ(third->status, Status::Paused);
  EXPECT_EQ(thirdTransfer->starts + thirdTransfer->resumes, 0);
  EXPECT_FALSE(secondTransfer->running);
  third->UnPause();
  // Resuming after admission only sets the status back to waiting; the transfer is started by the
  // next step and not by this call.
  EXPECT_EQ(third->status, Status::Wait);
  EXPECT_FALSE(thirdTransfer->running);
  Frame(3);
  EXPECT_EQ(thirdTransfer->starts, 1);
  // The transfer had never run before the pause, so it must begin with a start. A resume would act
  // on a transfer that doesn't exist yet.
  EXPECT_EQ(thirdTransfer->resumes, 0);
  EXPECT_EQ(secondTransfer->starts + secondTransfer->resumes, 1);
  for (auto& r : {first, second, third})
    EXPECT_EQ(r->result, Result::Success) << r->url();
  EXPECT_EQ(ended.size(), 3u);
}

TEST_F(DownloaderTest, ACollectedRequestWithoutResultIsABrokenInvariant) {
  auto broken = downloader_->DownloadAsync(Content("broken", 5));
  auto later = downloader_->DownloadAsync(Content("later", 5));
  Script(broken, {Attempt{.steps = 1000}});
  auto* laterTransfer = Script(later, {Attempt{.steps = 1000}});
  Frame();
  broken->status = Status::Completed;  // result still Default
  int updates = laterTransfer->updates;
  // The step is called directly because the engine would catch the exception and only log it.
  EXPECT_THROW(downloader_->UpdateAll(), std::logic_error);
  EXPECT_EQ(laterTransfer->updates, updates);  // the rest of the step was skipped
  broken->status = Status::Completed;
  downloader_->UpdateAll();  // collected already: not raised again
  Frame();                   // through the engine: logged, never thrown
  // The same broken state is set on the second request, this time to be found in an engine frame,
  // so the error shows up in the log.
  later->status = Status::Completed;
  Frame();
  EXPECT_TRUE(log_->Contains("Invalid download status Completed"));
}

TEST_F(DownloaderTest, WaitForCompletionReturnsAtOnceWhenItCannotFinish) {
  auto paused = downloader_->DownloadAsync(Content("wait-paused", 5));
  Script(paused, {Attempt{.steps = 1000}});
  Frame();
  paused->Pause();
  // The call blocks and nothing could resume the request meanwhile, so waiting for a paused
  // request would never end. It returns with one warning and leaves the status alone.
  paused->WaitForCompletion();
  EXPECT_EQ(paused->status, Status::Paused);
  EXPECT_EQ(log_->Count(platform::LogLevel::Warning), 1);

  auto engineTransfer = downloader_->DownloadAsync(Content("wait-uwr", 5));
  // The handler is exchanged before any frame runs, so the request is still waiting and no
  // transfer of the old handler is active.
  engineTransfer->handler = std::make_unique<REVudid::DownloadHandlerUWR>(*engineTransfer);
  engineTransfer->WaitForCompletion();
  EXPECT_EQ(engineTransfer->status, Status::Wait);  // refused before starting
  EXPECT_TRUE(log_->Contains("moves only with frames"));
}

TEST_F(DownloaderTest, WaitForCompletionDrivesAScriptedTransfer) {
  auto request = downloader_->DownloadAsync(Content("wait-scripted", 5));
  Script(request, {Attempt{.writes = "hello", .steps = 3}});
  // No frame has run yet, so the request is still queued: the call has to start the transfer
  // itself and poll it through its three steps.
  request->WaitForCompletion();
  EXPECT_EQ(request->result, Result::Success);
  int calls = 0;
  // The callback is added after the transfer has ended and still runs, because callbacks belong to
  // the collection in the next step and not to the end of the transfer.
  request->completed.push_back([&](DownloadRequest&) { ++calls; });
  Frame(2);  // still collected by the step
  EXPECT_EQ(calls, 1);
}

TEST_F(DownloaderTest, BandwidthCountsWholeWindowsAndIsZeroAfterAPause) {
  int64_t t0 =
      platform::DateTime::kUnixEpochTicks + int64_t{1'700'000'000} * platform::DateTime::kTicksPerSecond;
  // The clock is set by hand and no frame runs, so time and byte count change only where the test
  // changes them.
  platform::DateTime::SetUtcNowForTest(t0);
  auto request = downloader_->DownloadAsync(Content("bw", 5));
  Script(request, {Attempt{.steps = 1000}});
  request->BeganSample();
  request->downloadedBytes = 300;
  // At 999 ms the window of one second isn't full yet, so the 300 bytes are not reported.
  platform::DateTime::SetUtcNowForTest(t0 + 999 * platform::DateTime::kTicksPerMillisecond);
  request->UpdateBandwidth();
  EXPECT_EQ(request->bandwidth, 0u);
  // The figure is the bytes gained since the last sample, not divided by the real time: 300 after
  // 1500 ms is reported as 300, not 200.
  platform::DateTime::SetUtcNowForTest(t0 + 1500 * platform::DateTime::kTicksPerMillisecond);
  request->UpdateBandwidth();
  EXPECT_EQ(request->bandwidth, 300u);
  request->downloadedBytes = 400;
  // The clock now stands before the last update at 1500 ms. No window is complete, so the old
  // figure stays and no negative time enters the calculation.
  platform::DateTime::SetUtcNowForTest(t0 + 1000 * platform::DateTime::kTicksPerMillisecond);  // set back
  request->UpdateBandwidth();
  EXPECT_EQ(request->bandwidth, 300u);
  // The window counts as full although only 500 ms lie between this time and the update at 1500
  // ms. The new figure is 400 - 300 = 100 bytes.
  platform::DateTime::SetUtcNowForTest(t0 + 2000 * platform::DateTime::kTicksPerMillisecond);
  request->UpdateBandwidth();
  EXPECT_EQ(request->bandwidth, 100u);
  // Pausing clears the figure at once, without waiting for another window to end.
  request->Pause();
  EXPECT_EQ(request->bandwidth, 0u);
}

}  // namespace
