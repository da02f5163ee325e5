/*
 * Keeps shaders by name in a map made on demand. Find asks the engine for a name the map lacks and
 * stores the answer; BuildCache starts the same map afresh, so it also drops what Find had stored,
 * misses included.
 */
#include "bundles/ShaderMgr.h"

#include "platform/AssetBundle.h"
#include "platform/Log.h"
#include "platform/TestReset.h"
#include "platform/ui/Settings.h"

namespace DezezOvuridIrived {
namespace {
[[maybe_unused]] const bool kReset = platform::TestReset::Register([] { ShaderMgr::shaderCache.reset(); });
}  // namespace

void ShaderMgr::BuildCache(const std::vector<std::shared_ptr<platform::Shader>>& shaders) {
  if (!shaderCache) shaderCache.emplace();
  shaderCache->clear();
  for (const auto& shader : shaders) {
    if (!shader) continue;
    const std::string& name = shader->name;
    // A skipped shader can still be had: Find asks the engine for it on first use.
    if (name.starts_with(platform::ui::kShaderNamePrefix) || name.starts_with("Mobile/UI")) continue;
    (*shaderCache)[name] = shader;
  }
}

std::shared_ptr<platform::Shader> ShaderMgr::Find(const std::string& name) {
  if (!shaderCache) shaderCache.emplace();
  auto it = shaderCache->find(name);
  // A stored null counts as a hit, so a missing shader is logged once.
  if (it != shaderCache->end()) return it->second;
  std::shared_ptr<platform::Shader> shader = platform::Shaders::Find(name);
  if (!shader) platform::Log::Error("Shader not exist: " + name);
  shaderCache->emplace(name, shader);
  return shader;
}

}  // namespace DezezOvuridIrived
