/*
 * Lets a test reset empty the system-information cache: every value returns to its default and its
 * flag to false, so the next read asks the engine again.
 */
#include "analytics/SystemUtil/CacheSystemInfo.h"

#include "platform/TestReset.h"

namespace SystemUtil {

struct CacheSystemInfoReset {
  static void Reset() {
#define CACHE_SYSTEM_INFO_RESET(type, name) \
  CacheSystemInfo::_init##name = false;     \
  CacheSystemInfo::_##name = type{};
    PLATFORM_SYSTEM_INFO_VALUES(CACHE_SYSTEM_INFO_RESET)
#undef CACHE_SYSTEM_INFO_RESET
  }
};

namespace {
[[maybe_unused]] const bool kReset = platform::TestReset::Register(&CacheSystemInfoReset::Reset);
}

}  // namespace SystemUtil
