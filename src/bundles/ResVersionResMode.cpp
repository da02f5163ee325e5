/*
 * Gives the path by the base class's rule, from MD5 and location; the bundle name is ignored.
 */
#include "bundles/ResVersionResMode.h"

namespace DezezOvuridIrived {

std::string ResVersionResMode::ResName2FullPath(const std::string& /*resName*/, const std::string& resHash,
                                                AssetBundleLocation locationType) {
  return DefaultFullPath(resHash, locationType);
}

}  // namespace DezezOvuridIrived
