/*
 * Finds files under the package's resources folder and gives them out as plain text or as engine
 * objects. LoadText reads the file anew at each call, while Load keeps what it made in a table by
 * full name and returns the same pointer until the entry is removed. LoadAsync is Load run later
 * as a main-thread task, so both share that table.
 */
#include "platform/Resources.h"

#include <unordered_map>

#include "platform/Engine.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/TestReset.h"
#include "platform/bundle/Payloads.h"

namespace platform {

namespace {

// Loaded resource objects by name; owned here until UnloadAsset.
std::unordered_map<std::string, std::unique_ptr<Asset>>& Loaded() {
  static std::unordered_map<std::string, std::unique_ptr<Asset>> loaded;
  return loaded;
}
// Clearing the table destroys its objects, so raw pointers from Load must not be kept across a
// test reset.
[[maybe_unused]] const bool kReset = TestReset::Register([] { Loaded().clear(); });

// Returns the first match in extension order. Folders are passed over because the bare name, tried
// last, may equal that of a folder.
std::optional<std::string> ResourceFile(std::string_view name) {
  std::string base = App().resourcesPath() + "/" + std::string(name);
  for (const char* ext : {".json", ".txt", ".bytes", ""}) {
    std::string path = base + ext;
    if (Files::Exists(path) && !Files::IsDirectory(path)) return path;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> Resources::LoadText(std::string_view name) {
  // Names are package-internal; a name that climbs out of the folder is no resource.
  if (!Files::StaysInside(name)) return std::nullopt;
  if (auto path = ResourceFile(name)) return Files::ReadAll(*path);
  return std::nullopt;
}

Asset* Resources::Load(std::string_view name) {
  if (!Files::StaysInside(name)) return nullptr;
  std::string key(name);
  auto& loaded = Loaded();
  // Only successes are in the table; a name that was missing is looked up on disk again next time.
  if (auto it = loaded.find(key); it != loaded.end()) return it->second.get();
  // "Effects/Boom" gives "Boom"; a name without a slash is used whole.
  const std::string shortName =
      key.substr(key.find_last_of('/') == std::string::npos ? 0 : key.find_last_of('/') + 1);
  std::unique_ptr<Asset> made;
  const std::string prefabPath = App().resourcesPath() + "/" + key + ".prefab";
  // A prefab file wins over a text resource of the same name, and a damaged one gives null without
  // falling back to the text.
  if (Files::Exists(prefabPath)) {
    std::string error;
    auto bytes = Files::ReadAll(prefabPath, &error);
    std::optional<std::vector<SceneObjectDesc>> objects;
    if (bytes) objects = bundle::DecodePrefab(*bytes, error);
    if (!objects) {
      Log::Error("Resources.Load: the prefab " + key + " is damaged: " + error);
      return nullptr;
    }
    made = std::make_unique<Prefab>(shortName, key, std::move(*objects));
  } else if (auto path = ResourceFile(key)) {
    auto bytes = Files::ReadAll(*path);
    if (!bytes) return nullptr;
    made = std::make_unique<TextAsset>(shortName, key, std::move(*bytes));
  } else {
    return nullptr;
  }
  // Taken before the move, which leaves `made` empty.
  Asset* out = made.get();
  loaded.emplace(std::move(key), std::move(made));
  return out;
}

ResourceRequestPtr Resources::LoadAsync(std::string_view name) {
  auto request = std::make_shared<ResourceRequest>();
  // The name is copied because the caller's view may be gone when the task runs; the captured
  // request stays alive until then even if the caller drops it.
  Engine::Get().PostToMainThread([request, key = std::string(name)] {
    request->asset_ = Ref<Asset>(Load(key));
    request->Complete();
  });
  return request;
}

namespace detail {
bool ForgetResourceObject(Asset* asset) {
  auto& loaded = Loaded();
  // The table is keyed by name and only the pointer is known here, so every entry may be visited.
  for (auto it = loaded.begin(); it != loaded.end(); ++it)
    if (it->second.get() == asset) {
      loaded.erase(it);
      return true;
    }
  return false;
}
}  // namespace detail

}  // namespace platform
