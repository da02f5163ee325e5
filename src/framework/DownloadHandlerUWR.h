#pragma once
// The engine web-request transfer: a second IDownloadHandler that drives the engine's web
// requests from the main thread instead of a worker thread of its own. A HEAD learns the file's
// length, then a GET writes the body into the content's temporary file through the engine's file
// download handler, resuming with a byte range from the temporary file's length; an attempt that
// receives nothing for the downloader's Timeout (measured on the engine's real-time clock at the
// polls) ends with "Request timeout". In simulation mode the file comes from the local disk.
// The downloader never attaches it by itself: the game code puts it in place of the threaded
// transfer before the next step admits the request.
//
//   auto request = downloader->DownloadAsync(content);
//   request->handler = std::make_unique<REVudid::DownloadHandlerUWR>(*request);
//
// Main thread only; the engine moves the bytes on its network thread.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "framework/IDownloadHandler.h"
#include "platform/WebRequest.h"

namespace REVudid {

class DownloadRequest;

// The certificate check of the GET requests: a server certificate passes exactly when the
// platform's validation passes it (which always runs first).
class DownloadCertificateHandler final : public platform::CertificateHandler {
 public:
  bool ValidateCertificate(std::span<const uint8_t> certificateDer) override {
    (void)certificateDer;
    return true;
  }
};

class DownloadHandlerUWR final : public IDownloadHandler {
 public:
  enum class Step : int32_t { GetHeader = 0, GetContent = 1, Ended = 2 };
  static constexpr std::string_view WebRequestTimeoutError = "Request timeout";

  // Copies the request's downloader's Timeout (30 when it has none).
  explicit DownloadHandlerUWR(DownloadRequest& request);
  ~DownloadHandlerUWR() override;

  void OnStart() override;
  void OnPause(bool paused) override;
  bool Update() override;
  void OnCancel() override;

  Step step() const { return _step; }
  // Whether an engine request (HEAD or GET) is held now.
  bool holdsRequests() const { return _content || _header; }

  // The local file of a simulated download: the URL with the platform's file-URL prefix taken out
  // wherever it occurs ("file://" on "OSX" and "iOS", "file:///" on "Windows"), else the URL.
  static std::string SimulatedPath(const std::string& url, std::string_view platformName);

 private:
  void Start();
  bool PollHeader();
  // fromStart: the whole file into an emptied temporary file; else resumed from its length.
  void StartGet(bool fromStart);
  bool PollContent();
  void End(std::string_view error);
  void ReleaseRequests();
  void LetGoOfFile();
  double Now() const;

  std::unique_ptr<platform::WebRequest> _content;  // the running GET, or none
  std::unique_ptr<platform::WebRequest> _header;   // the running HEAD, or none
  uint64_t _lastRequestDownloadedBytes = 0;
  double _lastDownloadRealtime = 0;  // seconds since start-up when bytes last arrived
  Step _step = Step::GetHeader;
  DownloadRequest& _request;  // owns this handler
  float _timeout = 30;
  // The GET waits for the temporary file's lock (another transfer of the same file).
  bool waitingForFile_ = false;
  bool getFromStart_ = false;
  std::string heldFile_;  // the temporary file whose lock this handler holds, or empty
};

}  // namespace REVudid
