/*
 * Derives a bundle's path from its MD5 and location alone, by the rule in the base class; the name
 * plays no part.
 */
#include "bundles/ResVersionABMode.h"

namespace DezezOvuridIrived {

std::string ResVersionABMode::ResName2FullPath(const std::string& /*resName*/, const std::string& resHash,
                                               AssetBundleLocation locationType) {
  return DefaultFullPath(resHash, locationType);
}

}  // namespace DezezOvuridIrived
