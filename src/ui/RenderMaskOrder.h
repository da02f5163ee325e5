#pragma once
// Gives a sprite mask the sorting-order span of the renderers it covers: the UI toolkit's
// wrapper of engine objects asks it for the lowest and highest order each time it assigns its
// rendering order, and sets the mask's back order below and its front order above them.
//
//   auto* span = maskGo->AddComponent<RenderMaskOrder>();
//   span->ArrayRenders = {Ref<Renderer>(a), Ref<Renderer>(b)};
//
// The span only widens: each call folds the current orders into the running values.
// Main thread only.
#include <cstdint>
#include <limits>
#include <vector>

#include "platform/Component.h"
#include "platform/Object.h"
#include "platform/Renderer.h"
#include "platform/SpriteMask.h"

namespace AppEntry {

class RenderMaskOrder : public platform::Component, public platform::MaskOrderSource {
  ENGINE_COMPONENT("AppEntry.RenderMaskOrder")
 public:
  // Weak handles: a destroyed renderer reads as missing and is passed over.
  std::vector<platform::Ref<platform::Renderer>> ArrayRenders;
  int32_t minorder = std::numeric_limits<int32_t>::max();
  int32_t maxorder = std::numeric_limits<int32_t>::min();

  int32_t GetMinOrder() override {
    for (const auto& r : ArrayRenders)
      if (platform::Renderer* renderer = r.get(); renderer && renderer->sortingOrder < minorder)
        minorder = renderer->sortingOrder;
    return minorder;
  }
  int32_t GetMaxOrder() override {
    for (const auto& r : ArrayRenders)
      if (platform::Renderer* renderer = r.get(); renderer && renderer->sortingOrder > maxorder)
        maxorder = renderer->sortingOrder;
    return maxorder;
  }
};

}  // namespace AppEntry
