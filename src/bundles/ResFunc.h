#pragma once
// The static resource facade of the game code and the launcher: typed asset reads, UI packages,
// scenes and the game-logic module bundles. Scenes are read through the engine's scene facility.
//
// Main thread only.
#include <functional>
#include <string>

#include "platform/Scene.h"

namespace DezezOvuridIrived {

class ResFunc {
 public:
  using SceneProgress = std::function<void(float)>;
  using SceneDone = std::function<void()>;

  // Loads the scene by name; progress and completion are optional.
  static void ReadScene(const std::string& sceneName, SceneProgress onProgress, SceneDone onComplete,
                        platform::LoadSceneMode mode);
};

}  // namespace DezezOvuridIrived
