/*
 * Keeps the list of added packages and creates objects from them. Both ways of adding look up the
 * path first, then obtain the description text and hand it to Register, which parses it or reuses
 * a parsed copy and refuses a name already taken. An address is split into package and component
 * names and goes through CreateObject, which applies the current branch.
 */
#include "platform/ui/Packages.h"

#include <algorithm>

#include "platform/Format.h"
#include "platform/Log.h"
#include "platform/ui/Widget.h"

namespace platform::ui {
namespace {
// A fifth distinct text pushes out the one stored first, even if that one was reused since.
constexpr size_t kParsedKept = 4;
}

Package* Packages::AddPackage(const std::string& path, const PackageLoader& loader) {
  if (Package* existing = GetByPath(path)) return existing;
  std::optional<std::string> text = loader ? loader(path, ".json") : std::nullopt;
  if (!text) {
    Log::Error(Format("UI package {0}: not found", path));
    return nullptr;
  }
  return Register(path, std::move(*text));
}

Package* Packages::AddPackage(const std::shared_ptr<AssetBundle>& descBundle,
                              const std::shared_ptr<AssetBundle>& resBundle) {
  if (!descBundle || !descBundle->isLoaded()) {
    Log::Error("UI package: no description bundle");
    return nullptr;
  }
  const std::string& path = descBundle->name();
  if (Package* existing = GetByPath(path)) return existing;
  std::vector<Asset*> texts = descBundle->LoadAllAssets(AssetType::Text);
  // Only the first text asset counts; an empty list and a failed cast both end as null.
  auto* text = texts.empty() ? nullptr : dynamic_cast<TextAsset*>(texts.front());
  if (!text) {
    Log::Error(Format("UI package {0}: the bundle holds no description", path));
    return nullptr;
  }
  Package* pkg = Register(path, text->bytes());
  // Textures are taken only once registration has succeeded, so a refused package never takes any.
  if (pkg && resBundle) pkg->ReloadAssets(resBundle);
  return pkg;
}

Package* Packages::Register(const std::string& path, std::string text) {
  std::shared_ptr<const Json> description;
  // Matched on the whole text, not the path, so a changed description under an old path is parsed
  // anew.
  for (auto& [kept, parsed] : parsed_)
    if (kept == text) description = parsed;
  if (!description) {
    std::optional<Json> json = ParseJson(text);
    std::string error = "not JSON";
    if (!json || !Package::Valid(*json, &error)) {
      Log::Error(Format("UI package {0}: unreadable description: {1}", path, error));
      return nullptr;
    }
    description = std::make_shared<const Json>(std::move(*json));
    // Packages share ownership of their description, so dropping the cache's entry leaves them
    // intact.
    if (parsed_.size() == kParsedKept) parsed_.erase(parsed_.begin());
    parsed_.emplace_back(std::move(text), description);
  }
  auto pkg = std::make_unique<Package>(path, description);
  // The name is read from the built package; on a clash that package is destroyed, but its parsed
  // description stays cached.
  if (GetByName(pkg->name())) {
    Log::Error(Format("UI package {0}: a package named {1} is already added", path, pkg->name()));
    return nullptr;
  }
  packages_.push_back(std::move(pkg));
  return packages_.back().get();
}

Package* Packages::GetByName(std::string_view name) const {
  for (auto& p : packages_)
    if (p->name() == name) return p.get();
  return nullptr;
}

Package* Packages::GetByPath(std::string_view path) const {
  for (auto& p : packages_)
    if (p->path() == path) return p.get();
  return nullptr;
}

bool Packages::RemovePackage(std::string_view nameOrPath) {
  auto it = std::find_if(packages_.begin(), packages_.end(),
                         [&](auto& p) { return p->name() == nameOrPath || p->path() == nameOrPath; });
  if (it == packages_.end()) return false;
  (*it)->UnloadAssets();
  packages_.erase(it);
  return true;
}

std::shared_ptr<Widget> Packages::CreateObject(std::string_view pkgName, std::string_view resName) const {
  const Package* pkg = GetByName(pkgName);
  if (!pkg) {
    Log::Error(Format("UI package {0} is not added (component {1})", pkgName, resName));
    return nullptr;
  }
  return pkg->CreateObject(resName, branch_);
}

std::shared_ptr<Widget> Packages::CreateObjectFromURL(std::string_view url) const {
  std::string_view rest = url;
  size_t slash = rest.starts_with("ui://") ? rest.find('/', 5) : std::string_view::npos;
  if (slash == std::string_view::npos) {
    Log::Error(Format("UI address {0} is not of the form ui://Package/Component", url));
    return nullptr;
  }
  return CreateObject(rest.substr(5, slash - 5), rest.substr(slash + 1));
}

}  // namespace platform::ui
