#pragma once
// Download requests of the framework downloader: the base that requests and batches share (state,
// outcome, byte counts, bandwidth, pause and cancel, and the wait of a frame-stepped task), and
// the request for one file with its transfer, completion callbacks, retries and the move of the
// finished file into place.
//
//   auto request = downloader->DownloadAsync(content);   // queued; admitted at the next step
//   request->completed.push_back([](REVudid::DownloadRequest& r) { Use(r.savePath()); });
//   co_await REVudid::WaitFor(request);                    // in a frame-stepped task
//
// Ownership: a downloader owns the requests in its lists (shared, so the game code may keep one);
// a request owns its handler and shares its content with the registry.
// Main thread only. A threaded transfer's worker never writes a request: it publishes to a state
// of its own that the main-thread step copies in (DownloadHandlerHWR.h).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/DownloadContent.h"
#include "framework/IDownloadHandler.h"
#include "platform/Object.h"
#include "platform/Task.h"

namespace REVudid {

class Downloader;
class DownloadRequestBatch;

class DownloadRequestBase : public std::enable_shared_from_this<DownloadRequestBase> {
 public:
  enum class Status : int32_t { Wait = 0, Progressing = 1, Paused = 2, Completed = 3 };
  enum class Result : int32_t { Default = 0, Success = 1, Failed = 2, Cancelled = 3 };
  static const char* StatusName(Status status);

  virtual ~DownloadRequestBase() = default;
  DownloadRequestBase(const DownloadRequestBase&) = delete;
  DownloadRequestBase& operator=(const DownloadRequestBase&) = delete;

  Result result = Result::Default;
  // Also "Nothing to download." on a success that fetched nothing.
  std::string error;
  Status status = Status::Wait;
  uint64_t downloadedBytes = 0;
  uint64_t downloadSize = 0;  // 0 until known
  // downloadedBytes / downloadSize; 0 while the size is 0.
  float progress = 0;
  // Bytes received during the last completed sample window (at least one second, not scaled).
  uint64_t bandwidth = 0;
  float retryTimes = 0;  // automatic retries left
  platform::Ref<Downloader> downloader;

  bool isDone() const { return status == Status::Completed; }

  // The waitable sequence of frame-stepped tasks: go on waiting while not Completed.
  virtual bool MoveNext() { return status != Status::Completed; }
  virtual std::nullptr_t Current() const { return nullptr; }
  // Result Default, status Wait, error none, byte counts 0.
  virtual void Reset();

  virtual void OnPause(bool paused) { (void)paused; }
  virtual void OnCancel() {}
  virtual void Retry() {}

  // Nothing for a Completed request or batch. One paused before it started goes back to Wait
  // when resumed; the downloader starts it in its turn.
  void Pause();
  void UnPause();
  // Result Cancelled, status Completed, "User cancelled.", then OnCancel. The lists keep the
  // request; the next step collects it.
  void Cancel();
  // Status Completed, or Wait for Default.
  void SetResult(Result value, std::string_view msg);
  void UpdateBandwidth();
  // Starts a bandwidth sample (for transfers, at each start or resume, and batches).
  void BeganSample();

 protected:
  DownloadRequestBase() = default;
  void OnReceiveBytes(uint64_t len);

 private:
  double _bandwidthSampleTime = 0;  // local date and time, milliseconds
  uint64_t _lastDownloadedBytes = 0;
  bool pausedWhileWaiting_ = false;  // the last Pause found it in Wait
};

class DownloadRequest final : public DownloadRequestBase {
 public:
  using Callback = std::function<void(DownloadRequest&)>;

  DownloadRequest() = default;
  ~DownloadRequest() override;

  std::unique_ptr<IDownloadHandler> handler;
  // Run once at completion, then removed (callbacks added during the call stay).
  std::vector<Callback> completed;
  DownloadContentPtr content;

  const std::string& url() const { return content->url; }
  const std::string& savePath() const { return content->savePath; }
  const std::string& tmpPath() const { return content->tmpPath; }

  // Begins at once: completes when the file is already in place (checked against the content's
  // hash when it names one), else starts the transfer.
  void Start();
  // Appends to the downloader's queue; a request that is queued or running already stays where
  // it is (logged), except one reset while admitted, which the next step starts in its slot.
  void SendRequest();
  // Drives the request on the calling thread until it is Completed, waiting on the transfer
  // between polls. Returns at once, with a log line, on a paused request or a transfer that only
  // moves with frames (the engine web-request transfer). The downloader's next step still
  // collects the request and runs its callbacks.
  void WaitForCompletion();
  // A finished request starts over; retryTimes stays as it is. A collected one is queued again;
  // one whose end the step has not collected yet (a task that awaited it resumes first) is started
  // by the next step instead, and only the new attempt's end is collected.
  void Retry() override;
  // The handler's poll, then the bandwidth sample.
  void Update();
  // Copies the byte count into the content and runs the completion callbacks.
  void Complete();
  // Cancel, then zero the counts and the content's.
  void Clear();
  // For transfers, once a transfer ended and `error` is set.
  void VerifyContent();

  void OnPause(bool paused) override;
  void OnCancel() override;

  using DownloadRequestBase::OnReceiveBytes;

 private:
  friend class Downloader;
  friend class DownloadRequestBatch;
  enum class Place { None, Queue, Progressing, Unused };

  void CheckRetry();
  // Moves the finished temporary file to the save path; the system's text on failure.
  std::string SaveFile();
  // Whether the complete file at `path` may count as done: always without a hash; with one, its
  // MD5 must match, and a file that does not is deleted so that the transfer starts fresh.
  bool AcceptsCompleteFile(const std::string& path);
  // A batch no longer needs the request: it may enter the pool now.
  void ReleaseBatchHold();

  Place place_ = Place::None;  // which list of the downloader holds it
  // Running batches that have not counted this member yet; the pool waits for them.
  int batchHolds_ = 0;
  bool poolOnRelease_ = false;
};

using DownloadRequestPtr = std::shared_ptr<DownloadRequest>;

// Awaitable for frame-stepped tasks: resumes at the first frame at which the request (or batch)
// is Completed.
platform::detail::SimpleWait<platform::detail::WaitKind::Condition> WaitFor(
    std::shared_ptr<DownloadRequestBase> request);

// "downloadedBytes / downloadSize" as the downloader shows it: 0 for an unknown size.
float DownloadProgress(uint64_t downloadedBytes, uint64_t downloadSize);

}  // namespace REVudid
