#pragma once
// A float three-vector (x, y, z).
// A cell type of the data tables (LuaConfigParser) and a value type of the game code; copied by
// value and serialisable as a JSON object of its fields.
//
// A plain value: safe from any thread.
#include <cstdint>

#include <nlohmann/json.hpp>

#include "platform/Math.h"

namespace EliminateCore::Proto {

struct Vector3_Float {
  float x = 0;
  float y = 0;
  float z = 0;

  Vector3_Float() = default;
  Vector3_Float(float x, float y, float z) : x(x), y(y), z(z) {}
  explicit operator platform::Vector3() const { return {x, y, z}; }
  friend bool operator==(const Vector3_Float&, const Vector3_Float&) = default;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Vector3_Float, x, y, z)

}  // namespace EliminateCore::Proto
