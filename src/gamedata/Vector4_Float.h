#pragma once
// A float four-vector (x, y, z, w), also read as a quaternion or a colour: a value type of the
// game code, copied by value and serialisable as a JSON object of its fields. Not a cell type of
// the data tables: LuaConfigParser fails the parse at the first cell a row gives a column of
// this type.
//
// A plain value: safe from any thread.
#include <cstdint>

#include <nlohmann/json.hpp>

#include "platform/Math.h"

namespace EliminateCore::Proto {

struct Vector4_Float {
  float x = 0;
  float y = 0;
  float z = 0;
  float w = 0;

  Vector4_Float() = default;
  Vector4_Float(float x, float y, float z, float w) : x(x), y(y), z(z), w(w) {}
  explicit operator platform::Vector4() const { return {x, y, z, w}; }
  explicit operator platform::Quaternion() const { return {x, y, z, w}; }
  explicit operator platform::Color() const { return {x, y, z, w}; }
  friend bool operator==(const Vector4_Float&, const Vector4_Float&) = default;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Vector4_Float, x, y, z, w)

}  // namespace EliminateCore::Proto
