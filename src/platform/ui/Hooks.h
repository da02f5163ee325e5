#pragma once
// The functions the toolkit (and the skeletal-animation runtime) call out to, which the app
// installs: a sound by id, the material hook of wrapped animation objects, shader lookup, and
// the weighing rule of text inputs. The platform never calls into the app directly; an empty
// slot means "nothing happens" (no sound, no material change, no shader, every unit weighs 1).
//
//   toolkit.hooks().playSound = [](int id) { DllFuncCaller::PlaySound(id); };
//
// Main thread only.
#include <functional>
#include <memory>
#include <string>

#include "platform/Material.h"

namespace platform {
class GameObject;
}

namespace platform::ui {

struct Hooks {
  std::function<void(int wiseId)> playSound;
  std::function<void(GameObject* wrapTarget, std::shared_ptr<Material> mat, std::shared_ptr<Material> newMat)>
      setSpineMaterial;
  std::function<std::shared_ptr<Shader>(const std::string& name)> shaderFind;
  // True for a 16-bit unit that weighs cnOccupyCharNum in a text input's limit.
  std::function<bool(char16_t unit)> heavyUnit;
};

}  // namespace platform::ui
