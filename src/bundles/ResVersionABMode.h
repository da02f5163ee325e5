#pragma once
// The runtime bundle table that the bundle manager makes (see ResVersionBase for its rules).
//
//   std::unique_ptr<ResVersionBase> table = std::make_unique<ResVersionABMode>();
//
// Main thread only.
#include "bundles/ResVersionBase.h"

namespace DezezOvuridIrived {

class ResVersionABMode : public ResVersionBase {
 public:
  std::string ResName2FullPath(const std::string& resName, const std::string& resHash,
                               AssetBundleLocation locationType) override;
};

}  // namespace DezezOvuridIrived
