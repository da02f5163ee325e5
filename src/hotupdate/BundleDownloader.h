#pragma once
// The download handler of a bundle download: the web request hands it each received chunk on
// the main thread, and it writes the chunk straight to the bundle file (no copy stays in
// memory), so a broken download resumes from its last byte on disk.
//
//   auto handler = std::make_shared<BundleDownloader>(name, path, platform::FileMode::Append);
//   if (!handler->IsOpen()) Fail(handler->LastError());
//   handler->LimitFileSize(entry.Size);      // the file never passes the listed size
//   handler->WatchStatusOf(request.get());   // a 200 to a ranged request restarts the file
//   request->SetDownloadHandler(handler);
//
// Main thread only; the request that feeds it shares its ownership.
#include <cstdint>
#include <limits>
#include <string>

#include "platform/WebRequest.h"

namespace DezezOvuridIrived {

class BundleDownloader : public platform::DownloadHandlerScript {
 public:
  // Opens the file: Create truncates or creates it; Append writes at its end (creating it), and
  // m_localFileSize is its length then.
  BundleDownloader(std::string bundleName, const std::string& filePath, platform::FileMode fileMode);
  ~BundleDownloader() override;

  // The file could be opened; LastError says why not.
  bool IsOpen() const { return m_fd >= 0; }
  // The failure to open or write the file, empty when there was none.
  const std::string& LastError() const { return m_error; }
  // The request whose status the handler reads before the first chunk. The request owns the
  // handler, so the pointer lives as long as the callbacks can come.
  void WatchStatusOf(const platform::WebRequest* request) { m_request = request; }
  // The size the file may reach, bytes already on disk included: a response that would pass it
  // stops the transfer (LastError says so) before a byte past it is written. `listedSize` is
  // the entry's size; 0 or below (no size) leaves the bound of a 32-bit size, as the version
  // list gives them.
  void LimitFileSize(int64_t listedSize);
  // Closes the file (also after CompleteContent).
  void Release();

  int64_t localFileSize() const { return m_localFileSize; }
  int64_t currentSize() const { return m_currentSize; }

 protected:
  void ReceiveContentLength(uint64_t contentLength) override;
  bool ReceiveData(const uint8_t* data, size_t dataLength) override;
  void CompleteContent() override;
  float GetProgress() const override;

 private:
  // Whether `more` bytes still fit below the bound; sets m_error when not.
  bool Fits(uint64_t more);

  int m_fd = -1;
  std::string m_path;
  int64_t m_localFileSize = 0;
  int64_t m_totalFileSize = 0;  // 0 until the response declares its length
  bool m_lengthKnown = false;
  int64_t m_currentSize = 0;
  int64_t m_maxFileSize = std::numeric_limits<int32_t>::max();  // see LimitFileSize
  std::string m_bundleName;
  std::string m_error;
  const platform::WebRequest* m_request = nullptr;
  bool m_checkedStatus = false;
};

}  // namespace DezezOvuridIrived
