#pragma once
// The resource-mode table: the same paths as ResVersionABMode; offered to the game code, the
// launcher always runs in bundle mode and never makes one.
//
//   ResVersionResMode table;
//
// Main thread only.
#include "bundles/ResVersionBase.h"

namespace DezezOvuridIrived {

class ResVersionResMode : public ResVersionBase {
 public:
  std::string ResName2FullPath(const std::string& resName, const std::string& resHash,
                               AssetBundleLocation locationType) override;
};

}  // namespace DezezOvuridIrived
