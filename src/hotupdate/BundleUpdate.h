#pragma once
// The static update state that the start-up update shares with the bundle manager: here the
// package's built-in version list, which the patch update parses and the runtime bundle table
// reads. The rest of the state (versions, running downloads) joins it with the update itself.
//
//   if (BundleUpdate::ExistStreamingVersion)
//     for (const AssetInfo& info : BundleUpdate::StreamingAssetInfos) ...   // list order
//
// Main thread only.
#include <string>
#include <unordered_map>

#include "hotupdate/AssetInfoMap.h"

namespace DezezOvuridIrived {

class BundleUpdate {
 public:
  // A built-in version list was read.
  static inline bool ExistStreamingVersion = false;
  // The built-in list's version id (its first line).
  static inline std::string StreamingVersionID;
  // The built-in list's entries by bundle name, in list order.
  static inline AssetInfoMap StreamingAssetInfos;
  // The same entries by MD5; the first entry of each MD5.
  static inline std::unordered_map<std::string, AssetInfo> StreamingAssetMD5Infos;
  // Extension bundles by name; nothing in the launcher fills it (the game code may), the
  // resource facade reads it.
  static inline AssetInfoMap ExtensionAssetInfos;
};

}  // namespace DezezOvuridIrived
