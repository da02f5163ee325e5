#pragma once
// The registry of UI packages. A package is added from a path through a loader that the caller
// supplies (the start-up package from the app's built-in resources, the game's from bundles);
// a second add of the same path yields the package already there. Objects are created by
// package and component name, or by address "ui://Package/Component". A branch name makes
// components of that branch replace the main ones where a package has them.
//
//   auto* pkg = packages.AddPackage("InitUI/Start", [](const std::string& name, const std::string&) {
//     return platform::Resources::LoadText(name);
//   });
//   auto view = packages.CreateObject("Start", "MessageBoxPanel");
//
// The game's packages come from bundles: a description bundle whose first text asset is the
// description, and a texture bundle (or one bundle holding both):
//
//   Package* pkg = packages.AddPackage(descBundle, atlasBundle);   // atlas may be null
//   Package* both = packages.AddPackage(oneBundle);                // its textures too
//
// Packages are owned here; a Package* stays valid until the package is removed. A missing
// package or component is a logged error and a null result. Main thread only.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/AssetBundle.h"
#include "platform/Json.h"
#include "platform/ui/Package.h"

namespace platform::ui {

// Returns the description text of the asset `name` ("InitUI/Start"); `extension` is what the
// toolkit would look for (".json"), which a loader is free to ignore. nullopt: no such asset.
using PackageLoader =
    std::function<std::optional<std::string>(const std::string& name, const std::string& extension)>;

class Packages {
 public:
  Package* AddPackage(const std::string& path, const PackageLoader& loader);
  // The package described by the description bundle, with the textures of `resBundle` (none
  // when it is null). Its path is the description bundle's name; a second add of that path
  // yields the package already there, unchanged.
  Package* AddPackage(const std::shared_ptr<AssetBundle>& descBundle,
                      const std::shared_ptr<AssetBundle>& resBundle);
  // From one bundle that holds both: it becomes the package's texture bundle as well.
  Package* AddPackage(const std::shared_ptr<AssetBundle>& bundle) { return AddPackage(bundle, bundle); }
  Package* GetByName(std::string_view name) const;
  Package* GetByPath(std::string_view path) const;
  // By name or path, with its textures released; false when there is no such package.
  bool RemovePackage(std::string_view nameOrPath);
  size_t size() const { return packages_.size(); }

  const std::string& branch() const { return branch_; }
  void SetBranch(std::string branch) { branch_ = std::move(branch); }

  std::shared_ptr<Widget> CreateObject(std::string_view pkgName, std::string_view resName) const;
  std::shared_ptr<Widget> CreateObjectFromURL(std::string_view url) const;

 private:
  // Parses (or finds in the cache) and registers the description text.
  Package* Register(const std::string& path, std::string text);

  std::vector<std::unique_ptr<Package>> packages_;
  std::string branch_;
  // Parsed descriptions by their text, so that a package removed and added again (the start
  // panel's package on every show) is not parsed again. Holds the last few texts only.
  std::vector<std::pair<std::string, std::shared_ptr<const Json>>> parsed_;
};

}  // namespace platform::ui
