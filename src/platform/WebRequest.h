#pragma once
// The engine's web request: one HTTP or HTTPS transfer (GET, HEAD or POST) over libcurl that runs
// on the network thread (one for all requests, reusing connections and TLS sessions) while the
// frame loop goes on. The version check, the patch download, the analytics post and the
// framework's downloads make one object per transfer.
//
//   auto req = platform::WebRequest::Get(url);       // with a buffer handler
//   req->timeout = 30;                               // seconds without a byte
//   req->totalTimeout = 30;                          // seconds for the whole transfer
//   req->SetCertificateHandler(std::make_shared<platform::CertificateHandler>());
//   co_await platform::WaitFor(req->SendWebRequest());
//   if (req->result() == platform::WebRequest::Result::Success) Use(req->downloadHandler()->text());
//
// Main thread only, except downloadedBytes() and uploadedBytes(), which are safe from any thread
// once the request was sent.
// Completion, response headers and a script handler's data reach the main thread at the start of a
// frame (the engine's main-thread queue), at most once per frame.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/AsyncOperation.h"

namespace platform {

class Engine;

// An absolute http or https address with a host, as libcurl reads it ("http://host[:port]/...",
// the port 1 to 65535), without white space or control characters. Addresses from server
// answers are checked with it before they are asked: no file:, no relative address (which
// libcurl would read as a host name), no other scheme. When it fails, `why` (if given) is set to
// "\"<url>\" is not an absolute http or https address", control characters escaped.
bool IsAbsoluteHttpUrl(std::string_view url, std::string* why = nullptr);

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// Where a response body goes. A handler serves one request; the request shares ownership of it.
// Bodies of error answers (status >= 400) reach a buffer handler only, so that a file or script
// handler that resumes a partial file never gets an error page appended to it.
class DownloadHandler {
 public:
  virtual ~DownloadHandler() = default;
  // The received body; only a buffer handler has one (after the request completed).
  virtual std::string_view text() const { return {}; }
  std::span<const uint8_t> data() const {
    auto t = text();
    return {reinterpret_cast<const uint8_t*>(t.data()), t.size()};
  }

 protected:
  enum class Kind { Buffer, File, Script };
  explicit DownloadHandler(Kind kind) : kind_(kind) {}

 private:
  friend class WebRequest;
  Kind kind_;
};

// Keeps the body in memory; text() is filled when the request completes. A body longer than
// `maxBytes` (declared or received) fails the request with DataProcessingError, so that a server
// that never ends its body cannot fill the memory.
class DownloadHandlerBuffer final : public DownloadHandler {
 public:
  static constexpr uint64_t kDefaultMaxBytes = uint64_t{256} << 20;

  DownloadHandlerBuffer() : DownloadHandler(Kind::Buffer) {}
  std::string_view text() const override { return body_; }

  // Read when the request is sent.
  uint64_t maxBytes = kDefaultMaxBytes;

 private:
  friend class WebRequest;
  std::string body_;
};

enum class FileMode { Create, Append };

// Writes the body to a file as it arrives (on the network thread, no copy in memory). The file is
// opened when the request is sent: Create truncates or creates it, Append writes at its end
// (creating it when missing). It is closed before the request completes or its destructor
// returns; a failed transfer leaves what had arrived.
class DownloadHandlerFile final : public DownloadHandler {
 public:
  explicit DownloadHandlerFile(std::string path, FileMode mode = FileMode::Create)
      : DownloadHandler(Kind::File), path_(std::move(path)), mode_(mode) {}
  const std::string& path() const { return path_; }
  FileMode mode() const { return mode_; }

 private:
  std::string path_;
  FileMode mode_;
};

// Base of handlers written in app code. Every callback runs on the main thread, at the start of a
// frame: the data received since the previous frame comes as one chunk. While a frame's worth of
// data waits undelivered beyond 1 MiB, the transfer pauses, so memory stays bounded. A callback
// must not destroy its request (Abort is fine).
class DownloadHandlerScript : public DownloadHandler {
 public:
  DownloadHandlerScript() : DownloadHandler(Kind::Script) {}

 protected:
  // A chunk of the body; false stops the transfer (result DataProcessingError).
  virtual bool ReceiveData(const uint8_t* data, size_t length) {
    (void)data;
    (void)length;
    return true;
  }
  // Before the first chunk, when the response declares its length (of the range, for a 206).
  virtual void ReceiveContentLength(uint64_t contentLength) { (void)contentLength; }
  // Once, after the last chunk, when the transfer succeeded.
  virtual void CompleteContent() {}
  // What the request reports as its download progress; default: bytes delivered / declared length.
  virtual float GetProgress() const;

  uint64_t receivedBytes() const { return received_; }
  // -1 until a length is known.
  int64_t declaredLength() const { return declaredLength_; }

 private:
  friend class WebRequest;
  uint64_t received_ = 0;
  int64_t declaredLength_ = -1;
};

// A POST body and its Content-Type (a request header "Content-Type" takes precedence; empty:
// application/octet-stream).
struct UploadHandler {
  std::string data;
  std::string contentType;
};

// The certificate check attached to a request. The platform's validation always runs, with or
// without a handler: a chain to the system store or to the extra CA file, in date, and the host
// name. A handler can only be stricter: ValidateCertificate runs on the network thread before the
// request is sent (on a new connection once the handshake has passed, and on a reused one), with
// the server's certificate (DER), and false fails the request before anything is sent.
class CertificateHandler {
 public:
  virtual ~CertificateHandler() = default;
  virtual bool ValidateCertificate(std::span<const uint8_t> certificateDer) {
    (void)certificateDer;
    return true;
  }
};

namespace detail {
struct WebRequestState;
}

class WebRequest {
 public:
  enum class Method { Get, Head, Post };
  enum class Result { InProgress, Success, ConnectionError, ProtocolError, DataProcessingError };

  // The error texts of an inactivity time-out and of Abort.
  static constexpr std::string_view kTimeoutError = "Request timeout";
  static constexpr std::string_view kAbortedError = "Request aborted";

  // A URL with a NUL byte is refused when sent (ConnectionError, nothing is sent).
  WebRequest(std::string url, Method method);
  // Aborts a running transfer and waits until the network thread has let go of it (its file is
  // closed); the operation then never completes.
  virtual ~WebRequest();
  WebRequest(const WebRequest&) = delete;
  WebRequest& operator=(const WebRequest&) = delete;

  // GET and POST come with a buffer handler, HEAD with none.
  static std::unique_ptr<WebRequest> Get(std::string url);
  static std::unique_ptr<WebRequest> Head(std::string url);
  static std::unique_ptr<WebRequest> Post(std::string url, std::string body, std::string contentType);

  // A PEM file of CA certificates trusted in addition to the system store ("": none). Read at
  // each TLS handshake; nothing turns validation off.
  static void SetExtraCaFile(std::string path);
  static std::string ExtraCaFile();

  // --- settings, read when the request is sent ---
  // Seconds without a byte in either direction (connecting included) before the request fails
  // with kTimeoutError; 0: no limit. A slow transfer that keeps moving never times out.
  int timeout = 0;
  // Seconds the whole transfer may take, from its start to its last byte, whatever arrives in
  // between, before it fails with kTimeoutError; 0: no limit.
  int totalTimeout = 0;
  // A transfer whose average speed stays below `lowSpeedLimit` bytes per second for
  // `lowSpeedTime` seconds fails (ConnectionError); 0 in either: no such rule. A transfer that
  // waits for a script handler to take its data is not slow.
  int lowSpeedLimit = 0;
  int lowSpeedTime = 0;
  // Redirects followed, at most 5; never from https to http.
  int redirectLimit = 5;
  // Speak HTTP/1.0 (the default lets libcurl choose).
  bool useHttp10 = false;

  // Names and values with CR, LF or NUL are refused (logged).
  void SetRequestHeader(std::string name, std::string value);
  void SetUploadHandler(UploadHandler upload);
  void SetDownloadHandler(std::shared_ptr<DownloadHandler> handler);
  void SetCertificateHandler(std::shared_ptr<CertificateHandler> handler);
  DownloadHandler* downloadHandler() const { return downloadHandler_.get(); }
  CertificateHandler* certificateHandler() const { return certificateHandler_.get(); }

  // Starts the transfer; a second call returns the same operation. Needs a current engine: the
  // operation completes at the start of one of its frames.
  AsyncOperationPtr SendWebRequest();
  // Stops a running transfer at once; it completes with ConnectionError and kAbortedError at a
  // following frame. No effect once done.
  void Abort();

  const std::string& url() const { return url_; }
  Method method() const { return method_; }
  bool isDone() const { return done_; }
  Result result() const { return result_; }
  // Empty on success; curl's text for a failed connection, the status line for an HTTP error.
  const std::string& error() const { return error_; }
  // The last response's status; 0 until its body starts arriving, or when there was none.
  long responseCode() const { return responseCode_; }
  // Response headers (of the last response when redirected) in arrival order; lookup ignores case
  // and gives the first match.
  const HttpHeaders& responseHeaders() const { return responseHeaders_; }
  std::optional<std::string> GetResponseHeader(std::string_view name) const;
  // Body bytes received and request-body bytes sent by this request, live.
  uint64_t downloadedBytes() const;
  uint64_t uploadedBytes() const;
  // 0..1: a script handler's GetProgress; else bytes over the declared length, 0 while no length
  // is known, 1 once succeeded.
  float downloadProgress() const;

 protected:
  // For test doubles that only carry response headers.
  WebRequest();
  HttpHeaders responseHeaders_;

 private:
  static void Pump(std::shared_ptr<detail::WebRequestState> state, Engine* engine);
  // Main thread, once per frame while running: takes what the transfer thread left.
  void Deliver();
  bool DeliverChunk(const std::string& chunk);
  void FailBeforeStart(Result result, std::string error, Engine* engine);
  void StopTransfer();

  std::string url_;
  Method method_ = Method::Get;
  HttpHeaders requestHeaders_;
  std::optional<UploadHandler> upload_;
  std::shared_ptr<DownloadHandler> downloadHandler_;
  std::shared_ptr<CertificateHandler> certificateHandler_;

  AsyncOperationPtr op_;
  // Shared with the job on the network thread and the pump queued in the engine; it lives as long
  // as the last of the three, so neither this request nor the engine has to outlive the other.
  std::shared_ptr<detail::WebRequestState> state_;
  // Handed to the network thread (which then finishes it in any case).
  bool sent_ = false;

  bool done_ = false;
  bool headersTaken_ = false;
  bool lengthDelivered_ = false;
  bool handlerStopped_ = false;
  Result result_ = Result::InProgress;
  std::string error_;
  long responseCode_ = 0;
};

}  // namespace platform
