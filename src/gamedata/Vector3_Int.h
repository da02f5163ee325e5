#pragma once
// An integer three-vector (x, y, z).
// A cell type of the data tables (LuaConfigParser) and a value type of the game code; copied by
// value and serialisable as a JSON object of its fields.
//
// A plain value: safe from any thread.
#include <cstdint>

#include <nlohmann/json.hpp>

#include "platform/Math.h"

namespace EliminateCore::Proto {

struct Vector3_Int {
  int32_t x = 0;
  int32_t y = 0;
  int32_t z = 0;

  Vector3_Int() = default;
  Vector3_Int(int32_t x, int32_t y, int32_t z) : x(x), y(y), z(z) {}
  explicit operator platform::Vector3() const {
    return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
  }
  friend bool operator==(const Vector3_Int&, const Vector3_Int&) = default;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Vector3_Int, x, y, z)

}  // namespace EliminateCore::Proto
