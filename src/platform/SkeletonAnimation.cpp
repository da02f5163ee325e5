/*
 * Registers the component type during static initialization, and on waking asks the toolkit's
 * shader hook once per shader; binding the hook after Awake leaves both pointers null.
 */
#include "platform/SkeletonAnimation.h"

#include "platform/Scene.h"
#include "platform/ui/Toolkit.h"

namespace platform {
namespace {
[[maybe_unused]] const bool kRegistered = ComponentRegistry::Register<SkeletonAnimation>();
}

std::shared_ptr<Shader> SkeletonAnimation::FindShader(const char* name) {
  const auto& find = ui::Toolkit::Get().hooks().shaderFind;
  return find ? find(name) : nullptr;
}

void SkeletonAnimation::Awake() {
  skeletonShader = FindShader(kSkeletonShaderName);
  ghostShader = FindShader(kGhostShaderName);
}

}  // namespace platform
