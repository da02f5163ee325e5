#pragma once
// The skeletal-animation runtime's component, as far as the launcher needs it: it carries the
// runtime's two shaders (the default skeleton shader for runtime atlases and repacked
// attachments, and the ghost-effect shader), which it obtains by name through the UI toolkit's
// shaderFind hook when it wakes; with the hook unbound it gets none.
//
//   auto* anim = go->AddComponent<platform::SkeletonAnimation>();
//   if (!anim->skeletonShader) ...   // nothing bound the hook
//
// Main thread only.
#include <memory>

#include "platform/Component.h"
#include "platform/Material.h"

namespace platform {

class SkeletonAnimation : public Component {
  ENGINE_COMPONENT("Engine.SkeletonAnimation")
 public:
  static constexpr const char* kSkeletonShaderName = "Skeleton/Default";
  static constexpr const char* kGhostShaderName = "Skeleton/Ghost";

  // Null while the hook is unbound or knows no such shader.
  static std::shared_ptr<Shader> FindShader(const char* name);

  std::shared_ptr<Shader> skeletonShader;
  std::shared_ptr<Shader> ghostShader;

 protected:
  void Awake() override;
};

}  // namespace platform
