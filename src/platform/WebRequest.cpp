#include "platform/WebRequest.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "platform/Ascii.h"
#include "platform/CurlSetup.h"
#include "platform/Engine.h"
#include "platform/ErrnoText.h"
#include "platform/Log.h"
#include "platform/NetworkThread.h"
#include "platform/TextEscape.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// A script handler's undelivered data beyond this pauses the transfer until the main thread took it.
constexpr size_t kMaxPendingScriptBytes = size_t{1} << 20;
// What a buffer handler sets aside for a body from its declared length, at most.
constexpr int64_t kMostReservedBody = int64_t{1} << 20;

// Who ended the transfer early; Finish turns each value into its own result and error text.
enum class StopReason : int { None, Aborted, HandlerStopped };

// libcurl takes C strings: a NUL would silently cut the text there; CR and LF would end a header.
bool HasLineBreakOrNul(std::string_view s) {
  // The explicit length 3 keeps the NUL in the set; built from the bare literal, the view would
  // end before it.
  return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace

namespace detail {

// What the request, its job on the network thread and the queued pump share. Fields above the
// mutex are fixed before the job starts; the rest are guarded by `mu` or atomic.
struct WebRequestState {
  std::string url;
  WebRequest::Method method = WebRequest::Method::Get;
  HttpHeaders requestHeaders;
  std::optional<UploadHandler> upload;
  int timeout = 0;
  int totalTimeout = 0;
  int lowSpeedLimit = 0;
  int lowSpeedTime = 0;
  int redirectLimit = kMaxRedirects;
  bool http10 = false;
  std::string caFile;
  std::shared_ptr<CertificateHandler> certificateHandler;
  enum class Sink { None, Buffer, File, Script } sink = Sink::None;
  uint64_t bufferLimit = 0;  // buffer sink
  int fd = -1;               // file sink; owned by the job, which closes it
  std::shared_ptr<NetworkThread> net;

  std::atomic<int> stopReason{static_cast<int>(StopReason::None)};
  std::atomic<uint64_t> downloaded{0};
  std::atomic<uint64_t> uploaded{0};
  // -1 means that no length is known, which is different from a declared length of 0.
  std::atomic<int64_t> contentLength{-1};

  std::mutex mu;
  std::condition_variable finishedCv;
  // Set with every change below: the main thread takes `mu` only when something new is there,
  // not at every frame (which would make the job wait for the lock).
  std::atomic<bool> news{false};
  std::string pending;  // script data not yet delivered
  bool paused = false;  // the job paused the transfer for a full `pending`
  bool headersReady = false;
  long code = 0;
  HttpHeaders headers;
  // Set in the same locked block as the result, the error and the body, so whoever sees it true
  // under the lock can read them all.
  bool finished = false;
  WebRequest::Result result = WebRequest::Result::InProgress;
  std::string error;
  std::string body;  // buffer sink

  WebRequest* owner = nullptr;  // main thread only; cleared when the request goes

  // A request that failed before its start may have no network thread, and then there is nothing
  // to wake.
  void Wake() {
    if (net) net->Wake();
  }
  void Stop(StopReason reason) {
    int none = static_cast<int>(StopReason::None);
    // The first reason wins: if a handler stopped the transfer and the request is then destroyed,
    // the reason stays HandlerStopped.
    stopReason.compare_exchange_strong(none, static_cast<int>(reason));
    Wake();
  }
  StopReason stop() const { return static_cast<StopReason>(stopReason.load()); }
};

namespace {

// One transfer, driven by the network thread; every method runs there.
class Transfer final : public NetworkJob {
 public:
  explicit Transfer(std::shared_ptr<WebRequestState> s) : s_(std::move(s)) {}
  // libcurl keeps the pointer to the header list without copying it, so the list belongs to the
  // job and lives as long as it does.
  ~Transfer() override { curl_slist_free_all(headerList_); }

  CURL* Open() override;
  const std::string& caFile() const override { return s_->caFile; }
  bool Poll(Clock::time_point now, Clock::time_point& askAgain) override;
  void Finish(std::optional<CURLcode> done) override;
  void HandOver() override;

 private:
  void Publish();
  bool WriteFile(const char* data, size_t n);
  bool FitsBuffer(uint64_t total);

  static size_t OnHeader(char* data, size_t size, size_t n, void* self);
  static size_t OnWrite(char* data, size_t size, size_t n, void* self);
  static int OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow);
  static int OnPrereq(void* self, char*, char*, int, int);

  std::shared_ptr<WebRequestState> s_;
  CURL* easy_ = nullptr;  // made by Open; cleaned up by the network thread after Finish
  curl_slist* headerList_ = nullptr;
  // libcurl writes its message here while the transfer runs, so the buffer has to be a member and
  // not a local of Open.
  char errorBuffer_[CURL_ERROR_SIZE] = {};

  HttpHeaders headers_;  // of the response being received
  std::string statusLine_;
  bool bodyStarted_ = false;
  std::string body_;
  bool paused_ = false;
  bool timedOut_ = false;
  std::string writeError_;
  std::string certificateError_;
  WebRequest::Result result_ = WebRequest::Result::Success;  // from Finish to HandOver
  std::string error_;
  Clock::time_point lastActivity_;
  Clock::time_point startedAt_;
  curl_off_t lastUploaded_ = 0;
};

CURL* Transfer::Open() {
  WebRequestState& s = *s_;
  if (s.stop() != StopReason::None) return nullptr;  // aborted before it started: nothing is sent
  easy_ = curl_easy_init();
  if (!easy_) return nullptr;
  SetUpCurlEasy(easy_, s.url, {.redirectLimit = s.redirectLimit, .caFile = s.caFile});
  curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, errorBuffer_);
  if (s.http10) curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
  // libcurl's own rule: it leaves a paused transfer (a script handler behind) alone.
  if (s.lowSpeedLimit > 0 && s.lowSpeedTime > 0) {
    curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(s.lowSpeedLimit));
    curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_TIME, static_cast<long>(s.lowSpeedTime));
  }
  if (s.certificateHandler) {
    curl_easy_setopt(easy_, CURLOPT_PREREQFUNCTION, &Transfer::OnPrereq);
    curl_easy_setopt(easy_, CURLOPT_PREREQDATA, this);
  }

  bool hasContentType = false;
  for (auto& [name, value] : s.requestHeaders) {
    if (EqualsIgnoreAsciiCase(name, "Content-Type")) hasContentType = true;
    // "Name;" is libcurl's form for a header with an empty value.
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    headerList_ = curl_slist_append(headerList_, line.c_str());
  }
  switch (s.method) {
    case WebRequest::Method::Get:
      break;
    case WebRequest::Method::Head:
      curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L);
      break;
    case WebRequest::Method::Post: {
      const std::string& data = s.upload ? s.upload->data : std::string();
      curl_easy_setopt(easy_, CURLOPT_POST, 1L);
      curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(data.size()));
      curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, s.upload ? s.upload->data.data() : "");
      if (!hasContentType) {
        // Without this libcurl would claim a form; without a body nothing is claimed.
        std::string type = !s.upload ? std::string("Content-Type:")
                           : s.upload->contentType.empty()
                               ? std::string("Content-Type: application/octet-stream")
                               : "Content-Type: " + s.upload->contentType;
        headerList_ = curl_slist_append(headerList_, type.c_str());
      }
      // No "Expect: 100-continue" round trip.
      headerList_ = curl_slist_append(headerList_, "Expect:");
      break;
    }
  }
  curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headerList_);

  curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
  curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Transfer::OnWrite);
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, &Transfer::OnProgress);
  curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, this);
  lastActivity_ = startedAt_ = Clock::now();
  return easy_;
}

bool Transfer::Poll(Clock::time_point now, Clock::time_point& askAgain) {
  WebRequestState& s = *s_;
  if (s.stop() != StopReason::None) return false;
  if (paused_) {
    // Our own pause is no inactivity of the server.
    lastActivity_ = now;
    bool drained;
    {
      std::lock_guard<std::mutex> lock(s.mu);
      drained = s.pending.size() < kMaxPendingScriptBytes;
      if (drained) s.paused = false;
    }
    if (drained) {
      paused_ = false;
      curl_easy_pause(easy_, CURLPAUSE_CONT);  // may call OnWrite, which locks `mu`
    }
  }
  // Inactivity counts from the last byte, the total from the start; 0 turns either off.
  for (auto [from, seconds] : {std::pair{lastActivity_, s.timeout}, std::pair{startedAt_, s.totalTimeout}}) {
    if (seconds <= 0) continue;
    auto deadline = from + std::chrono::seconds(seconds);
    if (now >= deadline) {
      timedOut_ = true;
      return false;
    }
    askAgain = std::min(askAgain, deadline);
  }
  return true;
}

void Transfer::Finish(std::optional<CURLcode> done) {
  WebRequestState& s = *s_;
  long code = 0;
  if (easy_) {
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
    Publish();
  }

  WebRequest::Result result = WebRequest::Result::Success;
  std::string error;
  StopReason stop = s.stop();
  if (stop == StopReason::Aborted) {
    result = WebRequest::Result::ConnectionError;
    error = WebRequest::kAbortedError;
  } else if (stop == StopReason::HandlerStopped) {
    result = WebRequest::Result::DataProcessingError;
    error = "The download handler stopped the transfer";
  } else if (timedOut_) {
    result = WebRequest::Result::ConnectionError;
    error = WebRequest::kTimeoutError;
  } else if (!writeError_.empty()) {
    result = WebRequest::Result::DataProcessingError;
    error = writeError_;
  } else if (!certificateError_.empty()) {
    result = WebRequest::Result::ConnectionError;
    error = certificateError_;
  } else if (!easy_) {
    result = WebRequest::Result::ConnectionError;
    error = "The transfer could not start";
  } else if (!done || *done != CURLE_OK) {
    result = WebRequest::Result::ConnectionError;
    error = errorBuffer_[0] ? errorBuffer_ : curl_easy_strerror(done.value_or(CURLE_FAILED_INIT));
  } else if (code >= 400) {
    result = WebRequest::Result::ProtocolError;
    error = statusLine_.empty() ? "HTTP " + std::to_string(code) : statusLine_;
  }

  if (s.fd >= 0 && ::close(s.fd) != 0 && result == WebRequest::Result::Success) {
    result = WebRequest::Result::DataProcessingError;
    error = "Cannot write the downloaded file: " + ErrnoText();
  }
  s.fd = -1;
  result_ = result;
  error_ = std::move(error);
}

void Transfer::HandOver() {
  WebRequestState& s = *s_;
  {
    std::lock_guard<std::mutex> lock(s.mu);
    s.result = result_;
    s.error = std::move(error_);
    s.body = std::move(body_);
    s.finished = true;
    s.news.store(true, std::memory_order_release);
  }
  s.finishedCv.notify_all();
}

// The headers and status of the response whose body is arriving (or of the last one).
void Transfer::Publish() {
  long code = 0;
  curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
  curl_off_t length = -1;
  curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  if (s_->method != WebRequest::Method::Head) s_->contentLength = length;
  std::lock_guard<std::mutex> lock(s_->mu);
  s_->code = code;
  s_->headers = headers_;
  s_->headersReady = true;
  s_->news.store(true, std::memory_order_release);
}

size_t Transfer::OnHeader(char* data, size_t size, size_t n, void* self) {
  auto* t = static_cast<Transfer*>(self);
  size_t len = size * n;
  t->lastActivity_ = Clock::now();
  std::string_view line(data, len);
  if (line.substr(0, 5) == "HTTP/") {
    // A new response (a redirect's target, or the answer after "100 Continue").
    t->headers_.clear();
    t->statusLine_ = TrimAscii(line, kHeaderSpace);
  } else if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
    if (!t->headers_.empty()) {
      std::string& value = t->headers_.back().second;  // a folded line continues the value
      value += ' ';
      value += TrimAscii(line, kHeaderSpace);
    }
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    t->headers_.emplace_back(TrimAscii(line.substr(0, colon), kHeaderSpace),
                             TrimAscii(line.substr(colon + 1), kHeaderSpace));
  }
  return len;
}

bool Transfer::WriteFile(const char* data, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(s_->fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      writeError_ = "Cannot write the downloaded file: " + ErrnoText();
      return false;
    }
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// A buffer holds at most its limit: a server that never ends its body cannot fill the memory.
bool Transfer::FitsBuffer(uint64_t total) {
  // A body of exactly the limit is accepted. The message set below is what Finish reports, in
  // place of libcurl's general write error.
  if (total <= s_->bufferLimit) return true;
  writeError_ = "The response body is larger than the download buffer's limit of " +
                std::to_string(s_->bufferLimit) + " bytes";
  return false;
}

size_t Transfer::OnWrite(char* data, size_t size, size_t n, void* self) {
  auto* t = static_cast<Transfer*>(self);
  WebRequestState& s = *t->s_;
  size_t len = size * n;
  t->lastActivity_ = Clock::now();
  if (!t->bodyStarted_) {
    t->bodyStarted_ = true;
    t->Publish();
    int64_t declared = s.contentLength;
    if (s.sink == WebRequestState::Sink::Buffer && declared > 0) {
      if (!t->FitsBuffer(static_cast<uint64_t>(declared))) return 0;  // libcurl ends with a write error
      // Room for a small body at once; a large one grows as it comes, so that a declared length
      // alone never makes us allocate much.
      t->body_.reserve(static_cast<size_t>(std::min<int64_t>(declared, kMostReservedBody)));
    }
  }
  long code = 0;
  curl_easy_getinfo(t->easy_, CURLINFO_RESPONSE_CODE, &code);
  bool errorBody = code >= 400;
  switch (s.sink) {
    case WebRequestState::Sink::None:
      break;
    case WebRequestState::Sink::Buffer:
      if (!t->FitsBuffer(uint64_t{t->body_.size()} + len)) return 0;
      t->body_.append(data, len);
      break;
    case WebRequestState::Sink::File:
      if (!errorBody && !t->WriteFile(data, len)) return 0;
      break;
    case WebRequestState::Sink::Script:
      if (errorBody) break;
      {
        std::lock_guard<std::mutex> lock(s.mu);
        s.news.store(true, std::memory_order_release);
        if (s.pending.size() >= kMaxPendingScriptBytes) {
          s.paused = true;
          t->paused_ = true;
          return CURL_WRITEFUNC_PAUSE;  // libcurl hands the same bytes again after the pause
        }
        s.pending.append(data, len);
      }
      break;
  }
  s.downloaded += len;
  return len;
}

int Transfer::OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow) {
  auto* t = static_cast<Transfer*>(self);
  // libcurl also calls this when nothing moves, so only a changed upload count is activity.
  // Downloads are noticed in OnHeader and OnWrite.
  if (ulnow != t->lastUploaded_) {
    t->lastUploaded_ = ulnow;
    t->lastActivity_ = Clock::now();
    t->s_->uploaded = static_cast<uint64_t>(ulnow);
  }
  return 0;
}

// Asks the request's handler about the server's certificate before each request goes out, on a
// new connection (whose chain and host name libcurl has validated by then) or a reused one.
int Transfer::OnPrereq(void* self, char*, char*, int, int) {
  auto* t = static_cast<Transfer*>(self);
  char* scheme = nullptr;
  curl_easy_getinfo(t->easy_, CURLINFO_SCHEME, &scheme);
  if (!scheme || !EqualsIgnoreAsciiCase(scheme, "https")) return CURL_PREREQFUNC_OK;  // no certificate
  curl_tlssessioninfo* info = nullptr;
  X509* cert = nullptr;
  if (curl_easy_getinfo(t->easy_, CURLINFO_TLS_SSL_PTR, &info) == CURLE_OK && info &&
      info->backend == CURLSSLBACKEND_OPENSSL && info->internals)
    cert = SSL_get0_peer_certificate(static_cast<SSL*>(info->internals));
  unsigned char* der = nullptr;
  int len = cert ? i2d_X509(cert, &der) : -1;
  bool accepted = false;
  if (len > 0) {
    try {
      accepted = t->s_->certificateHandler->ValidateCertificate({der, static_cast<size_t>(len)});
    } catch (...) {
      Log::Error("WebRequest: the certificate handler failed");
    }
  }
  OPENSSL_free(der);
  if (accepted) return CURL_PREREQFUNC_OK;
  t->certificateError_ = "The certificate handler rejected the server's certificate";
  return CURL_PREREQFUNC_ABORT;
}

}  // namespace
}  // namespace detail

namespace {

bool IsHttpUrlText(std::string_view url) {
  // The text itself first: libcurl is lenient ("http:/h", "http:///h" name the host h).
  auto startsWith = [&](std::string_view prefix) {
    return url.size() >= prefix.size() && EqualsIgnoreAsciiCase(url.substr(0, prefix.size()), prefix);
  };
  const size_t authority = startsWith("http://") ? 7 : startsWith("https://") ? 8 : 0;
  if (authority == 0 || authority == url.size()) return false;
  if (std::string_view("/\\?#").find(url[authority]) != std::string_view::npos) return false;
  if (std::any_of(url.begin(), url.end(),
                  [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; }))
    return false;
  // Then as libcurl reads it: a host, and a port in range.
  CURLU* parsed = curl_url();
  if (!parsed) return false;
  bool ok = curl_url_set(parsed, CURLUPART_URL, std::string(url).c_str(), 0) == CURLUE_OK;
  char* host = nullptr;
  char* port = nullptr;
  if (ok) ok = curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK && host && *host;
  if (ok && curl_url_get(parsed, CURLUPART_PORT, &port, 0) == CURLUE_OK && port)
    ok = std::string_view(port) != "0";
  curl_free(host);
  curl_free(port);
  curl_url_cleanup(parsed);
  return ok;
}

}  // namespace

bool IsAbsoluteHttpUrl(std::string_view url, std::string* why) {
  if (IsHttpUrlText(url)) return true;
  if (why) {
    // The text came from outside: shown with its control characters escaped.
    *why = "\"" + EscapeControls(url) + "\" is not an absolute http or https address";
  }
  return false;
}

// ---------------------------------------------------------------- handlers

float DownloadHandlerScript::GetProgress() const {
  // An unknown or zero length gives 0, which also avoids dividing by zero.
  if (declaredLength_ <= 0) return 0.0f;
  return std::min(1.0f,
                  static_cast<float>(static_cast<double>(received_) / static_cast<double>(declaredLength_)));
}

// ---------------------------------------------------------------- request

WebRequest::WebRequest() = default;

WebRequest::WebRequest(std::string url, Method method) : url_(std::move(url)), method_(method) {}

// The wait comes first, so the job has ended before the members go. Clearing `owner` then makes a
// Pump still in the queue return at once.
WebRequest::~WebRequest() {
  StopTransfer();
  if (state_) state_->owner = nullptr;
}

std::unique_ptr<WebRequest> WebRequest::Get(std::string url) {
  auto req = std::make_unique<WebRequest>(std::move(url), Method::Get);
  req->SetDownloadHandler(std::make_shared<DownloadHandlerBuffer>());
  return req;
}

std::unique_ptr<WebRequest> WebRequest::Head(std::string url) {
  return std::make_unique<WebRequest>(std::move(url), Method::Head);
}

std::unique_ptr<WebRequest> WebRequest::Post(std::string url, std::string body, std::string contentType) {
  auto req = std::make_unique<WebRequest>(std::move(url), Method::Post);
  req->SetUploadHandler({std::move(body), std::move(contentType)});
  req->SetDownloadHandler(std::make_shared<DownloadHandlerBuffer>());
  return req;
}

void WebRequest::SetExtraCaFile(std::string path) {
  platform::SetExtraCaFile(std::move(path));
}

std::string WebRequest::ExtraCaFile() {
  return platform::ExtraCaFile();
}

void WebRequest::SetRequestHeader(std::string name, std::string value) {
  if (name.empty() || HasLineBreakOrNul(name) || HasLineBreakOrNul(value) ||
      name.find(':') != std::string::npos) {
    Log::Error("WebRequest: refused the request header \"" + name + "\"");
    return;
  }
  for (auto& [n, v] : requestHeaders_)
    if (EqualsIgnoreAsciiCase(n, name)) {
      v = std::move(value);
      return;
    }
  requestHeaders_.emplace_back(std::move(name), std::move(value));
}

void WebRequest::SetUploadHandler(UploadHandler upload) {
  upload_ = std::move(upload);
}

void WebRequest::SetDownloadHandler(std::shared_ptr<DownloadHandler> handler) {
  downloadHandler_ = std::move(handler);
}

void WebRequest::SetCertificateHandler(std::shared_ptr<CertificateHandler> handler) {
  certificateHandler_ = std::move(handler);
}

AsyncOperationPtr WebRequest::SendWebRequest() {
  if (op_) return op_;
  op_ = std::make_shared<AsyncOperation>();
  Engine* engine = Engine::Current();
  auto s = std::make_shared<detail::WebRequestState>();
  state_ = s;
  s->owner = this;
  s->url = url_;
  // libcurl would take the address up to the NUL and send the request to that prefix.
  if (url_.find('\0') != std::string::npos) {
    FailBeforeStart(Result::ConnectionError, "The URL contains a NUL byte", engine);
    return op_;
  }
  s->method = method_;
  s->requestHeaders = requestHeaders_;
  s->upload = upload_;
  s->timeout = std::max(0, timeout);
  s->totalTimeout = std::max(0, totalTimeout);
  s->lowSpeedLimit = std::max(0, lowSpeedLimit);
  s->lowSpeedTime = std::max(0, lowSpeedTime);
  s->redirectLimit = redirectLimit;
  s->http10 = useHttp10;
  s->caFile = ExtraCaFile();
  s->certificateHandler = certificateHandler_;
  using Sink = detail::WebRequestState::Sink;
  if (downloadHandler_) {
    switch (downloadHandler_->kind_) {
      case DownloadHandler::Kind::Buffer:
        s->sink = Sink::Buffer;
        s->bufferLimit = static_cast<DownloadHandlerBuffer*>(downloadHandler_.get())->maxBytes;
        break;
      case DownloadHandler::Kind::Script:
        s->sink = Sink::Script;
        break;
      case DownloadHandler::Kind::File: {
        s->sink = Sink::File;
        auto* file = static_cast<DownloadHandlerFile*>(downloadHandler_.get());
        int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (file->mode() == FileMode::Append ? O_APPEND : O_TRUNC);
        s->fd = ::open(file->path().c_str(), flags, 0644);
        if (s->fd < 0) {
          FailBeforeStart(Result::DataProcessingError,
                          "Cannot open " + file->path() + " for the download: " + ErrnoText(), engine);
          return op_;
        }
        break;
      }
    }
  }
  if (!engine) {
    FailBeforeStart(Result::ConnectionError, "No engine is running to complete the request", nullptr);
    return op_;
  }
  s->net = detail::NetworkThread::Get();
  s->net->Add(std::make_unique<detail::Transfer>(s));
  sent_ = true;
  engine->PostToMainThread([s, engine] { Pump(s, engine); });
  return op_;
}

void WebRequest::FailBeforeStart(Result result, std::string error, Engine* engine) {
  if (state_->fd >= 0) ::close(state_->fd);
  state_->fd = -1;
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    state_->result = result;
    state_->error = std::move(error);
    state_->finished = true;
    state_->news.store(true, std::memory_order_release);
  }
  if (engine)
    engine->PostToMainThread([s = state_, engine] { Pump(s, engine); });
  else
    Deliver();
}

void WebRequest::Abort() {
  // Does nothing before sending or after completion. Otherwise it marks the stop and returns; the
  // result arrives through a later Deliver.
  if (!state_ || done_) return;
  state_->Stop(StopReason::Aborted);
}

// The job may still be writing the file: it must have closed it before the request goes, since a
// caller may resume into the same file at once.
void WebRequest::StopTransfer() {
  // Delivered: the job has finished and closed the file already.
  if (!sent_ || done_) return;
  state_->Stop(StopReason::Aborted);
  std::unique_lock<std::mutex> lock(state_->mu);
  state_->finishedCv.wait(lock, [&] { return state_->finished; });
}

void WebRequest::Pump(std::shared_ptr<detail::WebRequestState> s, Engine* engine) {
  // Runs inside `engine`'s frame, so the engine is alive; the request may not be.
  if (!s->owner) return;
  s->owner->Deliver();  // may destroy the request (a completion callback)
  // `owner` is read again because Deliver may have cleared it by destroying the request. Until
  // done_ is set, each run posts the next.
  if (s->owner && !s->owner->done_) engine->PostToMainThread([s, engine] { Pump(s, engine); });
}

bool WebRequest::DeliverChunk(const std::string& chunk) {
  auto* script = static_cast<DownloadHandlerScript*>(downloadHandler_.get());
  // The length goes to the handler once, ahead of any data. An unknown length (-1) is not
  // reported.
  if (!lengthDelivered_) {
    lengthDelivered_ = true;
    int64_t length = state_->contentLength;
    if (length >= 0) {
      script->declaredLength_ = length;
      try {
        script->ReceiveContentLength(static_cast<uint64_t>(length));
      } catch (...) {
        Log::Error("WebRequest: the download handler failed on the content length");
      }
    }
  }
  if (chunk.empty()) return true;
  // Counted before the call, so progress read inside ReceiveData includes this chunk.
  script->received_ += chunk.size();
  // A handler that throws counts as one that returned false, and the transfer stops.
  bool keep = false;
  try {
    keep = script->ReceiveData(reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size());
  } catch (...) {
    Log::Error("WebRequest: the download handler failed on received data");
  }
  return keep;
}

void WebRequest::Deliver() {
  detail::WebRequestState& s = *state_;
  std::string chunk;
  bool finished = false, wasPaused = false, headersReady = false;
  // Cleared before the read, so that a change made meanwhile is read at the next frame.
  if (s.news.exchange(false, std::memory_order_acquire)) {
    std::lock_guard<std::mutex> lock(s.mu);
    finished = s.finished;
    wasPaused = s.paused;
    headersReady = s.headersReady && !headersTaken_;
    if (headersReady) {
      responseHeaders_ = s.headers;
      responseCode_ = s.code;
    }
    chunk.swap(s.pending);
  }
  headersTaken_ = headersTaken_ || headersReady;

  bool script = s.sink == detail::WebRequestState::Sink::Script;
  if (script && !handlerStopped_ && (!chunk.empty() || finished) && responseCode_ < 400) {
    // An empty body of a finished transfer still gets its length (and, below, the completion).
    if ((!chunk.empty() || s.result == Result::Success) && !DeliverChunk(chunk)) {
      handlerStopped_ = true;
      if (!finished) s.Stop(StopReason::HandlerStopped);
    }
  }
  if (!finished) {
    if (wasPaused) s.Wake();
    op_->SetProgress(std::max(0.0f, downloadProgress()));
    return;
  }

  {
    std::lock_guard<std::mutex> lock(s.mu);
    result_ = s.result;
    error_ = s.error;
    responseHeaders_ = s.headers;
    responseCode_ = s.code;
    if (downloadHandler_ && s.sink == detail::WebRequestState::Sink::Buffer)
      static_cast<DownloadHandlerBuffer*>(downloadHandler_.get())->body_ = std::move(s.body);
  }
  if (handlerStopped_ && result_ != Result::DataProcessingError) {
    result_ = Result::DataProcessingError;
    error_ = "The download handler stopped the transfer";
  }
  if (script && result_ == Result::Success) {
    try {
      static_cast<DownloadHandlerScript*>(downloadHandler_.get())->CompleteContent();
    } catch (...) {
      Log::Error("WebRequest: the download handler failed on completion");
    }
  }
  done_ = true;
  auto op = op_;
  op->Complete();  // last: its callback may destroy this request
}

std::optional<std::string> WebRequest::GetResponseHeader(std::string_view name) const {
  for (auto& [n, v] : responseHeaders_)
    if (EqualsIgnoreAsciiCase(n, name)) return v;
  return std::nullopt;
}

uint64_t WebRequest::downloadedBytes() const {
  return state_ ? state_->downloaded.load() : 0;
}

uint64_t WebRequest::uploadedBytes() const {
  return state_ ? state_->uploaded.load() : 0;
}

float WebRequest::downloadProgress() const {
  // Script progress follows the bytes given to the handler, which can lag behind those received
  // from the network.
  if (downloadHandler_ && downloadHandler_->kind_ == DownloadHandler::Kind::Script)
    return static_cast<const DownloadHandlerScript*>(downloadHandler_.get())->GetProgress();
  // A success counts as full even when the length was unknown or 0, where the division below has
  // nothing to work with.
  if (done_ && result_ == Result::Success) return 1.0f;
  if (!state_) return 0.0f;
  int64_t length = state_->contentLength;
  if (length <= 0) return 0.0f;
  // 50 bytes of a declared 200 give 0.25.
  return std::min(1.0f, static_cast<float>(static_cast<double>(state_->downloaded.load()) / length));
}

}  // namespace platform
