#pragma once
// The threaded HTTP transfer that the downloader attaches to every request it makes: a worker
// thread of its own per start and resume fetches the content over HTTP/1.0 (or HTTPS) into the
// temporary file, resumes a partial file with a byte range, keeps all running transfers of a
// downloader under one shared speed cap, and checks the length and, when the content names one,
// the MD5 at the end. The answer must fit the file (DownloadChecks.h): a 206 from the byte asked
// for, or a 200 that starts the file again; and nothing is written past the content's size, or
// with no size known past the downloader's MaxUnknownSize. The main thread polls it once per step and hands
// the outcome to the request's VerifyContent.
//
// Threads: every method runs on the main thread. A worker never writes the request or its
// content: it publishes to a run state of its own (byte counts and sizes as atomics, then its
// error text, then its status with release order) that Update copies into the request. Each
// start or resume makes a new run; a run that was paused, cancelled or replaced is stale and
// nothing it publishes is read. A worker takes its temporary file's lock before opening it, so a
// new run waits for the old one to close the file. The handler stops, wakes and joins all of its
// workers when it goes.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/IDownloadHandler.h"

namespace REVudid {

class Downloader;
class DownloadRequest;

// The speed cap of one transfer: it may read about cap / n bytes per window of one second, n
// being the number of running transfers (at least 1); once over its share it waits, in steps of
// at most 33 ms, until the window ends. Windows run on a monotonic clock given by the caller;
// a clock reading that goes back counts as no time passed.
class DownloadSpeedWindow {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kWindow{1000};
  static constexpr std::chrono::milliseconds kLongestSleep{33};

  // maxSpeed below 1: no cap.
  DownloadSpeedWindow(int32_t maxSpeed, Clock::time_point start) : maxSpeed_(maxSpeed), windowStart_(start) {}

  // Bytes that may be read now; 0: wait `wait` (1 to 33 ms) and ask again. A window that has
  // ended starts again at `now`.
  size_t Allowance(Clock::time_point now, int running, std::chrono::milliseconds& wait);
  void Add(size_t bytes) { bandWidth_ += static_cast<int64_t>(bytes); }
  void Restart(Clock::time_point now) {
    windowStart_ = now;
    bandWidth_ = 0;
  }
  // Bytes read in the current window.
  int64_t bandWidth() const { return bandWidth_; }

 private:
  int32_t maxSpeed_;
  Clock::time_point windowStart_;
  int64_t bandWidth_ = 0;
};

class DownloadHandlerHWR final : public IDownloadHandler {
 public:
  enum class DownloadStatus : int32_t { Success = 0, Progressing = 1, Wait = 2, Failed = 3, Canceled = 4 };
  // The body comes from libcurl's receive buffer and the speed cap counts bytes, so no read
  // buffer of this size is kept. While more bytes are ready, up to 256 KiB of them are held and
  // written at once (small writes cost the file system twice as much); whenever the transfer
  // waits, and before the file closes, everything received is in the file.
  static constexpr uint32_t ReadBufferSize = 4096;
  static constexpr const char* kUserCancel = "User Cancel.";

  // Reads the downloader's Timeout and MaxDownloadSpeed now.
  DownloadHandlerHWR(DownloadRequest& request, const Downloader& downloader);
  ~DownloadHandlerHWR() override;
  DownloadHandlerHWR(const DownloadHandlerHWR&) = delete;
  DownloadHandlerHWR& operator=(const DownloadHandlerHWR&) = delete;

  void OnStart() override;
  void OnPause(bool paused) override;
  bool Update() override;
  void OnCancel() override;
  bool CanWaitOffFrames() const override { return true; }
  bool WaitForProgress(std::chrono::milliseconds most) override;

  DownloadStatus status() const { return _status; }
  const std::string& error() const { return _error; }

  struct Run;  // one worker's inputs and published state (DownloadHandlerHWR.cpp)

 private:
  void StartWorker();
  // The current run is left to end by itself: stopped, woken, and never read again.
  void AbandonRun(DownloadStatus as);
  void CopyProgress(const Run& run);
  // Joins the workers that have ended (all of them, stopping them first, with `all`).
  void ReapWorkers(bool all);

  DownloadRequest& _request;  // owns this handler
  float _timeout;
  int32_t _maxDownloadSpeed;
  uint64_t maxUnknownSize_;                             // the downloader's MaxUnknownSize
  std::shared_ptr<std::atomic<int>> runningTransfers_;  // the downloader's, shared by its workers

  DownloadStatus _status = DownloadStatus::Wait;
  std::string _error;
  std::shared_ptr<Run> run_;  // the latest run while it counts; none once handled or left
  struct Worker {
    std::thread thread;
    std::shared_ptr<Run> run;
  };
  std::vector<Worker> workers_;  // started and not yet joined
};

}  // namespace REVudid
