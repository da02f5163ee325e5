#pragma once
// Shared by the downloader tests: an engine with a Downloader component, a folder for the files,
// and a scripted transfer for the manager and batch logic (the real transfers have tests of their
// own against the loopback server).
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "framework/DownloadRequest.h"
#include "framework/Downloader.h"
#include "support/EngineFixture.h"

namespace downloadtest {

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline bool FileExists(const std::string& path) {
  return std::filesystem::is_regular_file(path);
}

// Bytes that differ at every position, so a misplaced range shows.
inline std::string Pattern(size_t n, unsigned seed = 7) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i)
    s[i] = static_cast<char>((i * 131 + i / 251 + seed) & 0xFF);
  return s;
}

// An error text against an expected one in which one '*' stands for any text.
inline void ExpectErrorLike(const std::string& error, const std::string& expected) {
  if (auto star = expected.find('*'); star != std::string::npos) {
    EXPECT_EQ(error.rfind(expected.substr(0, star), 0), 0u) << error;
    EXPECT_NE(error.find(expected.substr(star + 1)), std::string::npos) << error;
  } else {
    EXPECT_EQ(error, expected);
  }
}

// A transfer that got the wrong bytes fails with the hash error and leaves no file behind.
inline void ExpectHashFailure(const REVudid::DownloadRequestPtr& request,
                              const REVudid::DownloadContentPtr& content) {
  EXPECT_EQ(request->result, REVudid::DownloadRequest::Result::Failed);
  EXPECT_EQ(request->error.rfind("Download hash ", 0), 0u) << request->error;
  EXPECT_NE(request->error.find(" mismatch to " + content->hash), std::string::npos);
  EXPECT_FALSE(FileExists(content->tmpPath));
  EXPECT_FALSE(FileExists(content->savePath));
}

// A transfer that does what its script says: each attempt runs for `steps` polls, then writes
// `writes` into the temporary file (when set), sets the request's error and hands over to
// VerifyContent, as a real transfer does.
class ScriptedTransfer final : public REVudid::IDownloadHandler {
 public:
  struct Attempt {
    std::string error = {};
    std::optional<std::string> writes = {};
    int steps = 1;
    uint64_t downloadSize = 0;  // what the transfer learnt about the size (0: nothing)
    float progress = -1;        // the request's progress at the end; below 0: from the counts
  };

  explicit ScriptedTransfer(REVudid::DownloadRequest& request) : request_(request) {}

  // Attempts in order; the last one repeats.
  std::deque<Attempt> script{Attempt{}};
  int starts = 0, pauses = 0, resumes = 0, cancels = 0, updates = 0;
  bool running = false;

  void OnStart() override {
    ++starts;
    Begin();
  }
  void OnPause(bool paused) override {
    if (paused) {
      ++pauses;
      running = false;
    } else {
      ++resumes;
      Begin();
    }
  }
  bool Update() override {
    ++updates;
    using Status = REVudid::DownloadRequest::Status;
    if (request_.status == Status::Paused) return true;
    if (request_.status != Status::Progressing) return false;
    if (!running) return true;
    if (--stepsLeft_ > 0) return true;
    running = false;
    const Attempt& a = Current();
    if (a.downloadSize) request_.downloadSize = a.downloadSize;
    if (a.writes) {
      std::filesystem::create_directories(std::filesystem::path(request_.tmpPath()).parent_path());
      std::ofstream(request_.tmpPath(), std::ios::binary) << *a.writes;
      request_.downloadedBytes = a.writes->size();
    }
    request_.progress = a.progress >= 0
                            ? a.progress
                            : REVudid::DownloadProgress(request_.downloadedBytes, request_.downloadSize);
    if (script.size() > 1) script.pop_front();
    request_.error = a.error;
    request_.VerifyContent();
    return false;
  }
  void OnCancel() override {
    ++cancels;
    running = false;
  }
  bool CanWaitOffFrames() const override { return true; }
  bool WaitForProgress(std::chrono::milliseconds) override { return running; }

 private:
  const Attempt& Current() const { return script.front(); }
  void Begin() {
    running = true;
    stepsLeft_ = Current().steps;
    request_.status = REVudid::DownloadRequest::Status::Progressing;
  }

  REVudid::DownloadRequest& request_;
  int stepsLeft_ = 0;
};

// Puts a scripted transfer in place of the request's handler; the request owns it.
inline ScriptedTransfer* Script(const REVudid::DownloadRequestPtr& request,
                                std::deque<ScriptedTransfer::Attempt> attempts = {
                                    ScriptedTransfer::Attempt{}}) {
  auto transfer = std::make_unique<ScriptedTransfer>(*request);
  transfer->script = std::move(attempts);
  auto* raw = transfer.get();
  request->handler = std::move(transfer);
  return raw;
}

class DownloadTest : public testsupport::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    files_ = std::make_unique<testsupport::TempDir>();
    downloader_ = engine().CreateGameObject("downloader")->AddComponent<REVudid::Downloader>();
  }
  void TearDown() override {
    downloader_ = nullptr;
    EngineTest::TearDown();
    files_.reset();
  }
  void Frame(int n = 1) { Frames(n); }

 public:
  std::string Path(const std::string& relative) const { return files_->path() + "/" + relative; }
  // A content with a URL of its own (the registry is per process).
  REVudid::DownloadContentPtr Content(const std::string& name, uint64_t size = 0,
                                      const std::string& hash = "", bool withTmp = true) {
    return REVudid::DownloadContent::Get("http://127.0.0.1:9/" + name, Path("save/" + name), hash, size,
                                         withTmp ? Path("tmp/" + name + ".tmp") : "");
  }

 protected:
  std::unique_ptr<testsupport::TempDir> files_;
  REVudid::Downloader* downloader_ = nullptr;  // owned by its engine object
};

}  // namespace downloadtest
