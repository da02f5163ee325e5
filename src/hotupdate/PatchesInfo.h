#pragma once
// One line of a patches list: a patch from one version to another, with its MD5 and size.
// BundleUpdate::ResolvePatchesList makes these; nothing in the launcher reads them.
//
// A plain value type.
#include <cstdint>
#include <string>

namespace DezezOvuridIrived {

struct PatchesInfo {
  std::string From;
  std::string To;
  std::string MD5;
  int32_t Size = 0;

  bool operator==(const PatchesInfo&) const = default;
};

}  // namespace DezezOvuridIrived
