#pragma once
// One entry of a version list: a bundle's name, its MD5 (also its file name in both stores), its
// size, location type and download group. The version-list readers of BundleUtility make these;
// the bundle manager and the hot update keep them by bundle name in list order (AssetInfoMap).
//
//   if (const AssetInfo* info = infos->find("hotupdatedll/maindll")) Check(info->MD5);
//
// A plain value type; copies are independent, so any thread may hold one.
#include <cstdint>
#include <string>

#include "hotupdate/ABLocationType.h"

namespace DezezOvuridIrived {

struct AssetInfo {
  std::string AssetBundleName;
  // Taken as written: check it with BundleUtility::IsValidMD5 before it becomes a path.
  std::string MD5;
  // Bytes, as written (may be negative): range-check before use.
  int32_t Size = 0;
  ABLocationType LocationType = ABLocationType::Normal;
  int32_t Group = 0;

  bool operator==(const AssetInfo&) const = default;
};

}  // namespace DezezOvuridIrived
