/*
 * Copies a prefab's flat object list into live scene objects and answers dependency questions from
 * a manifest's entries. Instantiate makes two passes, objects first and components second, joined
 * by a list that holds each new object at its template's index. Both dependency queries go through
 * one linear name search, where the first entry of a name wins, and return copies.
 */
#include "platform/bundle/Assets.h"

#include <algorithm>

#include "platform/AssetBundle.h"
#include "platform/Engine.h"
#include "platform/Log.h"

namespace platform {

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
        continue;
      }
      made[i]->AddComponent(std::move(comp));
    }
  }
  // Comes last: the stored active flag may only take effect once the components are attached. A
  // template whose root is stored inactive stays inactive.
  root->SetActive(objects[0].active);
  return root;
}

void ShaderVariantCollection::WarmUp() {
  // Repeated calls count again, both here and in the shared record.
  ++warmUps_;
  detail::RecordShaderWarmup();
}

const AssetBundleManifest::Entry* AssetBundleManifest::FindEntry(std::string_view bundle) const {
  for (const Entry& e : entries_)
    if (e.bundle == bundle) return &e;
  return nullptr;
}

std::vector<std::string> AssetBundleManifest::GetAllAssetBundles() const {
  std::vector<std::string> out;
  out.reserve(entries_.size());
  for (const Entry& e : entries_)
    out.push_back(e.bundle);
  return out;
}

std::vector<std::string> AssetBundleManifest::GetDirectDependencies(std::string_view bundle) const {
  const Entry* e = FindEntry(bundle);
  return e ? e->dependencies : std::vector<std::string>{};
}

std::vector<std::string> AssetBundleManifest::GetAllDependencies(std::string_view bundle) const {
  std::vector<std::string> out;
  auto seen = [&](const std::string& n) {
    return n == bundle || std::find(out.begin(), out.end(), n) != out.end();
  };
  // `out` doubles as the breadth-first queue.
  if (const Entry* e = FindEntry(bundle))
    for (const std::string& d : e->dependencies)
      if (!seen(d)) out.push_back(d);
  // Indexed because `out` grows while it is walked, which would invalidate iterators. With A -> B,
  // C and B -> D and C -> D, A, asking for A gives B, C, D. A name without an entry stays listed
  // but adds nothing.
  for (size_t i = 0; i < out.size(); ++i)
    if (const Entry* e = FindEntry(out[i]))
      for (const std::string& d : e->dependencies)
        if (!seen(d)) out.push_back(d);
  return out;
}

}  // namespace platform
