#pragma once
// How a scene load of the bundle manager ended, and the two callbacks a scene load reports
// through (ResMgr::ReadScene, ResFunc::ReadScene): progress from 0 to 1, then the end state.
// A load reports Complete when its scene is active, Error when the engine refused the scene.
//
//   ResFunc::ReadScene("world", [](float p) { bar->SetValue(p); },
//                      [](LoadState s) { if (s == LoadState::Complete) Enter(); }, mode);
//
// Plain values; the callbacks run on the main thread.
#include <cstdint>
#include <functional>

namespace DezezOvuridIrived {

enum class LoadState : int32_t { None = 0, Loading = 1, Error = 2, Complete = 3 };

using LoadProgressHandler = std::function<void(float progress)>;
using LoadSceneCompleteHandler = std::function<void(LoadState status)>;

}  // namespace DezezOvuridIrived
