#pragma once
// Hosts an engine object (a skeletal animation, a particle effect) inside the UI tree, for a
// graph or a loader. When asked to clone the target's materials it does so for every renderer
// of the target and its children, handing each clone to the toolkit's setSpineMaterial hook
// when the target is a skeletal-animation object and still alive. Its render-queue rule sets the
// queue of the materials in use (the clones, or the shared ones without cloning):
// NotEqual: a queue other than 3000 becomes 3000; LEqual: only a queue of at most 2999 does.
//
//   auto host = std::make_shared<ui::EngineObjectHost>();
//   host->SetWrapTarget(animation, false, true);
//   graph->SetNativeObject(host);
//
// Each time its rendering order is assigned (SetRenderingOrder) every renderer of the target
// takes that sorting order, and once one of them is a sprite mask the host counts as masking:
// from then on each sprite mask whose object carries a MaskOrderSource gets the back order
// min - 1 and the front order max + 1 of that source (held at the 32-bit limits).
//
// The target stays owned by the engine (the host keeps a Ref); dropping the host or changing
// its target puts the original materials back. Main thread only.
#include <memory>
#include <vector>

#include "platform/GameObject.h"
#include "platform/Material.h"
#include "platform/Object.h"

namespace platform {
class Renderer;
}

namespace platform::ui {

enum class ChangeRenderQueueType { NotEqual = 0, LEqual = 1 };

class EngineObjectHost {
 public:
  EngineObjectHost() = default;
  ~EngineObjectHost();
  EngineObjectHost(const EngineObjectHost&) = delete;
  EngineObjectHost& operator=(const EngineObjectHost&) = delete;

  void SetWrapTarget(GameObject* target, bool cloneMaterial, bool isSpine = false);
  GameObject* wrapTarget() const { return target_.get(); }
  bool isSpine() const { return isSpine_; }
  bool clonedMaterials() const { return cloneMaterial_; }

  void SetChangeRenderQueueType(ChangeRenderQueueType type);
  ChangeRenderQueueType changeRenderQueueType() const { return _changeRenderQueueType; }
  // Applies the render-queue rule to the materials in use again.
  void UpdateMaterials();

  void SetRenderingOrder(int order);
  bool masking() const { return masking_; }

  // The rule for one queue value.
  static int QueueFor(ChangeRenderQueueType type, int queue);

 private:
  struct Swapped {
    Ref<Renderer> renderer;
    std::vector<std::shared_ptr<Material>> original;
  };
  void RestoreMaterials();

  Ref<GameObject> target_;
  bool cloneMaterial_ = false;
  bool isSpine_ = false;
  ChangeRenderQueueType _changeRenderQueueType = ChangeRenderQueueType::NotEqual;
  bool masking_ = false;
  std::vector<Swapped> swapped_;  // renderers whose materials were replaced by clones
};

}  // namespace platform::ui
