#pragma once
// The package's built-in resources, by name without extension ("appConfig",
// "InitLang/InitLang_en"), read from the package's resources folder. A text resource is a file
// with the name followed by ".json", ".txt" or ".bytes", or with no extension, tried in that
// order. As engine objects (Load, LoadAsync), a file with the name followed by ".prefab" (the
// prefab payload of the bundle format, bundle::EncodePrefab) is a Prefab named by the name's last
// part; the text resources are TextAssets.
//
//   platform::Asset* a = platform::Resources::Load("Effects/Boom");       // null when missing
//   auto req = platform::Resources::LoadAsync("Effects/Boom");            // done next frame
//   platform::UnloadAsset(a);                                             // Refs read absent
//
// Ownership: the resources' table owns every object it loaded, one per name, until UnloadAsset.
// Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/AsyncOperation.h"
#include "platform/Object.h"
#include "platform/bundle/Assets.h"

namespace platform {

// An asynchronous resource load. Completes at the main-thread step of the next frame; asset()
// is then the object, or null when the package has no resource of that name.
class ResourceRequest : public AsyncOperation {
 public:
  Asset* asset() const { return asset_.get(); }

 private:
  friend class Resources;
  Ref<Asset> asset_;
};
using ResourceRequestPtr = std::shared_ptr<ResourceRequest>;

class Resources {
 public:
  // The resource's text, or nullopt when the package has none of that name.
  static std::optional<std::string> LoadText(std::string_view name);
  // The resource as an engine object, loaded once per name; null (no log) when the package has
  // none of that name, null with one logged error for a damaged prefab.
  static Asset* Load(std::string_view name);
  static ResourceRequestPtr LoadAsync(std::string_view name);
};

namespace detail {
// Destroys a loaded resource object; false when the table does not hold it (UnloadAsset).
bool ForgetResourceObject(Asset* asset);
}  // namespace detail

}  // namespace platform
