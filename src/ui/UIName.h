#pragma once
// Ids of the start-up panels. Only HotUpdatePanel (the start panel), LoadingPanel,
// MessageBoxPanel and NetworkDiagnosticsPanel have a panel; showing another id does nothing.
#include <cstdint>

namespace AppEntry {

enum class UIName : int32_t {
  HotUpdatePanel = 0,
  StartPanel = 1,
  LoadingPanel = 2,
  MessageBoxPanel = 3,
  GameNoticePanel = 4,
  AgeTipsPanel = 5,
  NetworkDiagnosticsPanel = 6,
};

const char* UINameText(UIName name);

}  // namespace AppEntry
