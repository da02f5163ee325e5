#pragma once
// The engine web-request transfer: a second IDownloadHandler that drives the engine's web
// requests from the main thread instead of a worker thread of its own. A HEAD learns the file's
// length, then a GET brings the body into the content's temporary file, resuming with a byte
// range from the temporary file's length; an attempt that receives nothing for the downloader's
// Timeout (measured on the engine's real-time clock at the polls) ends with "Request timeout". In
// simulation mode the file comes from the local disk.
// The body reaches the file on the main thread, once per frame, through a download handler of
// this transfer's own rather than the engine's plain file handler, which writes on the network
// thread before anyone has seen the answer: so the answer must fit the file as for the threaded
// transfer (DownloadChecks.h), nothing is written past the content's size (or, with no size
// known, past the downloader's MaxUnknownSize), and a given MD5 is checked before Success.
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
namespace detail {
class TransferFile;
}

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

  // Copies the request's downloader's Timeout and MaxUnknownSize (their defaults when it has
  // none).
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
  // A complete temporary file with a given MD5 is checked: the mismatch text (the file is then
  // deleted), or empty.
  std::string CheckCompleteFile();
  void ReleaseRequests();
  void LetGoOfFile();
  double Now() const;

  std::unique_ptr<platform::WebRequest> _content;  // the running GET, or none
  std::shared_ptr<detail::TransferFile> file_;     // the GET's body handler, shared with it
  std::unique_ptr<platform::WebRequest> _header;   // the running HEAD, or none
  uint64_t _lastRequestDownloadedBytes = 0;
  double _lastDownloadRealtime = 0;  // seconds since start-up when bytes last arrived
  Step _step = Step::GetHeader;
  DownloadRequest& _request;  // owns this handler
  float _timeout = 30;
  uint64_t maxUnknownSize_;
  // The GET waits for the temporary file's lock (another transfer of the same file).
  bool waitingForFile_ = false;
  bool getFromStart_ = false;
  std::string heldFile_;  // the temporary file whose lock this handler holds, or empty
};

}  // namespace REVudid
