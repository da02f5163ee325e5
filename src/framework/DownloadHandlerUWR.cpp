#include "framework/DownloadHandlerUWR.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>

#include "framework/DownloadChecks.h"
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

namespace detail {

// The GET's body on its way into the temporary file. The web request hands it over on the main
// thread after the response's status and headers, so the answer is checked before its first byte
// is written: it must fit the file, and neither its announced length nor the bytes that come may
// take the file past the content's limit. A refusal stops the transfer at once.
class TransferFile final : public platform::DownloadHandlerScript {
 public:
  // offset 0: the file is created or emptied; else the body goes on after its first `offset`
  // bytes (the range asked for). A local file (simulation mode) answers without an HTTP status.
  TransferFile(const WebRequest& request, std::string path, uint64_t offset, DownloadLimit limit, bool local)
      : request_(request), path_(std::move(path)), start_(offset), limit_(limit), local_(local) {
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (offset == 0 ? O_TRUNC : O_APPEND);
    fd_ = ::open(path_.c_str(), flags, 0666);
    if (fd_ < 0) error_ = detail::SystemError("Cannot open", path_);
  }
  ~TransferFile() override { Close(); }
  TransferFile(const TransferFile&) = delete;
  TransferFile& operator=(const TransferFile&) = delete;

  // Why the body was refused or could not be written; empty when it was not.
  const std::string& error() const { return error_; }
  // Whether the refusal leaves a file that no retry may resume.
  bool deletesFile() const { return deletes_; }
  // Of the file now.
  uint64_t length() const { return start_ + written_; }
  void Close() {
    if (fd_ >= 0 && ::close(fd_) != 0 && error_.empty()) error_ = detail::SystemError("Cannot write", path_);
    fd_ = -1;
  }

 protected:
  void ReceiveContentLength(uint64_t) override { Begin(); }
  bool ReceiveData(const uint8_t* data, size_t size) override {
    if (!Begin()) return false;
    if (std::string err = limit_.Check(length() + size, DownloadErrors::DownloadSizeMismatch); !err.empty())
      return Refuse(std::move(err), true);
    for (size_t done = 0; done < size;) {
      ssize_t w = ::write(fd_, data + done, size - done);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return Refuse(detail::SystemError("Cannot write", path_), false);
      done += static_cast<size_t>(w);
    }
    written_ += size;
    return true;
  }
  void CompleteContent() override {
    Begin();  // an empty body is an answer too
    Close();
  }

 private:
  // Once, before the first byte: the range rule and the announced length.
  bool Begin() {
    if (begun_) return error_.empty();
    begun_ = true;
    if (!error_.empty()) return false;
    if (local_ && start_ == 0) return true;
    RangeAnswer answer =
        CheckRangeAnswer(request_.responseCode(), request_.GetResponseHeader("Content-Range"), start_);
    if (!answer.error.empty()) return Refuse(std::move(answer.error), true);
    if (declaredLength() >= 0) {
      uint64_t total = static_cast<uint64_t>(declaredLength()) + (answer.restart ? 0 : start_);
      if (std::string err = limit_.Check(total, DownloadErrors::DownloadSizeMismatch); !err.empty())
        return Refuse(std::move(err), false);
    }
    if (answer.restart) {
      // The whole file for a ranged request: it starts again from byte 0 (appends go to the end).
      if (::ftruncate(fd_, 0) != 0) return Refuse(detail::SystemError("Cannot empty", path_), false);
      start_ = 0;
    }
    return true;
  }
  bool Refuse(std::string text, bool deletes) {
    error_ = std::move(text);
    deletes_ = deletes;
    return false;
  }

  const WebRequest& request_;  // owns this handler, and calls it only while it lives
  std::string path_;
  int fd_ = -1;
  uint64_t start_;  // bytes of the file before the body
  uint64_t written_ = 0;
  DownloadLimit limit_;
  bool local_;
  bool begun_ = false;
  std::string error_;
  bool deletes_ = false;
};

}  // namespace detail

DownloadHandlerUWR::DownloadHandlerUWR(DownloadRequest& request)
    : _request(request), maxUnknownSize_(Downloader::kDefaultMaxUnknownSize) {
  if (Downloader* d = request.downloader.get()) {
    _timeout = d->Timeout;
    maxUnknownSize_ = d->MaxUnknownSize;
  }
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
    if (Now() - _lastDownloadRealtime <= _timeout) return true;
    ReleaseRequests();
    LetGoOfFile();
    _step = Step::Ended;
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
    // A length past the caller's size (or the bound for an unknown one) fails before any GET.
    DownloadLimit limit{.size = _request.content->size, .unknownSizeBound = maxUnknownSize_};
    if (std::string err = limit.Check(*length, DownloadErrors::DownloadSizeMismatch); !err.empty()) {
      End(err);
      return false;
    }
    _request.downloadSize = *length;
    _request.content->size = *length;
  }
  if (!length || *length != present || *length == 0) {
    // Without a length the whole body is fetched and its clean end tells the size.
    StartGet(false);
    return true;
  }
  // The temporary file holds the whole file already: put it in place.
  _step = Step::Ended;
  _request.downloadedBytes = present;
  _request.error = CheckCompleteFile();
  _request.VerifyContent();
  if (_request.result == Result::Success) _request.error = DownloadErrors::NothingToDownload;
  if (_request.status != Status::Progressing) LetGoOfFile();
  return false;
}

void DownloadHandlerUWR::StartGet(bool fromStart) {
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

  uint64_t offset = fromStart ? 0 : _request.content->GetDownloadedBytes();
  _request.downloadedBytes = offset;
  std::string folder = std::filesystem::path(_request.tmpPath()).parent_path().string();
  if (!folder.empty()) platform::Files::CreateDirectories(folder);
  _content = std::make_unique<WebRequest>(_request.url(), WebRequest::Method::Get);
  if (offset != 0) _content->SetRequestHeader("Range", "bytes=" + std::to_string(offset) + "-");
  Downloader* downloader = _request.downloader.get();
  file_ = std::make_shared<detail::TransferFile>(
      *_content, _request.tmpPath(), offset,
      DownloadLimit{.size = _request.content->size, .unknownSizeBound = maxUnknownSize_},
      downloader && downloader->SimulationMode);
  if (!file_->error().empty()) {
    // Not sent: the next poll ends the attempt, as a request that failed at once would.
    _content.reset();
    return;
  }
  _content->SetDownloadHandler(file_);
  _content->SetCertificateHandler(std::make_shared<DownloadCertificateHandler>());
  _content->SendWebRequest();
  _lastRequestDownloadedBytes = 0;
  _lastDownloadRealtime = Now();
  _request.BeganSample();
}

bool DownloadHandlerUWR::PollContent() {
  if (waitingForFile_) {
    StartGet(getFromStart_);
    return true;
  }
  if (!_content) {
    // The temporary file could not be opened for the GET.
    if (file_) End(std::string(file_->error()));
    return false;
  }
  // Bytes received (the stall watch) and bytes in the file (the progress), which a refused or
  // restarted body keeps apart.
  uint64_t n = _content->downloadedBytes();
  uint64_t previous = _lastRequestDownloadedBytes;
  _request.downloadedBytes = file_->length();
  _request.progress = DownloadProgress(_request.downloadedBytes, _request.downloadSize);
  _lastRequestDownloadedBytes = n;
  if (_content->isDone()) {
    // The handler's own refusal says more than the transfer's "stopped by the handler".
    std::string error = file_->error().empty() ? _content->error() : file_->error();
    long code = _content->responseCode();
    bool deletes = file_->deletesFile();
    ReleaseRequests();  // closes the file
    // A range the server cannot serve, or a body that does not fit the file: the retry starts the
    // file afresh.
    if (code == 416 || deletes) ::unlink(_request.tmpPath().c_str());
    _request.downloadedBytes = _request.content->GetDownloadedBytes();
    if (error.empty() && _request.content->size == 0) {
      // No length was announced: the body read to its clean end (within the bound) is the file.
      _request.content->size = _request.downloadedBytes;
      _request.downloadSize = _request.downloadedBytes;
    }
    if (error.empty()) error = CheckCompleteFile();
    End(error);
    return false;
  }
  if (n != previous)
    _lastDownloadRealtime = Now();
  else if (Now() - _lastDownloadRealtime > _timeout)
    End(WebRequestTimeoutError);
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

std::string DownloadHandlerUWR::CheckCompleteFile() {
  const DownloadContent& content = *_request.content;
  uint64_t length = 0;
  struct stat st {};
  if (::stat(content.tmpPath.c_str(), &st) == 0 && S_ISREG(st.st_mode))
    length = static_cast<uint64_t>(st.st_size);
  // Another length fails the size check anyway.
  if (content.hash.empty() || length != content.size) return "";
  std::string err = CheckFileHash(content.tmpPath, content.hash);
  if (!err.empty() && ::unlink(content.tmpPath.c_str()) != 0 && errno != ENOENT)
    platform::Log::Warning(detail::SystemError("Cannot delete", content.tmpPath));
  return err;
}

void DownloadHandlerUWR::ReleaseRequests() {
  // A running engine request stops when it goes; its body handler closes the file.
  _content.reset();
  if (file_) file_->Close();
  file_.reset();
  _header.reset();
  waitingForFile_ = false;
}

void DownloadHandlerUWR::LetGoOfFile() {
  if (heldFile_.empty()) return;
  DownloadFileLocks::Release(heldFile_);
  heldFile_.clear();
}

}  // namespace REVudid
