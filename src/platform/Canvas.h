#pragma once
// The data components of a screen-space canvas: its sorting place and the scaler that maps a
// reference resolution to the screen. The launcher's video view sets them; nothing draws here.
//
//   auto* scaler = canvasGo->GetComponent<platform::CanvasScaler>();
//   scaler->referenceResolution = {720, 1280};
//
// Main thread only.
#include <string>

#include "platform/Component.h"
#include "platform/Math.h"

namespace platform {

class Canvas : public Component {
  ENGINE_COMPONENT("Engine.Canvas")
 public:
  std::string sortingLayerName = "Default";
  int sortingOrder = 0;
};

class CanvasScaler : public Component {
  ENGINE_COMPONENT("Engine.CanvasScaler")
 public:
  enum class ScreenMatchMode { MatchWidthOrHeight = 0, Expand = 1, Shrink = 2 };
  Vector2 referenceResolution{800, 600};
  ScreenMatchMode screenMatchMode = ScreenMatchMode::MatchWidthOrHeight;
  float matchWidthOrHeight = 0;  // 0: width decides, 1: height decides
};

}  // namespace platform
