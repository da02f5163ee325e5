#pragma once
// A bundle file handler that also measures its speed: a repeating one-second system timer stores
// the bytes received since the previous tick. Nothing in the launcher creates one; the update
// state's GetDownloadSpeed reads it from BundleUpdate::CurrentRequest, which the game code may set.
//
//   auto handler = std::make_shared<DownloadHandlerFile>(name, path, platform::FileMode::Create);
//   int64_t bytesPerSecond = handler->speed();
//
// Main thread, except the timer's tick (its own thread; it touches only atomics).
#include <atomic>
#include <cstdint>
#include <string>

#include "hotupdate/BundleDownloader.h"
#include "platform/SystemTimer.h"

namespace DezezOvuridIrived {

class DownloadHandlerFile : public BundleDownloader {
 public:
  DownloadHandlerFile(std::string bundleName, const std::string& filePath, platform::FileMode fileMode);
  ~DownloadHandlerFile() override;

  // Bytes received during the last timer second; 0 once complete.
  int64_t speed() const { return m_speed.load(); }

 protected:
  bool ReceiveData(const uint8_t* data, size_t dataLength) override;
  void CompleteContent() override;

 private:
  std::atomic<int64_t> m_received{0};
  std::atomic<int64_t> m_lastTick{0};
  std::atomic<int64_t> m_speed{0};
  platform::SystemTimer m_timer;  // declared last: stopped first, before the counters go
};

}  // namespace DezezOvuridIrived
