#pragma once
// How the start-up UI manager fits a panel's view to the screen: a pop-up is centred, a full
// panel covers the screen inset by the safe-area distances.
//
//   if (panel->PanelType == PanelTypeEnum::PopPanel) view->SetPivot(0.5f, 0.5f, true);
//
// A plain value; safe from any thread.
#include <cstdint>

namespace AppEntry {

enum class PanelTypeEnum : int32_t {
  PopPanel = 0,
  FullPanel = 1,
};

}  // namespace AppEntry
