#pragma once
// A renderer that masks the renderers whose sorting orders lie between its back and front
// orders. The UI toolkit's wrapper of engine objects sets the span (see EngineObjectHost).
//
//   auto* mask = go->AddComponent<platform::SpriteMask>();
//   mask->backSortingOrder = 4; mask->frontSortingOrder = 10;
//
// Main thread only.
#include <cstdint>

#include "platform/Renderer.h"

namespace platform {

class SpriteMask : public Renderer {
  ENGINE_COMPONENT("Engine.SpriteMask")
 public:
  int32_t backSortingOrder = 0;
  int32_t frontSortingOrder = 0;
};

// What a component on a masked object offers the wrapper: the lowest and highest sorting order
// of the renderers the mask covers. Implemented by the app's mask-order component.
class MaskOrderSource {
 public:
  virtual ~MaskOrderSource() = default;
  virtual int32_t GetMinOrder() = 0;
  virtual int32_t GetMaxOrder() = 0;
};

}  // namespace platform
