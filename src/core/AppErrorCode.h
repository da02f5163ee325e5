#pragma once
// Error codes of the start-up: the version check reports its cluster-list and app-version
// failures with them; the network codes are offered to the game code.
#include <cstdint>

namespace AppEntry {

struct AppErrorCode {
  static constexpr int32_t None = 0;
  static constexpr int32_t RequestClusterError = 1001;  // failed, another address remains
  static constexpr int32_t ClusterDataError = 1002;
  static constexpr int32_t RequestClusterAllError = 1003;  // failed at the last address
  static constexpr int32_t AppVersionSuperMatch = 1004;    // app newer than the servers accept
  static constexpr int32_t NetworkException = 1010;
  static constexpr int32_t NetworkKicked = 1011;
  static constexpr int32_t NetworkReconnectFail = 1012;
  static constexpr int32_t NetworkNotReachable = 1013;
};

}  // namespace AppEntry
