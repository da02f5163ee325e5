/*
 * Drives one request through a HEAD, a GET into the temporary file and the request's own
 * verification, one poll at a time. OnStart and a resume both enter Start, which sends the HEAD
 * or, in simulation mode, goes straight to the GET. Dropping the owning pointers ends the engine
 * requests, while the temporary file's lock is tracked apart from them in heldFile_, so that a
 * retry can keep it. VerifyContent may start a retry before it returns, so _step is set to Ended
 * before that call and the request's status is read again after it.
 */
#include "framework/DownloadHandlerUWR.h"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <filesystem>

#include "framework/DownloadErrors.h"
#include "framework/DownloadFileLocks.h"
#include "framework/Downloader.h"
#include "platform/Engine.h"
#include "platform/Files.h"
#include "platform/Log.h"

namespace REVudid {
namespace {

using platform::WebRequest;
using Status = DownloadRequestBase::Status;
using Result = DownloadRequestBase::Result;

// An unsigned decimal number and nothing else.
std::optional<uint64_t> ParseLength(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  // The end check refuses trailing text: "12ab" stops at the "a" and gives nothing. A number too
  // large for 64 bits gives nothing either, since from_chars reports it as an error.
  if (ec != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return value;
}

}  // namespace

DownloadHandlerUWR::DownloadHandlerUWR(DownloadRequest& request) : _request(request) {
  if (Downloader* d = request.downloader.get()) _timeout = d->Timeout;
}

DownloadHandlerUWR::~DownloadHandlerUWR() {
  // The GET must have closed the file before the lock goes, because the next holder may open it at
  // once. Pause and cancel keep the same order.
  ReleaseRequests();
  LetGoOfFile();
}

std::string DownloadHandlerUWR::SimulatedPath(const std::string& url, std::string_view platformName) {
  std::string_view prefix;
  if (platformName == "OSX" || platformName == "iOS")
    prefix = "file://";
  else if (platformName == "Windows")
    prefix = "file:///";
  if (prefix.empty()) return url;
  std::string path = url;
  for (size_t at = path.find(prefix); at != std::string::npos; at = path.find(prefix, at))
    path.erase(at, prefix.size());
  return path;
}

double DownloadHandlerUWR::Now() const {
  platform::Engine* engine = platform::Engine::Current();
  return engine ? engine->time().realtimeSinceStartup : 0;
}

void DownloadHandlerUWR::OnStart() {
  _step = Step::GetHeader;
  Start();
}

void DownloadHandlerUWR::OnPause(bool paused) {
  if (!paused) {
    // A resume does not continue the old GET: outside simulation mode it asks for the length
    // again, and the bytes kept in the temporary file become the new offset.
    Start();
    return;
  }
  ReleaseRequests();
  LetGoOfFile();
}

void DownloadHandlerUWR::OnCancel() {
  ReleaseRequests();
  LetGoOfFile();
}

bool DownloadHandlerUWR::Update() {
  if (_request.status == Status::Paused) return true;
  if (_request.status != Status::Progressing) return false;
  switch (_step) {
    case Step::GetHeader:
      return PollHeader();
    case Step::GetContent:
      return PollContent();
    case Step::Ended:
      return false;
  }
  return false;
}

void DownloadHandlerUWR::Start() {
  ReleaseRequests();
  Downloader* downloader = _request.downloader.get();
  if (downloader && downloader->SimulationMode) {
    _request.downloadedBytes = 0;
    platform::Engine* engine = platform::Engine::Current();
    std::string path = SimulatedPath(_request.url(), engine ? engine->app().platform() : std::string());
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      _request.downloadSize = static_cast<uint64_t>(st.st_size);
      // No HEAD runs in simulation mode, so the size that VerifyContent compares with is taken
      // from the local file here.
      _request.content->size = _request.downloadSize;
    }
    StartGet(true);
  } else {
    _header = WebRequest::Head(_request.url());
    _header->SendWebRequest();
    _step = Step::GetHeader;
    // The HEAD has the stall time-out too: an answer that never comes must not hold the request.
    _lastDownloadRealtime = Now();
  }
  _request.status = Status::Progressing;
}

bool DownloadHandlerUWR::PollHeader() {
  if (!_header) return false;
  if (!_header->isDone()) {
    // The HEAD never moves this clock, so the limit covers the whole exchange: with a time-out of
    // 30, a poll after 30 s still waits and one after 31 s ends it.
    if (Now() - _lastDownloadRealtime <= _timeout) return true;
    ReleaseRequests();
    LetGoOfFile();
    _step = Step::Ended;
    // SetResult bypasses VerifyContent and with it CheckRetry, so this failure is final even when
    // retryTimes is above 0.
    _request.SetResult(Result::Failed, WebRequestTimeoutError);
    return false;
  }
  if (!_header->error().empty()) {
    // Final: not retried.
    std::string error = _header->error();
    ReleaseRequests();
    LetGoOfFile();
    _step = Step::Ended;
    _request.SetResult(Result::Failed, error);
    return false;
  }
  std::optional<uint64_t> length = ParseLength(_header->GetResponseHeader("Content-Length"));
  _header.reset();
  uint64_t present = _request.content->GetDownloadedBytes();
  if (length) {
    _request.downloadSize = *length;
    _request.content->size = *length;
  }
  // With 1000 bytes announced and 400 present, the GET resumes at 400; only 1000 present skips it.
  // An announced 0 is fetched as well, since a size of 0 counts as unknown.
  if (!length || *length != present || *length == 0) {
    // Without a length the whole body is fetched and its clean end tells the size.
    StartGet(false);
    return true;
  }
  // The temporary file holds the whole file already: put it in place.
  _step = Step::Ended;
  _request.downloadedBytes = present;
  // VerifyContent takes a non-empty error for a failed transfer, so an old text must not reach it.
  _request.error.clear();
  _request.VerifyContent();
  if (_request.result == Result::Success) _request.error = DownloadErrors::NothingToDownload;
  if (_request.status != Status::Progressing) LetGoOfFile();
  return false;
}

void DownloadHandlerUWR::StartGet(bool fromStart) {
  // Kept so that PollContent can repeat this call with the same argument while the lock is taken.
  getFromStart_ = fromStart;
  _step = Step::GetContent;
  if (heldFile_.empty()) {
    if (!DownloadFileLocks::TryAcquire(_request.tmpPath())) {
      waitingForFile_ = true;  // another transfer writes the file: ask again at the next poll
      return;
    }
    heldFile_ = _request.tmpPath();
  }
  waitingForFile_ = false;

  // Measured only once the lock is held: the transfer that held it before may have changed the
  // file's length.
  uint64_t offset = fromStart ? 0 : _request.content->GetDownloadedBytes();
  _request.downloadedBytes = offset;
  std::string folder = std::filesystem::path(_request.tmpPath()).parent_path().string();
  if (!folder.empty()) platform::Files::CreateDirectories(folder);
  _content = std::make_unique<WebRequest>(_request.url(), WebRequest::Method::Get);
  // The range and the file mode must agree: an offset of 400 asks for "bytes=400-" and appends,
  // while offset 0 sends no range and creates the file.
  if (offset != 0) {
    _content->SetRequestHeader("Range", "bytes=" + std::to_string(offset) + "-");
    _content->SetDownloadHandler(
        std::make_shared<platform::DownloadHandlerFile>(_request.tmpPath(), platform::FileMode::Append));
  } else {
    _content->SetDownloadHandler(
        std::make_shared<platform::DownloadHandlerFile>(_request.tmpPath(), platform::FileMode::Create));
  }
  _content->SetCertificateHandler(std::make_shared<DownloadCertificateHandler>());
  _content->SendWebRequest();
  _lastRequestDownloadedBytes = 0;
  _lastDownloadRealtime = Now();
  _request.BeganSample();
}

bool DownloadHandlerUWR::PollContent() {
  // The stall clock is not checked while waiting for the lock; StartGet sets it when the GET is
  // sent.
  if (waitingForFile_) {
    StartGet(getFromStart_);
    return true;
  }
  if (!_content) return false;
  uint64_t n = _content->downloadedBytes();
  uint64_t previous = _lastRequestDownloadedBytes;
  // The engine counts from 0 for each GET, so only the growth is added: resumed at 400, readings
  // of 150 and 250 give 550 and 650.
  _request.downloadedBytes += n - previous;
  _request.progress = DownloadProgress(_request.downloadedBytes, _request.downloadSize);
  _lastRequestDownloadedBytes = n;
  if (_content->isDone()) {
    std::string error = _content->error();
    long code = _content->responseCode();
    ReleaseRequests();  // closes the file
    // A range the server cannot serve: the retry starts the file afresh.
    if (code == 416) ::unlink(_request.tmpPath().c_str());
    // The length of the closed file replaces the running sum; after a 416 it is measured with the
    // file removed.
    _request.downloadedBytes = _request.content->GetDownloadedBytes();
    if (error.empty() && _request.content->size == 0) {
      // No length was announced: the body read to its clean end is the file.
      _request.content->size = _request.downloadedBytes;
      _request.downloadSize = _request.downloadedBytes;
    }
    End(error);
    return false;
  }
  if (n != previous)
    _lastDownloadRealtime = Now();
  else if (Now() - _lastDownloadRealtime > _timeout)
    End(WebRequestTimeoutError);
  // Also reached after a time-out; the next Update then goes by the status and step that End left.
  return true;
}

void DownloadHandlerUWR::End(std::string_view error) {
  // The file must be closed before VerifyContent measures and moves it.
  ReleaseRequests();
  _step = Step::Ended;
  _request.error = error;
  _request.VerifyContent();
  // A retry starts over from the HEAD and keeps the file's lock.
  if (_request.status != Status::Progressing) LetGoOfFile();
}

void DownloadHandlerUWR::ReleaseRequests() {
  // A running engine request stops when it goes, and its file is closed by then.
  _content.reset();
  _header.reset();
  waitingForFile_ = false;
}

void DownloadHandlerUWR::LetGoOfFile() {
  if (heldFile_.empty()) return;
  DownloadFileLocks::Release(heldFile_);
  heldFile_.clear();
}

}  // namespace REVudid
