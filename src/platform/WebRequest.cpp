#include "platform/WebRequest.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/Engine.h"
#include "platform/Log.h"
#include "platform/TestReset.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// A script handler's undelivered data beyond this pauses the transfer until the main thread took it.
constexpr size_t kMaxPendingScriptBytes = size_t{1} << 20;
constexpr int kMaxRedirects = 5;

enum class StopReason : int { None, Aborted, HandlerStopped };

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::mutex& CaMutex() {
  static std::mutex m;
  return m;
}
std::string& CaFile() {
  static std::string path;
  return path;
}
[[maybe_unused]] const bool kReset = TestReset::Register([] { WebRequest::SetExtraCaFile(""); });

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n'))
    ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n'))
    --e;
  return std::string(s.substr(b, e - b));
}

std::string SchemeOf(const std::string& url) {
  auto pos = url.find("://");
  if (pos == std::string::npos) return "http";  // libcurl's guess for a bare host
  std::string scheme = url.substr(0, pos);
  for (auto& c : scheme)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme;
}

bool HasCrLf(std::string_view s) {
  return s.find_first_of("\r\n") != std::string_view::npos;
}

}  // namespace

namespace detail {

// What the request, its transfer thread and the queued pump share. Fields above the mutex are
// fixed before the thread starts; the rest are guarded by `mu` or atomic.
struct WebRequestState {
  std::string url;
  WebRequest::Method method = WebRequest::Method::Get;
  HttpHeaders requestHeaders;
  std::optional<UploadHandler> upload;
  int timeout = 0;
  int redirectLimit = kMaxRedirects;
  bool http10 = false;
  std::string caFile;
  std::shared_ptr<CertificateHandler> certificateHandler;
  enum class Sink { None, Buffer, File, Script } sink = Sink::None;
  int fd = -1;  // file sink; owned by the transfer thread, which closes it

  std::atomic<int> stopReason{static_cast<int>(StopReason::None)};
  std::atomic<uint64_t> downloaded{0};
  std::atomic<uint64_t> uploaded{0};
  std::atomic<int64_t> contentLength{-1};

  std::mutex mu;
  CURLM* multi = nullptr;  // set while the thread runs, for wake-ups
  std::string pending;     // script data not yet delivered
  bool paused = false;     // the thread paused the transfer for a full `pending`
  bool headersReady = false;
  long code = 0;
  HttpHeaders headers;
  bool finished = false;
  WebRequest::Result result = WebRequest::Result::InProgress;
  std::string error;
  std::string body;  // buffer sink

  WebRequest* owner = nullptr;  // main thread only; cleared when the request goes

  void Wake() {
    std::lock_guard<std::mutex> lock(mu);
    if (multi) curl_multi_wakeup(multi);
  }
  void Stop(StopReason reason) {
    int none = static_cast<int>(StopReason::None);
    stopReason.compare_exchange_strong(none, static_cast<int>(reason));
    Wake();
  }
  StopReason stop() const { return static_cast<StopReason>(stopReason.load()); }
};

namespace {

// One transfer on the calling thread (the request's worker): a multi handle of its own, so that
// a wake-up from the main thread ends a wait at once.
class Transfer {
 public:
  explicit Transfer(WebRequestState& s) : s_(s) {}
  void Run();

 private:
  void Setup();
  void Publish();
  void Finish(WebRequest::Result result, std::string error);
  bool WriteFile(const char* data, size_t n);

  static size_t OnHeader(char* data, size_t size, size_t n, void* self);
  static size_t OnWrite(char* data, size_t size, size_t n, void* self);
  static int OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow);
  static CURLcode OnSslContext(CURL*, void* sslContext, void* self);
  static int OnVerify(int ok, X509_STORE_CTX* store);
  static int ContextIndex();

  WebRequestState& s_;
  CURL* easy_ = nullptr;
  CURLM* multi_ = nullptr;
  curl_slist* headerList_ = nullptr;
  char errorBuffer_[CURL_ERROR_SIZE] = {};

  HttpHeaders headers_;  // of the response being received
  std::string statusLine_;
  bool bodyStarted_ = false;
  std::string body_;
  bool paused_ = false;
  std::string writeError_;
  Clock::time_point lastActivity_;
  curl_off_t lastUploaded_ = 0;
};

int Transfer::ContextIndex() {
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

void Transfer::Setup() {
  easy_ = curl_easy_init();
  multi_ = curl_multi_init();
  curl_easy_setopt(easy_, CURLOPT_URL, s_.url.c_str());
  curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, errorBuffer_);
  curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
  // The platform's network settings are the app's own; a proxy from the environment never applies.
  curl_easy_setopt(easy_, CURLOPT_PROXY, "");

  std::string scheme = SchemeOf(s_.url);
  curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, scheme == "file" ? "file" : "http,https");
  curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy_, CURLOPT_MAXREDIRS,
                   static_cast<long>(std::clamp(s_.redirectLimit, 0, kMaxRedirects)));
  curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, scheme == "https" ? "https" : "http,https");

  curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy_, CURLOPT_SSL_CTX_FUNCTION, &Transfer::OnSslContext);
  curl_easy_setopt(easy_, CURLOPT_SSL_CTX_DATA, this);
  if (s_.http10) curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));

  bool hasContentType = false;
  for (auto& [name, value] : s_.requestHeaders) {
    if (EqualsIgnoreCase(name, "Content-Type")) hasContentType = true;
    // "Name;" is libcurl's form for a header with an empty value.
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    headerList_ = curl_slist_append(headerList_, line.c_str());
  }
  switch (s_.method) {
    case WebRequest::Method::Get:
      break;
    case WebRequest::Method::Head:
      curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L);
      break;
    case WebRequest::Method::Post: {
      const std::string& data = s_.upload ? s_.upload->data : std::string();
      curl_easy_setopt(easy_, CURLOPT_POST, 1L);
      curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(data.size()));
      curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, s_.upload ? s_.upload->data.data() : "");
      if (!hasContentType) {
        // Without this libcurl would claim a form; without a body nothing is claimed.
        std::string type = !s_.upload ? std::string("Content-Type:")
                           : s_.upload->contentType.empty()
                               ? std::string("Content-Type: application/octet-stream")
                               : "Content-Type: " + s_.upload->contentType;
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
  curl_multi_add_handle(multi_, easy_);
}

void Transfer::Run() {
  Setup();
  {
    std::lock_guard<std::mutex> lock(s_.mu);
    s_.multi = multi_;
  }
  lastActivity_ = Clock::now();
  bool timedOut = false;
  CURLcode done = CURLE_OK;
  bool finished = false;
  for (;;) {
    int running = 0;
    CURLMcode mc = curl_multi_perform(multi_, &running);
    if (mc != CURLM_OK) {
      done = CURLE_FAILED_INIT;
      std::snprintf(errorBuffer_, sizeof errorBuffer_, "%s", curl_multi_strerror(mc));
      finished = true;
      break;
    }
    if (!running) {
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi_, &left))
        if (msg->msg == CURLMSG_DONE) done = msg->data.result;
      finished = true;
      break;
    }
    if (s_.stop() != StopReason::None) break;
    if (paused_) {
      bool drained;
      {
        std::lock_guard<std::mutex> lock(s_.mu);
        drained = s_.pending.size() < kMaxPendingScriptBytes;
      }
      // Our own pause is no inactivity of the server.
      lastActivity_ = Clock::now();
      if (drained) {
        paused_ = false;
        {
          std::lock_guard<std::mutex> lock(s_.mu);
          s_.paused = false;
        }
        curl_easy_pause(easy_, CURLPAUSE_CONT);  // may call OnWrite, which locks `mu`
        continue;
      }
    }
    int waitMs = 1000;
    if (s_.timeout > 0) {
      auto idle = Clock::now() - lastActivity_;
      auto limit = std::chrono::seconds(s_.timeout);
      if (idle >= limit) {
        timedOut = true;
        break;
      }
      waitMs = static_cast<int>(std::clamp<int64_t>(
          std::chrono::duration_cast<std::chrono::milliseconds>(limit - idle).count() + 1, 1, 1000));
    }
    curl_multi_poll(multi_, nullptr, 0, waitMs, nullptr);
  }

  long code = 0;
  curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
  Publish();

  WebRequest::Result result = WebRequest::Result::Success;
  std::string error;
  StopReason stop = s_.stop();
  if (stop == StopReason::Aborted) {
    result = WebRequest::Result::ConnectionError;
    error = WebRequest::kAbortedError;
  } else if (stop == StopReason::HandlerStopped) {
    result = WebRequest::Result::DataProcessingError;
    error = "The download handler stopped the transfer";
  } else if (timedOut) {
    result = WebRequest::Result::ConnectionError;
    error = WebRequest::kTimeoutError;
  } else if (!writeError_.empty()) {
    result = WebRequest::Result::DataProcessingError;
    error = writeError_;
  } else if (!finished || done != CURLE_OK) {
    result = WebRequest::Result::ConnectionError;
    error = errorBuffer_[0] ? errorBuffer_ : curl_easy_strerror(done);
  } else if (code >= 400) {
    result = WebRequest::Result::ProtocolError;
    error = statusLine_.empty() ? "HTTP " + std::to_string(code) : statusLine_;
  }
  Finish(result, std::move(error));
}

void Transfer::Finish(WebRequest::Result result, std::string error) {
  {
    std::lock_guard<std::mutex> lock(s_.mu);
    s_.multi = nullptr;
  }
  curl_multi_remove_handle(multi_, easy_);
  curl_easy_cleanup(easy_);
  curl_multi_cleanup(multi_);
  curl_slist_free_all(headerList_);
  if (s_.fd >= 0 && ::close(s_.fd) != 0 && result == WebRequest::Result::Success) {
    result = WebRequest::Result::DataProcessingError;
    error = std::string("Cannot write the downloaded file: ") + std::strerror(errno);
  }
  s_.fd = -1;
  std::lock_guard<std::mutex> lock(s_.mu);
  s_.result = result;
  s_.error = std::move(error);
  s_.body = std::move(body_);
  s_.finished = true;
}

// The headers and status of the response whose body is arriving (or of the last one).
void Transfer::Publish() {
  long code = 0;
  curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
  curl_off_t length = -1;
  curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  if (s_.method != WebRequest::Method::Head) s_.contentLength = length;
  std::lock_guard<std::mutex> lock(s_.mu);
  s_.code = code;
  s_.headers = headers_;
  s_.headersReady = true;
}

size_t Transfer::OnHeader(char* data, size_t size, size_t n, void* self) {
  auto* t = static_cast<Transfer*>(self);
  size_t len = size * n;
  t->lastActivity_ = Clock::now();
  std::string_view line(data, len);
  if (line.substr(0, 5) == "HTTP/") {
    // A new response (a redirect's target, or the answer after "100 Continue").
    t->headers_.clear();
    t->statusLine_ = Trim(line);
  } else if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
    if (!t->headers_.empty()) t->headers_.back().second += " " + Trim(line);
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    t->headers_.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
  }
  return len;
}

bool Transfer::WriteFile(const char* data, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(s_.fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      writeError_ = std::string("Cannot write the downloaded file: ") + std::strerror(errno);
      return false;
    }
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

size_t Transfer::OnWrite(char* data, size_t size, size_t n, void* self) {
  auto* t = static_cast<Transfer*>(self);
  WebRequestState& s = t->s_;
  size_t len = size * n;
  t->lastActivity_ = Clock::now();
  if (!t->bodyStarted_) {
    t->bodyStarted_ = true;
    t->Publish();
  }
  long code = 0;
  curl_easy_getinfo(t->easy_, CURLINFO_RESPONSE_CODE, &code);
  bool errorBody = code >= 400;
  switch (s.sink) {
    case WebRequestState::Sink::None:
      break;
    case WebRequestState::Sink::Buffer:
      t->body_.append(data, len);
      break;
    case WebRequestState::Sink::File:
      if (!errorBody && !t->WriteFile(data, len)) return 0;  // libcurl ends with a write error
      break;
    case WebRequestState::Sink::Script:
      if (errorBody) break;
      {
        std::lock_guard<std::mutex> lock(s.mu);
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
  if (ulnow != t->lastUploaded_) {
    t->lastUploaded_ = ulnow;
    t->lastActivity_ = Clock::now();
    t->s_.uploaded = static_cast<uint64_t>(ulnow);
  }
  return 0;
}

// libcurl has loaded the system store into the context by now; the extra CA file adds to it.
CURLcode Transfer::OnSslContext(CURL*, void* sslContext, void* self) {
  auto* t = static_cast<Transfer*>(self);
  auto* ctx = static_cast<SSL_CTX*>(sslContext);
  if (!t->s_.caFile.empty() && X509_STORE_load_file(SSL_CTX_get_cert_store(ctx), t->s_.caFile.c_str()) != 1)
    Log::Error("WebRequest: cannot read the CA file " + t->s_.caFile);
  if (t->s_.certificateHandler) {
    SSL_CTX_set_ex_data(ctx, ContextIndex(), t);
    SSL_CTX_set_verify(ctx, SSL_CTX_get_verify_mode(ctx), &Transfer::OnVerify);
  }
  return CURLE_OK;
}

// Asks the request's handler about the server's certificate once OpenSSL accepted the chain; a
// certificate it rejected is never let through.
int Transfer::OnVerify(int ok, X509_STORE_CTX* store) {
  if (!ok || X509_STORE_CTX_get_error_depth(store) != 0) return ok;
  auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  auto* t = ssl ? static_cast<Transfer*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), ContextIndex())) : nullptr;
  if (!t || !t->s_.certificateHandler) return ok;
  X509* cert = X509_STORE_CTX_get_current_cert(store);
  unsigned char* der = nullptr;
  int len = cert ? i2d_X509(cert, &der) : -1;
  bool accepted = false;
  if (len > 0) {
    try {
      accepted = t->s_.certificateHandler->ValidateCertificate({der, static_cast<size_t>(len)});
    } catch (...) {
      Log::Error("WebRequest: the certificate handler failed");
    }
  }
  OPENSSL_free(der);
  if (!accepted) X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
  return accepted ? 1 : 0;
}

}  // namespace
}  // namespace detail

// ---------------------------------------------------------------- handlers

float DownloadHandlerScript::GetProgress() const {
  if (declaredLength_ <= 0) return 0.0f;
  return std::min(1.0f,
                  static_cast<float>(static_cast<double>(received_) / static_cast<double>(declaredLength_)));
}

// ---------------------------------------------------------------- request

WebRequest::WebRequest() = default;

WebRequest::WebRequest(std::string url, Method method) : url_(std::move(url)), method_(method) {}

WebRequest::~WebRequest() {
  StopWorker();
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
  std::lock_guard<std::mutex> lock(CaMutex());
  CaFile() = std::move(path);
}

std::string WebRequest::ExtraCaFile() {
  std::lock_guard<std::mutex> lock(CaMutex());
  return CaFile();
}

void WebRequest::SetRequestHeader(std::string name, std::string value) {
  if (name.empty() || HasCrLf(name) || HasCrLf(value) || name.find(':') != std::string::npos) {
    Log::Error("WebRequest: refused the request header \"" + name + "\"");
    return;
  }
  for (auto& [n, v] : requestHeaders_)
    if (EqualsIgnoreCase(n, name)) {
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
  GlobalInit();
  op_ = std::make_shared<AsyncOperation>();
  Engine* engine = Engine::Current();
  auto s = std::make_shared<detail::WebRequestState>();
  state_ = s;
  s->owner = this;
  s->url = url_;
  s->method = method_;
  s->requestHeaders = requestHeaders_;
  s->upload = upload_;
  s->timeout = std::max(0, timeout);
  s->redirectLimit = redirectLimit;
  s->http10 = useHttp10;
  s->caFile = ExtraCaFile();
  s->certificateHandler = certificateHandler_;
  using Sink = detail::WebRequestState::Sink;
  if (downloadHandler_) {
    switch (downloadHandler_->kind_) {
      case DownloadHandler::Kind::Buffer:
        s->sink = Sink::Buffer;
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
                          "Cannot open " + file->path() + " for the download: " + std::strerror(errno),
                          engine);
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
  worker_ = std::thread([s] { detail::Transfer(*s).Run(); });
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
  }
  if (engine)
    engine->PostToMainThread([s = state_, engine] { Pump(s, engine); });
  else
    Deliver();
}

void WebRequest::Abort() {
  if (!state_ || done_) return;
  state_->Stop(StopReason::Aborted);
}

void WebRequest::StopWorker() {
  if (!worker_.joinable()) return;
  state_->Stop(StopReason::Aborted);
  worker_.join();
}

void WebRequest::Pump(std::shared_ptr<detail::WebRequestState> s, Engine* engine) {
  // Runs inside `engine`'s frame, so the engine is alive; the request may not be.
  if (!s->owner) return;
  s->owner->Deliver();  // may destroy the request (a completion callback)
  if (s->owner && !s->owner->done_) engine->PostToMainThread([s, engine] { Pump(s, engine); });
}

bool WebRequest::DeliverChunk(const std::string& chunk) {
  auto* script = static_cast<DownloadHandlerScript*>(downloadHandler_.get());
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
  script->received_ += chunk.size();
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
  bool finished, wasPaused, headersReady;
  {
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

  if (worker_.joinable()) worker_.join();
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
    if (EqualsIgnoreCase(n, name)) return v;
  return std::nullopt;
}

uint64_t WebRequest::downloadedBytes() const {
  return state_ ? state_->downloaded.load() : 0;
}

uint64_t WebRequest::uploadedBytes() const {
  return state_ ? state_->uploaded.load() : 0;
}

float WebRequest::downloadProgress() const {
  if (downloadHandler_ && downloadHandler_->kind_ == DownloadHandler::Kind::Script)
    return static_cast<const DownloadHandlerScript*>(downloadHandler_.get())->GetProgress();
  if (done_ && result_ == Result::Success) return 1.0f;
  if (!state_) return 0.0f;
  int64_t length = state_->contentLength;
  if (length <= 0) return 0.0f;
  return std::min(1.0f, static_cast<float>(static_cast<double>(state_->downloaded.load()) / length));
}

}  // namespace platform
