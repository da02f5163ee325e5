#pragma once
// The game's shader cache: the shaders of the warm-up bundle by name, and every name looked up
// since, found or not. The bundle manager fills it after its warm-up read; the game code asks
// it for shaders by name, so each name costs the engine one lookup at most.
//
//   ShaderMgr::BuildCache(shaders);                         // the warm-up bundle's shaders
//   std::shared_ptr<platform::Shader> s = ShaderMgr::Find("Game/Water");
//
// Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Material.h"

namespace DezezOvuridIrived {

class ShaderMgr {
 public:
  // Empties the cache (making it when missing) and stores every shader under its name, the
  // UI toolkit's own ("UIToolkit/...") and "Mobile/UI..." excepted; a later shader of a name
  // replaces an earlier one.
  static void BuildCache(const std::vector<std::shared_ptr<platform::Shader>>& shaders);
  // The cached shader; a new name is looked up in the engine once and cached also when there
  // is none (then one error "Shader not exist: " + name).
  static std::shared_ptr<platform::Shader> Find(const std::string& name);

  // Name to shader (null: looked up and not found); none until the first BuildCache or Find.
  static inline std::optional<std::unordered_map<std::string, std::shared_ptr<platform::Shader>>> shaderCache;
};

}  // namespace DezezOvuridIrived
