/*
 * Swaps a wrapped object's materials for clones and writes render queues and sorting orders to its
 * renderers. SetWrapTarget undoes the former swap, records the originals in swapped_, clones, then
 * applies the queue rule. The renderers are collected afresh on each call, so ones added to the
 * target later are reached by the next update, though they are not cloned.
 */
#include "platform/ui/EngineObjectHost.h"

#include <cstdint>
#include <limits>

#include "platform/Renderer.h"
#include "platform/SpriteMask.h"
#include "platform/ui/Toolkit.h"

namespace platform::ui {
namespace {

// Walks depth first, an object's own renderers before those of its children, and skips renderers
// that are no longer alive.
void CollectRenderers(GameObject* go, std::vector<Renderer*>& out) {
  for (auto& c : go->components())
    if (auto* r = dynamic_cast<Renderer*>(c.get()); r && r->alive()) out.push_back(r);
  for (GameObject* child : go->children())
    CollectRenderers(child, out);
}

}  // namespace

EngineObjectHost::~EngineObjectHost() {
  RestoreMaterials();
}

// Under NotEqual both 2000 and 3100 become 3000; under LEqual 2000 becomes 3000 and 3100 stays.
int EngineObjectHost::QueueFor(ChangeRenderQueueType type, int queue) {
  if (type == ChangeRenderQueueType::NotEqual) return queue != 3000 ? 3000 : queue;
  return queue <= 2999 ? 3000 : queue;
}

void EngineObjectHost::SetWrapTarget(GameObject* target, bool cloneMaterial, bool isSpine) {
  // Restoring first means that wrapping the same target again clones its originals, not the
  // earlier clones.
  RestoreMaterials();
  target_ = Ref<GameObject>(target);
  cloneMaterial_ = cloneMaterial;
  isSpine_ = isSpine;
  if (!target) return;
  if (cloneMaterial) {
    std::vector<Renderer*> renderers;
    CollectRenderers(target, renderers);
    const auto& hook = Toolkit::Get().hooks().setSpineMaterial;
    for (Renderer* r : renderers) {
      // The original list is copied before the loop below overwrites its entries in the renderer.
      Swapped swap{Ref<Renderer>(r), r->sharedMaterials};
      for (auto& mat : r->sharedMaterials) {
        if (!mat) continue;
        auto clone = std::make_shared<Material>(*mat);
        clone->name = mat->name + " (Instance)";
        // mat refers to the renderer's own slot, so the original must be held here before the slot
        // takes the clone.
        std::shared_ptr<Material> from = mat;
        mat = clone;
        if (isSpine_ && hook && target_) hook(target_.get(), from, clone);
      }
      swapped_.push_back(std::move(swap));
    }
  }
  // Runs after cloning so that the queue lands on the clones; without cloning it is written to the
  // shared materials.
  UpdateMaterials();
}

void EngineObjectHost::SetChangeRenderQueueType(ChangeRenderQueueType type) {
  _changeRenderQueueType = type;
  UpdateMaterials();
}

void EngineObjectHost::UpdateMaterials() {
  GameObject* target = target_.get();
  if (!target) return;
  std::vector<Renderer*> renderers;
  CollectRenderers(target, renderers);
  for (Renderer* r : renderers)
    for (auto& mat : r->sharedMaterials)
      if (mat) mat->renderQueue = QueueFor(_changeRenderQueueType, mat->renderQueue);
}

void EngineObjectHost::SetRenderingOrder(int order) {
  GameObject* target = target_.get();
  if (!target) return;
  std::vector<Renderer*> renderers;
  CollectRenderers(target, renderers);
  for (Renderer* r : renderers) {
    r->sortingOrder = order;
    if (dynamic_cast<SpriteMask*>(r)) masking_ = true;
  }
  if (!masking_) return;
  using Limits = std::numeric_limits<int32_t>;
  for (Renderer* r : renderers) {
    auto* mask = dynamic_cast<SpriteMask*>(r);
    if (!mask) continue;
    auto* source = mask->gameObject().GetComponent<MaskOrderSource>();
    if (!source) continue;
    // In 64 bits, so the orders at the limits stay there instead of wrapping.
    const int64_t back = static_cast<int64_t>(source->GetMinOrder()) - 1;
    // A source spanning 5 to 9 gives back 4 and front 10.
    const int64_t front = static_cast<int64_t>(source->GetMaxOrder()) + 1;
    mask->backSortingOrder = static_cast<int32_t>(back < Limits::min() ? Limits::min() : back);
    mask->frontSortingOrder = static_cast<int32_t>(front > Limits::max() ? Limits::max() : front);
  }
}

void EngineObjectHost::RestoreMaterials() {
  // A renderer whose Ref no longer resolves is skipped.
  for (auto& s : swapped_)
    if (Renderer* r = s.renderer.get()) r->sharedMaterials = s.original;
  swapped_.clear();
}

}  // namespace platform::ui
