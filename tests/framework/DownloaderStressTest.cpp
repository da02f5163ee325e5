// A seeded stress run of the threaded transfers (CI runs it under the address, undefined-behaviour
// and thread sanitizers): 32 downloads, some of one file twice and a batch, against a trickling
// loopback server with the speed cap on; a few files fail their first attempts and the test
// retries each failure as a waiting task would, in the frame that saw it. Random pauses (of any
// request or the batch: queued, running or ended), resumes, cancels and new downloads for a few
// seconds, with nothing ever running outside the downloader's lists; then everything is resumed
// and must end: every request issued (a download, or a retry of a collected failure) completes
// exactly once, and every file reported as arrived has the right MD5. Last, the downloader goes
// mid-transfer and every worker thread must be gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "DownloadFixture.h"
#include "framework/DownloadRequestBatch.h"
#include "hotupdate/BundleUtility.h"
#include "support/TestServer.h"

namespace {

using namespace downloadtest;
using REVudid::DownloadContent;
using REVudid::DownloadRequest;
using REVudid::DownloadRequestPtr;
using testsupport::TestServer;
using Status = DownloadRequest::Status;
using Result = DownloadRequest::Result;
using Clock = std::chrono::steady_clock;

int ThreadsNamed(const std::string& name) {
  int n = 0;
  for (auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    if (std::getline(comm, line) && line == name) ++n;
  }
  return n;
}

// The most descriptors that this process holds open on any one file below `folder`.
int MostDescriptorsOnOneFile(const std::string& folder) {
  std::map<std::string, int> open;
  int most = 0;
  std::error_code ec;
  for (auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    auto target = std::filesystem::read_symlink(fd.path(), ec).string();
    if (!ec && target.rfind(folder, 0) == 0) most = std::max(most, ++open[target]);
  }
  return most;
}

std::string Md5(const std::string& bytes) {
  return DezezOvuridIrived::BundleUtility::GetMD5HashFromBuffer(std::string_view(bytes));
}

class DownloaderStressTest : public DownloadTest {};

TEST_F(DownloaderStressTest, RandomPausesCancelsAndRetriesThenDestructionMidTransfer) {
  unsigned seed = 20240617;
  if (const char* s = std::getenv("DOWNLOAD_STRESS_SEED"))
    seed = static_cast<unsigned>(std::strtoul(s, nullptr, 10));
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  const int threadsBefore = ThreadsNamed("download-hwr");

  TestServer server;
  std::string www = Path("www");
  std::filesystem::create_directories(www);
  constexpr int kFiles = 24;   // for the random part
  constexpr int kFailing = 3;  // three more, requested at the end and awaited only
  std::vector<std::string> bodies;
  std::vector<REVudid::DownloadContentPtr> contents;
  for (int i = 0; i < kFiles + kFailing; ++i) {
    std::string name = "f" + std::to_string(i) + ".bin";
    bodies.push_back(Pattern(20'000 + rng() % 120'000, static_cast<unsigned>(i)));
    std::ofstream(www + "/" + name, std::ios::binary) << bodies.back();
    server.SetFault("/cdn/" + name, {.trickleBytes = 4096, .trickleMs = 3});
    // Every other file names its MD5; the others are checked by their length only.
    contents.push_back(DownloadContent::Get(server.Url("/cdn/" + name), Path("save/" + name),
                                            i % 2 ? Md5(bodies.back()) : "", 0,
                                            Path("tmp/" + name + ".part")));
  }
  server.ServeFolder("/cdn", www);

  // The files awaited only fail their first three requests: the first download of each fails
  // for good, and the retry gets the file.
  for (int i = kFiles; i < kFiles + kFailing; ++i)
    server.QueueFault("/cdn/f" + std::to_string(i) + ".bin", {.status = 503}, 3);

  downloader_->MaxRequests = 8;
  downloader_->MaxDownloadSpeed = 3 << 20;
  downloader_->Timeout = 5;
  int arrived = 0;
  int wrong = 0;
  auto check = [&](DownloadRequest& r) {
    if (r.result != Result::Success) return;
    ++arrived;
    for (size_t i = 0; i < contents.size(); ++i)
      if (contents[i] == r.content && ReadFile(r.savePath()) != bodies[i]) ++wrong;
  };

  // Per request object: issues, completions, and whether an issue waits for its completion. One
  // callback per object counts every collection; it puts itself back each time.
  struct Tally {
    int issued = 0, completed = 0, unexpected = 0, retries = 0;
    bool pending = false, watched = false;
  };
  std::map<DownloadRequest*, Tally> tally;
  std::function<void(DownloadRequest&)> onComplete = [&](DownloadRequest& r) {
    check(r);
    Tally& t = tally[&r];
    ++t.completed;
    if (!t.pending) ++t.unexpected;
    t.pending = false;
    r.completed.push_back(onComplete);
  };
  auto issued = [&](const DownloadRequestPtr& r) {
    Tally& t = tally[r.get()];
    if (!t.watched) r->completed.push_back(onComplete);
    t.watched = true;
    // A retry before the step collected the failure continues the issue that failed.
    if (!t.pending) ++t.issued;
    t.pending = true;
  };
  // As a task that awaits each request would: a failure is retried (a few times at most) in the
  // frame in which it was seen, before the next step collects it.
  std::vector<DownloadRequestPtr> requests;  // the random part works on these
  std::vector<DownloadRequestPtr> awaited;
  auto retryFailures = [&] {
    for (auto* list : {&requests, &awaited})
      for (auto& r : *list)
        if (r->isDone() && r->result == Result::Failed && tally[r.get()].retries < 3) {
          ++tally[r.get()].retries;
          issued(r);
          r->Retry();
        }
  };

  // 32 downloads: every file once, the first eight twice (two requests, one temporary file) ...
  for (int i = 0; i < kFiles + 8; ++i) {
    requests.push_back(downloader_->DownloadAsync(contents[i % kFiles]));
    issued(requests.back());
  }
  // ... and a batch over files the requests fetch too.
  auto batch = REVudid::DownloadRequestBatch::Create();
  batch->downloader = downloader_;
  for (int i = 16; i < kFiles; ++i)
    batch->AddContent(contents[i]);
  batch->completedOne = check;
  int batchCompletions = 0;
  batch->completed.push_back([&](REVudid::DownloadRequestBase&) { ++batchCompletions; });
  batch->SendRequest();

  // One writer at a time on a temporary file, however requests and runs overlap; no request
  // twice in the downloader's lists.
  int writers = 0;
  int listedTwice = 0;
  // Nothing runs outside the lists: a request that runs has been admitted, one that is paused is
  // queued or admitted, and a batch that runs or is paused is in the list of running batches.
  int outside = 0;
  auto checkPlaces = [&] {
    auto in = [](const auto& list, const auto& item) {
      return std::find(list.begin(), list.end(), item) != list.end();
    };
    for (auto* list : {&requests, &awaited, &batch->working})
      for (auto& r : *list) {
        if (r->status == Status::Progressing && !in(downloader_->Progressing(), r)) ++outside;
        if (r->status == Status::Paused && !in(downloader_->Progressing(), r) && !in(downloader_->Queue(), r))
          ++outside;
      }
    if ((batch->status == Status::Progressing || batch->status == Status::Paused) &&
        !in(REVudid::DownloadRequestBatch::Progressing(), batch))
      ++outside;
  };
  auto frame = [&] {
    engine().RunFrame(1.0 / 60);
    checkPlaces();
    writers = std::max(writers, MostDescriptorsOnOneFile(Path("tmp/")));
    std::set<DownloadRequest*> listed;
    for (auto* list : {&downloader_->Queue(), &downloader_->Unused()})
      for (auto& r : *list)
        listedTwice += !listed.insert(r.get()).second;
    for (auto& r : downloader_->Progressing())
      listedTwice += !listed.insert(r.get()).second;
    retryFailures();
  };
  auto end = Clock::now() + std::chrono::seconds(3);
  while (Clock::now() < end) {
    frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    for (int n = static_cast<int>(rng() % 3); n > 0; --n) {
      auto& r = requests[rng() % requests.size()];
      switch (rng() % 8) {
        case 0:
        case 1:
          r->Pause();  // queued, running or ended alike
          break;
        case 2:
        case 3:
          r->UnPause();
          break;
        case 4:
          r->Cancel();
          break;
        case 5:
          // A new download in place of a finished one.
          if (r->isDone() && (r->result == Result::Cancelled || r->result == Result::Success)) {
            r = downloader_->DownloadAsync(contents[rng() % kFiles]);
            issued(r);
          }
          break;
        case 6:
          if (rng() % 4 == 0) batch->Pause(), batch->UnPause();
          break;
        default:
          if (rng() % 8 == 0) downloader_->Pause(), downloader_->UnPause();
          break;
      }
    }
    checkPlaces();
  }

  // Everything resumed: every request ends, and so does the batch. The files awaited only are
  // requested now, so that nothing but their retries can start them again.
  downloader_->UnPause();
  batch->UnPause();
  for (auto& r : requests)
    r->UnPause();
  for (int i = kFiles; i < kFiles + kFailing; ++i) {
    awaited.push_back(downloader_->DownloadAsync(contents[i]));
    issued(awaited.back());
  }
  auto settleBy = Clock::now() + std::chrono::seconds(30);
  auto allEnded = [&] {
    if (downloader_->IsDownloading() || !batch->isDone()) return false;
    auto done = [](auto& r) { return r->isDone(); };
    return std::all_of(requests.begin(), requests.end(), done) &&
           std::all_of(awaited.begin(), awaited.end(), done);
  };
  while (!allEnded() && Clock::now() < settleBy) {
    frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  frame();  // the step that collects what ended last
  EXPECT_TRUE(allEnded());
  for (auto& [request, t] : tally) {
    EXPECT_FALSE(t.pending) << "a request never completed";
    EXPECT_EQ(t.completed, t.issued);
    EXPECT_EQ(t.unexpected, 0);
  }
  // Each awaited file: three failed requests, then the retry's, which brought the file.
  for (int i = kFiles; i < kFiles + kFailing; ++i) {
    EXPECT_EQ(server.RequestsTo("/cdn/f" + std::to_string(i) + ".bin").size(), 4u);
    EXPECT_EQ(ReadFile(contents[i]->savePath), bodies[i]);
  }
  EXPECT_EQ(batchCompletions, 1);
  EXPECT_GT(arrived, 0);
  EXPECT_EQ(writers, 1);
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(listedTwice, 0);
  EXPECT_EQ(outside, 0);

  // New transfers that stall, and the downloader goes while they run.
  for (int i = 0; i < 4; ++i) {
    std::string name = "late" + std::to_string(i) + ".bin";
    std::ofstream(www + "/" + name, std::ios::binary) << Pattern(10'000);
    server.SetFault("/cdn/" + name, {.stallAfterHeaders = TestServer::kForever});
    requests.push_back(downloader_->DownloadAsync(
        DownloadContent::Get(server.Url("/cdn/" + name), Path("save/" + name), "", 0, Path("tmp/" + name))));
  }
  engine().RunFrame(1.0 / 60);
  EXPECT_GT(ThreadsNamed("download-hwr"), threadsBefore);
  engine().Destroy(&downloader_->gameObject());
  engine().RunFrame(1.0 / 60);
  downloader_ = nullptr;
  requests.clear();
  awaited.clear();
  batch.reset();
  engine().RunFrame(1.0 / 60);
  // The kernel may list a thread for a moment after its join returned.
  for (int i = 0; i < 100 && ThreadsNamed("download-hwr") != threadsBefore; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(ThreadsNamed("download-hwr"), threadsBefore);
}

}  // namespace
