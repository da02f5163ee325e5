#pragma once
// Conversion of the integer two-vector of the data tables to the engine's float two-vector.
//
// No state; safe from any thread.
#include "gamedata/Vector2_Int.h"
#include "platform/Math.h"

namespace EliminateCore::Proto {

class Vector2_Convert {
 public:
  static platform::Vector2 ToVector2(const Vector2_Int& v) {
    return {static_cast<float>(v.x), static_cast<float>(v.y)};
  }
};

}  // namespace EliminateCore::Proto
