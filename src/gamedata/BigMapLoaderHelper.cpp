#include "gamedata/BigMapLoaderHelper.h"

#include "core/AppLogMgr.h"
#include "gamedata/TimeHelper.h"

namespace AppEntry {

void BigMapLoaderHelper::SaveCityId2Pos(std::span<const int16_t> layerConfig, CityCells& dicCityId2Pos,
                                        int32_t mapWidth, int32_t mapHeight) {
  // 1.
  const int64_t start = TimeHelper::GetTimeStampToMilliseconds();
  // 2.
  if (layerConfig.empty()) return;
  if (mapWidth <= 0 || mapHeight <= 0) {
    AppLogMgr::LogErrorFormat("SaveCityId2Pos: the map size {0} x {1} is not positive", mapWidth, mapHeight);
    return;
  }
  // 3.
  dicCityId2Pos.clear();
  // 4. Row-major: the row is i div the width (dividing by the height maps two cells of a
  // non-square map to one position).
  const int64_t width = mapWidth;
  for (size_t i = 0; i < layerConfig.size(); ++i) {
    const int32_t id = layerConfig[i];
    const int64_t index = static_cast<int64_t>(i);
    dicCityId2Pos[id].push_back(
        platform::Vector2Int{static_cast<int32_t>(index % width), static_cast<int32_t>(index / width)});
  }
  // 5.
  AppLogMgr::LogWarningFormat("costTime:{0}", TimeHelper::GetTimeStampToMilliseconds() - start);
}

}  // namespace AppEntry
