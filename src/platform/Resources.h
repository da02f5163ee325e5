#pragma once
// The package's built-in resources, by name without extension ("appConfig",
// "InitLang/InitLang_en"), read from the package's resources folder. A resource is a file with
// the name followed by ".json", ".txt" or ".bytes", or with no extension, tried in that order.
//
// Main thread only.
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class Resources {
 public:
  // The resource's text, or nullopt when the package has none of that name.
  static std::optional<std::string> LoadText(std::string_view name);
};

}  // namespace platform
