#include "bundles/ResFunc.h"

#include "platform/Engine.h"

namespace DezezOvuridIrived {

void ResFunc::ReadScene(const std::string& sceneName, SceneProgress onProgress, SceneDone onComplete,
                        platform::LoadSceneMode mode) {
  auto op = platform::Engine::Get().LoadSceneAsync(sceneName, mode);
  if (!op) return;
  op->completed = [onProgress, onComplete](platform::AsyncOperation& o) {
    if (onProgress) onProgress(o.progress());
    if (onComplete) onComplete();
  };
}

}  // namespace DezezOvuridIrived
