#pragma once
// An integer two-vector (x, y): positions and sizes in cells.
// A cell type of the data tables (LuaConfigParser) and a value type of the game code; copied by
// value and serialisable as a JSON object of its fields.
//
// A plain value: safe from any thread.
#include <cstdint>

#include <nlohmann/json.hpp>

#include "platform/Math.h"

namespace EliminateCore::Proto {

struct Vector2_Int {
  int32_t x = 0;
  int32_t y = 0;

  Vector2_Int() = default;
  Vector2_Int(int32_t x, int32_t y) : x(x), y(y) {}
  friend bool operator==(const Vector2_Int&, const Vector2_Int&) = default;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Vector2_Int, x, y)

}  // namespace EliminateCore::Proto
