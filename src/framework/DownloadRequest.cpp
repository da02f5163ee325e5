/*
 * Carries one download request from its queueing to a final result, and tells its callbacks. Start
 * looks for a file that is already complete, first at the save path and then at the temporary
 * path, and only then hands over to the attached transfer. Update polls that transfer, which
 * reports its end through VerifyContent; this compares the temporary file with the content's size
 * and moves it into place. A failure found there goes to CheckRetry, which may start a new attempt
 * before VerifyContent returns, so callers must read status again afterwards.
 */
#include "framework/DownloadRequest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <exception>
#include <filesystem>

#include "framework/DownloadChecks.h"
#include "framework/DownloadErrors.h"
#include "framework/Downloader.h"
#include "platform/DateTime.h"
#include "platform/Files.h"
#include "platform/Format.h"
#include "platform/Log.h"

namespace REVudid {
namespace {

using Status = DownloadRequestBase::Status;
using Result = DownloadRequestBase::Result;

// Numbers of the retry line in plain decimal notation (never "1E-05").
std::string PlainNumber(float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  // The longest fixed form of a float takes about 50 characters (a tiny value such as 1e-45 needs
  // 47), so 64 is enough and the conversion's error code is not read.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  return std::string(buf, res.ptr);
}

// On false, length is left as the caller set it.
bool IsRegularFile(const std::string& path, uint64_t* length = nullptr) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (length) *length = static_cast<uint64_t>(st.st_size);
  return true;
}

// Compares the path text only, so "a/./b" equals "a/b", but links are not resolved and the disk is
// not read.
bool SamePath(const std::string& a, const std::string& b) {
  return a == b || std::filesystem::path(a).lexically_normal() == std::filesystem::path(b).lexically_normal();
}

// Across file systems: a copy beside the destination, synced, then renamed over it.
std::string CopyAcross(const std::string& from, const std::string& to) {
  // The copy lies in the destination's folder so that the final rename stays within one file
  // system and replaces the old file in one step; a failure halfway never leaves a partial file
  // under the final name.
  std::string part = to + ".part";
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return detail::SystemError("Cannot open", from);
  int out = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out < 0) {
    std::string err = detail::SystemError("Cannot create", part);
    ::close(in);
    return err;
  }
  std::string err;
  std::vector<char> buf(1 << 16);
  while (err.empty()) {
    ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = detail::SystemError("Cannot read", from);
    if (n <= 0) break;
    // A write may take fewer bytes than asked: of 65536 read, 40000 may go out first, and the next
    // round writes the other 25536.
    for (ssize_t done = 0; done < n && err.empty();) {
      ssize_t w = ::write(out, buf.data() + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0)
        err = detail::SystemError("Cannot write", part);
      else
        done += w;
    }
  }
  ::close(in);
  // Synced before the rename, so that the final name is not given to data still waiting to reach
  // the disk. The result of close counts too, because some file systems report a failed write only
  // there.
  if (err.empty() && ::fsync(out) != 0) err = detail::SystemError("Cannot sync", part);
  if (::close(out) != 0 && err.empty()) err = detail::SystemError("Cannot write", part);
  if (err.empty() && ::rename(part.c_str(), to.c_str()) != 0)
    err = detail::SystemError("Cannot move the file to", to);
  // On failure the source stays untouched; it is deleted only once the copy bears its final name.
  if (!err.empty()) {
    ::unlink(part.c_str());
    return err;
  }
  ::unlink(from.c_str());
  return "";
}

}  // namespace

// ---------------------------------------------------------------- base

const char* DownloadRequestBase::StatusName(Status status) {
  switch (status) {
    case Status::Wait:
      return "Wait";
    case Status::Progressing:
      return "Progressing";
    case Status::Paused:
      return "Paused";
    case Status::Completed:
      return "Completed";
  }
  return "Unknown";
}

// Leaves progress, bandwidth and retryTimes alone; CheckRetry relies on the last to count down
// across attempts.
void DownloadRequestBase::Reset() {
  result = Result::Default;
  status = Status::Wait;
  error.clear();
  downloadedBytes = 0;
  downloadSize = 0;
}

void DownloadRequestBase::Pause() {
  // An ended request or batch stays ended: resumed, its transfer would run again after its outcome
  // was decided, or outside the lists once collected, where no step ends it.
  if (status == Status::Paused || status == Status::Completed) return;
  // Must be read before status is overwritten below: UnPause uses it to choose between waiting for
  // admission and resuming the transfer.
  pausedWhileWaiting_ = status == Status::Wait;
  bandwidth = 0;
  status = Status::Paused;
  OnPause(true);
}

void DownloadRequestBase::UnPause() {
  if (status != Status::Paused) return;
  if (pausedWhileWaiting_) {
    // Never started: it waits for its turn again, so that only admission (or the step, for one
    // admitted while paused) starts it, within the limit on running transfers.
    status = Status::Wait;
    return;
  }
  // Set before the transfer resumes, so that an outcome the transfer decides during the call is
  // not overwritten.
  status = Status::Progressing;
  OnPause(false);
}

// The result is set before the transfer is told, so a VerifyContent call from then on returns at
// once and neither saves the file nor retries.
void DownloadRequestBase::Cancel() {
  result = Result::Cancelled;
  status = Status::Completed;
  error = DownloadErrors::UserCancel;
  OnCancel();
}

void DownloadRequestBase::SetResult(Result value, std::string_view msg) {
  result = value;
  status = value == Result::Default ? Status::Wait : Status::Completed;
  error = msg;
}

void DownloadRequestBase::BeganSample() {
  bandwidth = 0;
  _lastDownloadedBytes = 0;
  _bandwidthSampleTime =
      static_cast<double>(platform::DateTime::LocalNowTicks() / platform::DateTime::kTicksPerMillisecond);
}

void DownloadRequestBase::UpdateBandwidth() {
  double now =
      static_cast<double>(platform::DateTime::LocalNowTicks() / platform::DateTime::kTicksPerMillisecond);
  // A clock set back starts the sample again rather than waiting for it to catch up.
  if (now < _bandwidthSampleTime) _bandwidthSampleTime = now;
  if (now - _bandwidthSampleTime < 1000) return;
  // Bytes since the last sample, not divided by the time passed: going from 5000 to 9000 gives
  // 4000, even if the polls were more than a second apart.
  bandwidth = downloadedBytes - _lastDownloadedBytes;
  _lastDownloadedBytes = downloadedBytes;
  _bandwidthSampleTime = now;
}

void DownloadRequestBase::OnReceiveBytes(uint64_t len) {
  downloadedBytes += len;
  progress = DownloadProgress(downloadedBytes, downloadSize);
}

// An unknown size gives 0 instead of a division by zero. The division is done in double because a
// float cannot hold every byte count above 16 MiB; 50 of 200 gives 0.25. The result is not capped
// at 1.
float DownloadProgress(uint64_t downloadedBytes, uint64_t downloadSize) {
  if (downloadSize == 0) return 0;
  return static_cast<float>(static_cast<double>(downloadedBytes) / static_cast<double>(downloadSize));
}

// The wait holds its own reference, so the request lives until the wait ends; a null request ends
// it at the first check.
platform::detail::SimpleWait<platform::detail::WaitKind::Condition> WaitFor(
    std::shared_ptr<DownloadRequestBase> request) {
  return platform::WaitUntil([request = std::move(request)] { return !request || !request->MoveNext(); });
}

// ---------------------------------------------------------------- request

// The handler goes first, while the request it serves is still whole.
DownloadRequest::~DownloadRequest() {
  handler.reset();
}

// Deleting a file with the wrong MD5 keeps it from being taken for a complete one, or resumed, by
// the transfer that follows.
bool DownloadRequest::AcceptsCompleteFile(const std::string& path) {
  if (CheckFileHash(path, content->hash).empty()) return true;
  platform::Log::Warning("download: " + path + " has the expected length but not the expected MD5 " +
                         content->hash + "; fetching it again");
  if (::unlink(path.c_str()) != 0) platform::Log::Warning(detail::SystemError("Cannot delete", path));
  return false;
}

void DownloadRequest::Start() {
  if (status == Status::Progressing) return;
  uint64_t a = content->GetSaveBytes();
  downloadedBytes = a;
  // Size 0 means not known yet, so an absent file (0 bytes) must not match it and pass as
  // complete.
  if (a != 0 && a == content->size && AcceptsCompleteFile(savePath())) {
    // Success with a non-empty error text: callers must judge by result, not by whether error is
    // empty.
    SetResult(Result::Success, DownloadErrors::NothingToDownload);
    return;
  }
  uint64_t b = content->GetDownloadedBytes();
  downloadedBytes = b;
  if (b != 0 && b == content->size && AcceptsCompleteFile(tmpPath())) {
    std::string err = SaveFile();
    if (!err.empty()) {
      SetResult(Result::Failed, err);
      return;
    }
    SetResult(Result::Success, DownloadErrors::NothingToDownload);
    return;
  }
  if (!handler) {
    platform::Log::Error("download: no transfer is attached to the request for " + url());
    SetResult(Result::Failed, "No download handler.");
    return;
  }
  content->status = DownloadContent::Status::Downloading;
  handler->OnStart();
  // The handler may have ended the attempt already (a transfer that fails at once).
  if (status == Status::Wait) status = Status::Progressing;
}

void DownloadRequest::SendRequest() {
  Downloader* d = downloader.get();
  if (!d) {
    platform::Log::Error("download: the request for " + (content ? url() : std::string()) +
                         " has no downloader to queue it");
    return;
  }
  // shared_from_this needs the request to be owned by a shared_ptr. This only queues the request;
  // the transfer begins in Start.
  d->Enqueue(std::static_pointer_cast<DownloadRequest>(shared_from_this()));
}

void DownloadRequest::WaitForCompletion() {
  if (status == Status::Completed) return;
  if (status == Status::Paused) {
    platform::Log::Warning("WaitForCompletion: the request for " + url() + " is paused; not waiting");
    return;
  }
  // Blocking here stops the frames, so a transfer that advances only with them would never end.
  if (!handler || !handler->CanWaitOffFrames()) {
    platform::Log::Error("WaitForCompletion: the transfer of " + url() +
                         " moves only with frames; wait for the request in a task instead");
    return;
  }
  // A waiting request is started right here, without waiting for its turn in the queue.
  if (status == Status::Wait)
    Start();
  else
    Update();
  // Hold the request: a callback run by a retry's Start could drop the last other reference.
  auto self = shared_from_this();
  while (status != Status::Completed) {
    if (status == Status::Paused) {
      platform::Log::Warning("WaitForCompletion: the request for " + url() + " was paused; not waiting");
      return;
    }
    if (!handler || !handler->WaitForProgress(std::chrono::milliseconds(100))) {
      platform::Log::Error("WaitForCompletion: the transfer of " + url() + " is not running");
      return;
    }
    Update();
  }
}

// Goes back through the downloader's queue and leaves retryTimes as it is, while CheckRetry starts
// the next attempt directly and uses up one.
void DownloadRequest::Retry() {
  Reset();
  SendRequest();
}

void DownloadRequest::Update() {
  // Polled first, so that the bandwidth sample sees the byte count of this step.
  if (handler) handler->Update();
  UpdateBandwidth();
}

void DownloadRequest::Complete() {
  content->downloadedBytes = downloadedBytes;
  if (completed.empty()) return;
  // Callbacks added while these run stay for the next completion.
  std::vector<Callback> calls;
  // The swap empties the list, so each callback runs once; one that throws is logged and the rest
  // still run.
  calls.swap(completed);
  for (auto& call : calls) {
    try {
      call(*this);
    } catch (const std::exception& e) {
      platform::Log::Error(std::string("download: a completion callback failed: ") + e.what());
    } catch (...) {
      platform::Log::Error("download: a completion callback failed");
    }
  }
}

void DownloadRequest::Clear() {
  Cancel();
  downloadedBytes = 0;
  progress = 0;
  bandwidth = 0;
  content->downloadedBytes = 0;
  content->status = DownloadContent::Status::Default;
}

void DownloadRequest::VerifyContent() {
  // An outcome already decided stands, so a second call cannot save the file or use up another
  // retry.
  if (result == Result::Failed || result == Result::Cancelled) return;
  // The temporary file is kept here, so a retry can resume from its length.
  if (!error.empty()) {
    result = Result::Failed;
    status = Status::Completed;
    CheckRetry();
    return;
  }
  uint64_t length = 0;
  if (!IsRegularFile(tmpPath(), &length)) {
    result = Result::Failed;
    status = Status::Completed;
    error = DownloadErrors::FileNotExist;
    CheckRetry();
    return;
  }
  // With a size of 1000, a file of 1000 bytes is saved, while one of 900 or 1100 is deleted below,
  // so that the retry starts from byte 0.
  if (length == content->size) {
    content->status = DownloadContent::Status::Downloaded;
    std::string err = SaveFile();
    if (!err.empty()) {
      // A file that could not be put in place is no success.
      SetResult(Result::Failed, err);
      CheckRetry();
      return;
    }
    SetResult(Result::Success, "");
    return;
  }
  if (::unlink(tmpPath().c_str()) != 0 && errno != ENOENT)
    platform::Log::Warning(detail::SystemError("Cannot delete", tmpPath()));
  error = platform::Format(DownloadErrors::DownloadSizeMismatch, length, content->size);
  result = Result::Failed;
  status = Status::Completed;
  CheckRetry();
}

void DownloadRequest::CheckRetry() {
  // With retryTimes at 2, two more attempts may follow the first: 2 becomes 1, then 0, and the
  // next failure stays final.
  if (!(retryTimes > 0)) return;
  float sizeMiB = static_cast<float>(downloadSize) / 1024.0f / 1024.0f;
  // Logged before Reset, which clears the error and the size shown here.
  platform::Log::Info(platform::Format(
      "download retry, retry times:{0}, error:{1}, size:{2}, progress:{3}, {4}", PlainNumber(retryTimes),
      error, PlainNumber(sizeMiB), PlainNumber(progress), tmpPath()));
  Reset();
  // Counted before the new attempt starts, so that an attempt that fails inside Start (a
  // transfer that ends at once) can never retry without end.
  retryTimes -= 1;
  Start();
}

std::string DownloadRequest::SaveFile() {
  if (SamePath(tmpPath(), savePath())) return "";
  std::string err;
  std::string folder = std::filesystem::path(savePath()).parent_path().string();
  if (!folder.empty()) err = platform::Files::CreateDirectories(folder);
  // rename replaces the old file in one step; a folder at the save path makes it fail.
  if (err.empty() && ::rename(tmpPath().c_str(), savePath().c_str()) != 0) {
    // rename cannot cross file systems, as when the temporary folder is on another volume; only
    // then is the file copied.
    if (errno == EXDEV)
      err = CopyAcross(tmpPath(), savePath());
    else
      err = detail::SystemError("Cannot move " + tmpPath() + " to", savePath());
  }
  if (!err.empty()) platform::Log::Warning("download: " + err);
  return err;
}

void DownloadRequest::OnPause(bool paused) {
  if (handler) handler->OnPause(paused);
}

void DownloadRequest::OnCancel() {
  if (handler) handler->OnCancel();
}

void DownloadRequest::ReleaseBatchHold() {
  if (batchHolds_ > 0) --batchHolds_;
  // With two holds and pooling requested, the first release leaves one hold and returns; the
  // second reaches zero and pools the request. The flag is cleared before the Pool call, so one
  // request for pooling is acted on once.
  if (batchHolds_ > 0 || !poolOnRelease_) return;
  poolOnRelease_ = false;
  if (Downloader* d = downloader.get())
    d->Pool(std::static_pointer_cast<DownloadRequest>(shared_from_this()));
}

}  // namespace REVudid
