#include "gamedata/TimeHelper.h"

#include <chrono>
#include <cmath>

namespace AppEntry {

int64_t TimeHelper::GetTimeStampToMilliseconds() {
  using Ticks = std::chrono::duration<int64_t, std::ratio<1, 10000000>>;
  const auto ticks =
      std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch()).count();
  // nearbyint rounds in the default mode: to nearest, ties to even.
  return static_cast<int64_t>(std::nearbyint(static_cast<double>(ticks) / 10000.0));
}

}  // namespace AppEntry
