#pragma once
// The system-information cache for the game code: 81 device, operating-system, processor,
// memory, sensor and graphics-capability values, each asked of the engine (platform::SystemInfo)
// once per process and served from memory afterwards, also for values that change while the app
// runs (the battery keeps its first reading). SupportsRenderTextureFormat is not cached.
//
//   float charge = SystemUtil::CacheSystemInfo::batteryLevel();
//
// Main thread only; no lock.
#include <cstdint>
#include <string>

#include "platform/SystemInfo.h"

namespace SystemUtil {

class CacheSystemInfo {
 public:
  // For each value: `static T name()`, and the pair of fields _init<name> and _<name>.
#define CACHE_SYSTEM_INFO_PROPERTY(type, name) \
  static type name() {                         \
    if (!_init##name) {                        \
      _##name = platform::SystemInfo::name();  \
      _init##name = true;                      \
    }                                          \
    return _##name;                            \
  }                                            \
                                               \
 private:                                      \
  static inline bool _init##name = false;      \
  static inline type _##name{};                \
                                               \
 public:
  PLATFORM_SYSTEM_INFO_VALUES(CACHE_SYSTEM_INFO_PROPERTY)
#undef CACHE_SYSTEM_INFO_PROPERTY

  // Asks the engine at every call.
  static bool SupportsRenderTextureFormat(platform::RenderTextureFormat format) {
    return platform::SystemInfo::SupportsRenderTextureFormat(format);
  }

 private:
  friend struct CacheSystemInfoReset;
};

}  // namespace SystemUtil
