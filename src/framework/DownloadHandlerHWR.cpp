#include "framework/DownloadHandlerHWR.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>

#include "framework/DownloadChecks.h"
#include "framework/DownloadErrors.h"
#include "framework/DownloadFileLocks.h"
#include "framework/Downloader.h"
#include "platform/Files.h"
#include "platform/Format.h"
#include "platform/WorkerHttpClient.h"

namespace REVudid {

using std::chrono::milliseconds;
using DownloadStatus = DownloadHandlerHWR::DownloadStatus;

// ---------------------------------------------------------------- speed cap

size_t DownloadSpeedWindow::Allowance(Clock::time_point now, int running, milliseconds& wait) {
  if (maxSpeed_ < 1) return SIZE_MAX;
  auto elapsed =
      now > windowStart_ ? std::chrono::duration_cast<milliseconds>(now - windowStart_) : milliseconds(0);
  if (elapsed >= kWindow) {
    Restart(now);
    elapsed = milliseconds(0);
  }
  // At least 1 byte per window, so that a tiny cap among many transfers still moves.
  int64_t share = std::max<int64_t>(1, maxSpeed_ / std::max(1, running));
  if (bandWidth_ < share) return static_cast<size_t>(share - bandWidth_);
  wait = std::clamp(kWindow - elapsed, milliseconds(1), kLongestSleep);
  return 0;
}

// ---------------------------------------------------------------- one run

namespace {

constexpr std::string_view kLengthMismatch = "Download lenght {0} mismatch to {1}";

}  // namespace

// Made on the main thread with the run's inputs, then handed to one worker thread. The worker
// publishes through the atomics and `error`; the main thread reads `error` only after it has seen
// Success or Failed in `status` (acquire), which the worker stores last (release). The temporary
// file's lock goes back either by the worker (a run that ended stopped or stale) or, once the run
// handed its outcome over (Success or Failed won the status), by the main thread after handling it.
struct DownloadHandlerHWR::Run final : platform::WorkerHttpClient::Receiver {
  using Clock = DownloadSpeedWindow::Clock;

  // Inputs, fixed before the worker starts.
  std::string url;
  std::string tmpPath;
  std::string hash;
  milliseconds timeout{0};
  // The downloader's count of running transfers; this run is counted from its start on the main
  // thread (so that transfers admitted together share the cap from their first byte) until its
  // body has ended.
  std::shared_ptr<std::atomic<int>> running;
  uint64_t startDownloadSize = 0;  // the request's downloadSize when the run started
  uint64_t contentSize = 0;
  DownloadLimit limit;  // the content's size, or the bound for an unknown one

  // Published by the worker.
  std::atomic<DownloadStatus> status{DownloadStatus::Progressing};
  std::atomic<uint64_t> downloadedBytes{0};
  std::atomic<uint64_t> downloadSize{0};
  std::atomic<uint64_t> announcedSize{0};  // the content's new size, once sizeAnnounced
  std::atomic<bool> sizeAnnounced{false};
  std::string error;
  std::atomic<bool> exited{false};
  std::mutex mu;  // with cv: the end of the run, for WaitForProgress
  std::condition_variable cv;

  // Either thread.
  std::atomic<bool> stop{false};
  platform::WorkerHttpClient client;

  explicit Run(int32_t maxSpeed) : window(maxSpeed, Clock::now()) {}

  void Body();

 private:
  // Worker only.
  std::string OpenFile();
  void Announce(uint64_t size) {
    announcedSize.store(size, std::memory_order_relaxed);
    sizeAnnounced.store(true, std::memory_order_release);
  }
  void Finish(std::optional<DownloadStatus> outcome, std::string text);
  void Refuse(std::string text, bool deletes) {
    refusal = std::move(text);
    refusalDeletes = deletes;
  }

  bool OnResponse(const platform::WorkerHttpClient::Response& response) override;
  size_t Allowance(milliseconds& askAgainIn) override {
    return window.Allowance(Clock::now(), running->load(std::memory_order_relaxed), askAgainIn);
  }
  bool OnBody(const char* data, size_t size) override;
  bool OnIdle() override {
    std::string err = Flush();
    if (!err.empty()) Refuse(err, false);
    return err.empty();
  }
  // The system's text on failure.
  std::string WriteAll(const char* data, size_t size);
  // Writes what `pending` holds (what was not written is lost on failure).
  std::string Flush();

  // Over TLS the body comes one record (16 KiB) at a time; the file system takes it in pieces of
  // up to this size for half the cost. Held only while more bytes are ready: written whenever
  // the transfer waits for the network, and before the file closes, whatever ends the run.
  static constexpr size_t kWriteBuffer = 256 * 1024;
  std::vector<char> pending;  // received, not yet written

  int fd = -1;
  uint64_t offset = 0;      // where the request's range starts
  uint64_t downloaded = 0;  // bytes in the file
  uint64_t expected = 0;    // the run's downloadSize
  bool deleteFile = true;   // a length mismatch at the end deletes the file
  std::string refusal;      // why the run ended the transfer itself
  bool refusalDeletes = false;
  DownloadSpeedWindow window;
};

std::string DownloadHandlerHWR::Run::OpenFile() {
  struct stat st {};
  uint64_t length = 0;
  if (::stat(tmpPath.c_str(), &st) == 0 && S_ISREG(st.st_mode)) length = static_cast<uint64_t>(st.st_size);
  if (length > 0) {
    // The last byte present is fetched again and overwritten.
    fd = ::open(tmpPath.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return detail::SystemError("Cannot open", tmpPath);
    offset = length - 1;
    if (offset != 0 && ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0)
      return detail::SystemError("Cannot seek in", tmpPath);
  } else {
    std::string folder = std::filesystem::path(tmpPath).parent_path().string();
    if (!folder.empty()) {
      std::string err = platform::Files::CreateDirectories(folder);
      if (!err.empty()) return err;
    }
    fd = ::open(tmpPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return detail::SystemError("Cannot create", tmpPath);
    offset = 0;
  }
  downloaded = offset;
  downloadedBytes.store(downloaded, std::memory_order_relaxed);
  return "";
}

bool DownloadHandlerHWR::Run::OnResponse(const platform::WorkerHttpClient::Response& response) {
  // Only the range asked for continues the file; a file it does not fit goes, so that the retry
  // starts afresh.
  RangeAnswer answer = CheckRangeAnswer(response.status, response.Header("Content-Range"), offset);
  if (!answer.error.empty()) {
    Refuse(answer.error, true);
    return false;
  }
  int64_t length = response.contentLength;
  // An announced length past the limit fails before a byte is written; the file stays as it is.
  if (length >= 1) {
    std::string err =
        limit.Check(static_cast<uint64_t>(length) + (answer.restart ? 0 : downloaded), kLengthMismatch);
    if (!err.empty()) {
      Refuse(err, false);
      return false;
    }
  }
  if (answer.restart) {
    // A whole body for a ranged request: the file starts again from byte 0.
    if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) < 0) {
      Refuse(detail::SystemError("Cannot empty", tmpPath), false);
      return false;
    }
    offset = 0;
    downloaded = 0;
    downloadedBytes.store(0, std::memory_order_relaxed);
  }
  if (length >= 1 && expected == 0) {
    expected = static_cast<uint64_t>(length) + downloaded;
    Announce(expected);
  } else if (length < 1 && expected == 0 && contentSize != 0) {
    expected = contentSize;
  }
  downloadSize.store(expected, std::memory_order_relaxed);
  if (expected != 0 && downloaded > expected) {
    Refuse(platform::Format(kLengthMismatch, downloaded, expected), true);
    return false;
  }
  window.Restart(Clock::now());
  return true;
}

bool DownloadHandlerHWR::Run::OnBody(const char* data, size_t size) {
  // Nothing past the expected length, or with none known past the limit, reaches the file.
  if (expected != 0 && downloaded + size > expected) {
    Refuse(platform::Format(kLengthMismatch, downloaded + size, expected), true);
    return false;
  }
  if (expected == 0) {
    if (std::string err = limit.Check(downloaded + size, kLengthMismatch); !err.empty()) {
      Refuse(err, true);
      return false;
    }
  }
  if (pending.size() + size > kWriteBuffer) {
    if (std::string err = Flush(); !err.empty()) {
      Refuse(err, false);
      return false;
    }
  }
  if (size >= kWriteBuffer) {
    if (std::string err = WriteAll(data, size); !err.empty()) {
      Refuse(err, false);
      return false;
    }
  } else {
    if (pending.capacity() == 0) pending.reserve(kWriteBuffer);
    pending.insert(pending.end(), data, data + size);
  }
  downloaded += size;
  downloadedBytes.store(downloaded, std::memory_order_relaxed);
  window.Add(size);
  return true;
}

std::string DownloadHandlerHWR::Run::WriteAll(const char* data, size_t size) {
  for (size_t done = 0; done < size;) {
    ssize_t w = ::write(fd, data + done, size - done);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return detail::SystemError("Cannot write", tmpPath);
    done += static_cast<size_t>(w);
  }
  return "";
}

std::string DownloadHandlerHWR::Run::Flush() {
  std::string err = WriteAll(pending.data(), pending.size());
  pending.clear();
  return err;
}

void DownloadHandlerHWR::Run::Finish(std::optional<DownloadStatus> outcome, std::string text) {
  if (fd >= 0) ::close(fd);
  fd = -1;
  bool handedOver = false;
  if (outcome) {
    error = std::move(text);
    DownloadStatus was = DownloadStatus::Progressing;
    handedOver = status.compare_exchange_strong(was, *outcome, std::memory_order_acq_rel);
  }
  if (!handedOver) DownloadFileLocks::Release(tmpPath);
  {
    std::lock_guard<std::mutex> lock(mu);
    exited.store(true, std::memory_order_release);
  }
  cv.notify_all();
}

void DownloadHandlerHWR::Run::Body() {
  struct Uncount {
    Run* run;
    bool done = false;
    void operator()() {
      if (!done) run->running->fetch_sub(1, std::memory_order_relaxed);
      done = true;
    }
    ~Uncount() { (*this)(); }
  } uncount{this};
  if (!DownloadFileLocks::Acquire(tmpPath, [this] { return stop.load(); })) {
    std::lock_guard<std::mutex> lock(mu);
    exited.store(true, std::memory_order_release);
    cv.notify_all();
    return;
  }
  expected = startDownloadSize;
  downloadSize.store(expected, std::memory_order_relaxed);
  if (std::string err = OpenFile(); !err.empty()) return Finish(DownloadStatus::Failed, err);

  platform::WorkerHttpClient::Request request;
  request.url = url;
  request.http10 = true;
  if (offset != 0) request.rangeFrom = offset;
  request.timeout = timeout;
  auto result = client.Get(request, *this);
  uncount();

  // Also for a stopped run: what arrived stays for the resume.
  std::string closeError = Flush();
  if (::close(fd) != 0 && closeError.empty()) closeError = detail::SystemError("Cannot write", tmpPath);
  fd = -1;
  using Outcome = platform::WorkerHttpClient::Outcome;
  // Paused or cancelled: no checks, the file stays for a resume.
  if (stop.load() || result.outcome == Outcome::Stopped) return Finish(std::nullopt, "");
  if (result.outcome == Outcome::Failed) {
    // A range the server cannot serve: the next attempt starts the file afresh.
    if (result.status == 416) ::unlink(tmpPath.c_str());
    return Finish(DownloadStatus::Failed, result.error);
  }
  if (result.outcome == Outcome::Refused) {
    if (refusalDeletes) ::unlink(tmpPath.c_str());
    return Finish(DownloadStatus::Failed, refusal);
  }
  if (!closeError.empty()) return Finish(DownloadStatus::Failed, closeError);

  if (expected == 0 && downloaded > 0) {
    // No length anywhere: the body read to its clean end is the file.
    expected = downloaded;
    downloadSize.store(expected, std::memory_order_relaxed);
    Announce(expected);
  }
  if (downloaded == expected) {
    std::string hashError = CheckFileHash(tmpPath, hash);
    if (hashError.empty()) return Finish(DownloadStatus::Success, "");
    ::unlink(tmpPath.c_str());
    return Finish(DownloadStatus::Failed, hashError);
  }
  // A stream that ended short keeps the file for a resume.
  if (downloaded < expected) deleteFile = false;
  if (deleteFile) ::unlink(tmpPath.c_str());
  Finish(DownloadStatus::Failed, platform::Format(kLengthMismatch, downloaded, expected));
}

// ---------------------------------------------------------------- handler (main thread)

DownloadHandlerHWR::DownloadHandlerHWR(DownloadRequest& request, const Downloader& downloader)
    : _request(request),
      _timeout(downloader.Timeout),
      _maxDownloadSpeed(downloader.MaxDownloadSpeed),
      maxUnknownSize_(downloader.MaxUnknownSize),
      runningTransfers_(downloader.runningTransfers()) {}

DownloadHandlerHWR::~DownloadHandlerHWR() {
  AbandonRun(DownloadStatus::Canceled);
  ReapWorkers(true);
}

void DownloadHandlerHWR::OnStart() {
  _error.clear();
  StartWorker();
}

void DownloadHandlerHWR::OnPause(bool paused) {
  if (paused) {
    _status = DownloadStatus::Wait;
    AbandonRun(DownloadStatus::Wait);
    return;
  }
  StartWorker();
}

void DownloadHandlerHWR::OnCancel() {
  _status = DownloadStatus::Canceled;
  _error = kUserCancel;
  AbandonRun(DownloadStatus::Canceled);
}

void DownloadHandlerHWR::StartWorker() {
  ReapWorkers(false);
  AbandonRun(DownloadStatus::Wait);
  _request.BeganSample();
  _request.status = DownloadRequest::Status::Progressing;
  _status = DownloadStatus::Progressing;

  auto run = std::make_shared<Run>(_maxDownloadSpeed);
  const DownloadContent& content = *_request.content;
  run->url = content.url;
  run->tmpPath = content.tmpPath;
  run->hash = content.hash;
  run->timeout = milliseconds(static_cast<int64_t>(_timeout * 1000));
  run->running = runningTransfers_;
  run->startDownloadSize = _request.downloadSize;
  run->contentSize = content.size;
  run->limit = {.size = content.size, .unknownSizeBound = maxUnknownSize_};
  run->downloadedBytes = _request.downloadedBytes;
  run->downloadSize = _request.downloadSize;
  runningTransfers_->fetch_add(1, std::memory_order_relaxed);
  try {
    std::thread thread([run] { run->Body(); });
    pthread_setname_np(thread.native_handle(), "download-hwr");
    workers_.push_back({std::move(thread), run});
    run_ = std::move(run);
  } catch (const std::system_error& e) {
    runningTransfers_->fetch_sub(1, std::memory_order_relaxed);
    _status = DownloadStatus::Failed;
    _error = std::string("Cannot start a download thread: ") + e.what();
  }
}

void DownloadHandlerHWR::AbandonRun(DownloadStatus as) {
  if (!run_) return;
  DownloadStatus was = DownloadStatus::Progressing;
  // The run handed an outcome over that nobody will handle now: its lock is ours to give back.
  if (!run_->status.compare_exchange_strong(was, as, std::memory_order_acq_rel))
    DownloadFileLocks::Release(run_->tmpPath);
  run_->stop = true;
  run_->client.Stop();
  DownloadFileLocks::WakeWaiters();
  run_.reset();
}

void DownloadHandlerHWR::CopyProgress(const Run& run) {
  _request.downloadedBytes = run.downloadedBytes.load(std::memory_order_relaxed);
  _request.downloadSize = run.downloadSize.load(std::memory_order_relaxed);
  _request.progress = DownloadProgress(_request.downloadedBytes, _request.downloadSize);
  if (run.sizeAnnounced.load(std::memory_order_acquire))
    _request.content->size = run.announcedSize.load(std::memory_order_relaxed);
}

bool DownloadHandlerHWR::Update() {
  ReapWorkers(false);
  if (_request.status == DownloadRequest::Status::Paused) return true;
  if (_request.status != DownloadRequest::Status::Progressing) return false;
  if (run_) {
    DownloadStatus s = run_->status.load(std::memory_order_acquire);
    CopyProgress(*run_);
    if (s == DownloadStatus::Progressing) return true;
    _status = s;
    _error = run_->error;
    std::shared_ptr<Run> handled = std::move(run_);
    _request.error = _error;
    _request.VerifyContent();  // moves the file into place, or retries: a new run waits for the lock
    DownloadFileLocks::Release(handled->tmpPath);
    return false;
  }
  if (_status == DownloadStatus::Progressing || _status == DownloadStatus::Wait) return true;
  _request.error = _error;
  _request.VerifyContent();
  return false;
}

bool DownloadHandlerHWR::WaitForProgress(milliseconds most) {
  if (!run_) return false;
  Run& run = *run_;
  std::unique_lock<std::mutex> lock(run.mu);
  run.cv.wait_for(lock, most, [&] {
    return run.status.load(std::memory_order_acquire) != DownloadStatus::Progressing ||
           run.exited.load(std::memory_order_acquire);
  });
  return true;
}

void DownloadHandlerHWR::ReapWorkers(bool all) {
  if (all)
    for (auto& w : workers_) {
      w.run->stop = true;
      w.run->client.Stop();
    }
  if (all) DownloadFileLocks::WakeWaiters();
  for (size_t i = 0; i < workers_.size();) {
    if (!all && !workers_[i].run->exited.load(std::memory_order_acquire)) {
      ++i;
      continue;
    }
    if (workers_[i].thread.joinable()) workers_[i].thread.join();
    workers_.erase(workers_.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

}  // namespace REVudid
