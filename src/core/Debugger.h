#pragma once
// The launcher's switchable logger: the bundle manager, the hot update and the second AES
// encryptor log through it. While LogOpen is false every call writes nothing; nothing in the
// launcher turns it off, the game code may.
//
//   Debugger::LogWarningFormat("bundle {0} not found", name);
//
// Safe from any thread; the switches are atomic and meant to be set at start.
#include <atomic>
#include <string_view>

#include "core/AppLogMgr.h"
#include "platform/Format.h"
#include "platform/Log.h"

namespace AppEntry {

class Debugger {
 public:
  static inline std::atomic<bool> LogOpen{true};
  // Offered to the game code; the launcher does not read them.
  static inline std::atomic<bool> EnableShowLoadInfo{true};
  static inline std::atomic<bool> EnablePerformance{true};

  static void Log(detail::LogText str);
  static void LogWarning(detail::LogText str);
  // Writes the text as it is, like the other levels.
  static void LogError(detail::LogText str);

  template <class... Args>
  static void LogFormat(std::string_view format, const Args&... args) {
    if (LogOpen) platform::Log::Info(platform::Format(format, args...));
  }
  template <class... Args>
  static void LogWarningFormat(std::string_view format, const Args&... args) {
    if (LogOpen) platform::Log::Warning(platform::Format(format, args...));
  }

  // Hooks of the UI toolkit's tweens and materials; empty, and nothing calls them.
  static void LogInvalidTween(const void* /*tween*/) {}
  static void LogNullTween(const void* /*tween*/) {}
  static void LogMissingMaterialProperty(int /*propertyID*/) {}
};

}  // namespace AppEntry
