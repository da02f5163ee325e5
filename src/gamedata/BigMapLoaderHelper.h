#pragma once
// The world map's city index: from a map layer that gives a city id for every cell (row by
// row), the list of cells of every id.
//
//   std::unordered_map<int32_t, std::vector<platform::Vector2Int>> cells;
//   BigMapLoaderHelper::SaveCityId2Pos(layer, cells, width, height);   // cells[id]: (column, row)
//
// No state of its own; safe from any thread for distinct maps.
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "platform/Math.h"

namespace AppEntry {

class BigMapLoaderHelper {
 public:
  using CityCells = std::unordered_map<int32_t, std::vector<platform::Vector2Int>>;

  // Empties and fills `dicCityId2Pos`: cell i is (i mod mapWidth, i div mapWidth). An empty
  // layer leaves the map as it was, without a log; sizes below 1 are refused with one error.
  static void SaveCityId2Pos(std::span<const int16_t> layerConfig, CityCells& dicCityId2Pos, int32_t mapWidth,
                             int32_t mapHeight);
};

}  // namespace AppEntry
