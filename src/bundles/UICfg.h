#pragma once
// One entry of a list of UI packages to read (ResFunc::ReadUIList): the package's name in the
// UI toolkit and the base name of its bundles ("_fui" and "_atlas" are added to it).
//
//   ResFunc::ReadUIList({{"Main", "ui/Main"}, {"Bag", "ui/Bag"}}, [] { ShowMain(); });
//
// A plain value type.
#include <string>

namespace DezezOvuridIrived {

struct UICfg {
  std::string pkg;
  std::string path;
};

}  // namespace DezezOvuridIrived
