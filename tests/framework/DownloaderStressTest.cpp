// A seeded stress run of the threaded transfers (CI runs it under the address, undefined-behaviour
// and thread sanitizers): 32 downloads, some of one file twice and a batch, against a trickling
// loopback server with the speed cap on; random pauses, resumes, cancels and retries for a few
// seconds, then the downloader goes mid-transfer. Every file reported as arrived must have the
// right MD5, and every worker thread must be gone at the end.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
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
  constexpr int kFiles = 24;
  std::vector<std::string> bodies;
  std::vector<REVudid::DownloadContentPtr> contents;
  for (int i = 0; i < kFiles; ++i) {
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

  downloader_->MaxRequests = 8;
  downloader_->MaxDownloadSpeed = 3 << 20;
  downloader_->Timeout = 5;
  int arrived = 0;
  int wrong = 0;
  auto check = [&](DownloadRequest& r) {
    if (r.result != Result::Success) return;
    ++arrived;
    for (int i = 0; i < kFiles; ++i)
      if (contents[i] == r.content && ReadFile(r.savePath()) != bodies[i]) ++wrong;
  };

  // 32 downloads: every file once, the first eight twice (two requests, one temporary file) ...
  std::vector<DownloadRequestPtr> requests;
  for (int i = 0; i < kFiles + 8; ++i) {
    requests.push_back(downloader_->DownloadAsync(contents[i % kFiles]));
    requests.back()->completed.push_back(check);
  }
  // ... and a batch over files the requests fetch too.
  auto batch = REVudid::DownloadRequestBatch::Create();
  batch->downloader = downloader_;
  for (int i = 16; i < kFiles; ++i)
    batch->AddContent(contents[i]);
  batch->completedOne = check;
  batch->SendRequest();

  // One writer at a time on a temporary file, however requests and runs overlap.
  int writers = 0;
  auto end = Clock::now() + std::chrono::seconds(3);
  while (Clock::now() < end) {
    engine().RunFrame(1.0 / 60);
    writers = std::max(writers, MostDescriptorsOnOneFile(Path("tmp/")));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    for (int n = static_cast<int>(rng() % 3); n > 0; --n) {
      auto& r = requests[rng() % requests.size()];
      switch (rng() % 8) {
        case 0:
        case 1:
          r->Pause();
          break;
        case 2:
        case 3:
          r->UnPause();
          break;
        case 4:
          r->Cancel();
          break;
        case 5:
          // A collected request that failed, or a new download in place of a finished one.
          if (r->isDone() && r->result == Result::Failed) {
            r->Retry();
          } else if (r->isDone() && (r->result == Result::Cancelled || r->result == Result::Success)) {
            r = downloader_->DownloadAsync(contents[rng() % kFiles]);
            r->completed.push_back(check);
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
  }
  EXPECT_GT(arrived, 0);
  EXPECT_EQ(writers, 1);
  EXPECT_EQ(wrong, 0);

  engine().Destroy(&downloader_->gameObject());
  engine().RunFrame(1.0 / 60);
  downloader_ = nullptr;
  requests.clear();
  batch.reset();
  engine().RunFrame(1.0 / 60);
  EXPECT_EQ(ThreadsNamed("download-hwr"), threadsBefore);
}

}  // namespace
