/*
 * Adds up the bytes the base class accepts and has a one-second timer turn the growing total into
 * a rate; completion ends the ticks and zeroes the rate.
 */
#include "hotupdate/DownloadHandlerFile.h"

#include <chrono>

namespace DezezOvuridIrived {

DownloadHandlerFile::DownloadHandlerFile(std::string bundleName, const std::string& filePath,
                                         platform::FileMode fileMode)
    : BundleDownloader(std::move(bundleName), filePath, fileMode) {
  m_timer.Start(std::chrono::milliseconds(1000), [this] {
    const int64_t now = m_received.load();
    // The exchange stores the new total and returns the previous one: totals of 300, then 500,
    // give 200.
    m_speed.store(now - m_lastTick.exchange(now));
  });
}

DownloadHandlerFile::~DownloadHandlerFile() {
  m_timer.Stop();
}

bool DownloadHandlerFile::ReceiveData(const uint8_t* data, size_t dataLength) {
  if (!BundleDownloader::ReceiveData(data, dataLength)) return false;
  m_received.fetch_add(static_cast<int64_t>(dataLength));
  return true;
}

void DownloadHandlerFile::CompleteContent() {
  BundleDownloader::CompleteContent();
  m_timer.Stop();
  m_speed.store(0);
}

}  // namespace DezezOvuridIrived
