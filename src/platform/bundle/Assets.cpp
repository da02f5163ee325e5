/*
 * Turns a decoded prefab into live scene objects and answers dependency queries from a bundle
 * manifest. Instantiate makes two passes, objects first and components second, under a root held
 * inactive. The manifest's constructor indexes its entries by name, and both dependency queries
 * look bundles up through FindEntry. Shader warm-up here adds to a count and records the call.
 */
#include "platform/bundle/Assets.h"

#include <unordered_set>

#include "platform/AssetBundle.h"
#include "platform/Engine.h"
#include "platform/Log.h"

namespace platform {

// Returns the new root, or null for a prefab without objects. The root takes the prefab's name,
// not that of objects[0].
GameObject* Instantiate(const Prefab& prefab, GameObject* parent) {
  const auto& objects = prefab.objects();
  if (objects.empty()) return nullptr;
  Engine& engine = Engine::Get();
  std::vector<GameObject*> made;
  made.reserve(objects.size());
  // The root starts inactive so that no Awake runs before the whole copy exists.
  GameObject* root = engine.CreateGameObject(prefab.name(), parent);
  root->SetActive(false);
  made.push_back(root);
  for (size_t i = 1; i < objects.size(); ++i) {
    // Decoding guaranteed 0 <= parent < i.
    GameObject* go = engine.CreateGameObject(objects[i].name, made[static_cast<size_t>(objects[i].parent)]);
    go->SetActive(objects[i].active);
    made.push_back(go);
  }
  for (size_t i = 0; i < objects.size(); ++i) {
    for (const std::string& type : objects[i].components) {
      auto comp = ComponentRegistry::Create(type);
      if (!comp) {
        Log::Error("The referenced component type (" + type + ") on object '" + objects[i].name +
                   "' of prefab '" + prefab.name() + "' is missing");
        // A missing type costs just that component; the object and its other components are still
        // made.
        continue;
      }
      made[i]->AddComponent(std::move(comp));
    }
  }
  root->SetActive(objects[0].active);
  return root;
}

void ShaderVariantCollection::WarmUp() {
  ++warmUps_;
  detail::RecordShaderWarmup();
}

AssetBundleManifest::AssetBundleManifest(std::string name, std::string path, std::vector<Entry> entries)
    : Asset(kAssetType, std::move(name), std::move(path)), entries_(std::move(entries)) {
  byName_.reserve(entries_.size());
  for (size_t i = 0; i < entries_.size(); ++i)
    byName_.emplace(entries_[i].bundle, i);  // a repeated name keeps its first entry
}

// The pointer refers into `entries_`; null means the name is not listed.
const AssetBundleManifest::Entry* AssetBundleManifest::FindEntry(std::string_view bundle) const {
  auto it = byName_.find(bundle);
  return it == byName_.end() ? nullptr : &entries_[it->second];
}

std::vector<std::string> AssetBundleManifest::GetAllAssetBundles() const {
  std::vector<std::string> out;
  out.reserve(entries_.size());
  for (const Entry& e : entries_)
    out.push_back(e.bundle);
  return out;
}

// An unknown bundle gives an empty list, just like one without dependencies.
std::vector<std::string> AssetBundleManifest::GetDirectDependencies(std::string_view bundle) const {
  const Entry* e = FindEntry(bundle);
  return e ? e->dependencies : std::vector<std::string>{};
}

// Nearest dependencies come first, without duplicates: if A needs B and C, and both need D, A
// gives B, C, D. Seeding `seen` with the bundle keeps it out of its own list, and cycles end.
std::vector<std::string> AssetBundleManifest::GetAllDependencies(std::string_view bundle) const {
  std::vector<std::string> out;
  // Views of the manifest's own names (and of the caller's, for the bundle itself).
  std::unordered_set<std::string_view> seen{bundle};
  auto visit = [&](const Entry* e) {
    if (!e) return;
    for (const std::string& d : e->dependencies)
      if (seen.insert(d).second) out.push_back(d);
  };
  // `out` doubles as the breadth-first queue.
  visit(FindEntry(bundle));
  // The size is read again each round because visit appends to `out`.
  for (size_t i = 0; i < out.size(); ++i)
    visit(FindEntry(out[i]));
  return out;
}

}  // namespace platform
