#pragma once
// An engine component that draws its object with materials and a sorting order. The launcher
// only needs its material slots (the UI toolkit's wrapper clones them and sets their render
// queue) and its sorting order (the mask order of wrapped objects).
//
//   auto* r = go->AddComponent<platform::Renderer>();
//   r->sharedMaterials = {mat};
//
// Main thread only.
#include <memory>
#include <vector>

#include "platform/Component.h"
#include "platform/Material.h"

namespace platform {

class Renderer : public Component {
  ENGINE_COMPONENT("Engine.Renderer")
 public:
  // Shared with whoever else holds them; the wrapper may swap in clones.
  std::vector<std::shared_ptr<Material>> sharedMaterials;
  int sortingOrder = 0;
};

}  // namespace platform
