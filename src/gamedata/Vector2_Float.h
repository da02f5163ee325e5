#pragma once
// A float two-vector (x, y).
// A cell type of the data tables (LuaConfigParser) and a value type of the game code; copied by
// value and serialisable as a JSON object of its fields.
//
// A plain value: safe from any thread.
#include <cstdint>

#include <nlohmann/json.hpp>

#include "platform/Math.h"

namespace EliminateCore::Proto {

struct Vector2_Float {
  float x = 0;
  float y = 0;

  Vector2_Float() = default;
  Vector2_Float(float x, float y) : x(x), y(y) {}
  explicit operator platform::Vector2() const { return {x, y}; }
  friend bool operator==(const Vector2_Float&, const Vector2_Float&) = default;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Vector2_Float, x, y)

}  // namespace EliminateCore::Proto
