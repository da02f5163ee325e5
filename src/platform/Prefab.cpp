/*
 * Turns a JSON template into live objects in two steps. Load reads the text resource and checks it
 * completely, giving back either a whole description or nothing; Instantiate then walks that
 * description once, front to back. The single pass works because Load only accepts parents that
 * come earlier in the list.
 */
#include "platform/Prefab.h"

#include <string>

#include "platform/Engine.h"
#include "platform/GameObject.h"
#include "platform/Json.h"
#include "platform/Log.h"
#include "platform/Resources.h"

namespace platform {

std::optional<PrefabDesc> Prefabs::Load(std::string_view name) {
  std::optional<std::string> text = Resources::LoadText(name);
  if (!text) return std::nullopt;
  auto refuse = [&](const std::string& why) {
    Log::Error("prefab " + std::string(name) + ": " + why);
    return std::nullopt;
  };
  // Parsing without exceptions gives a discarded value for bad JSON, which then fails the
  // is_object test below.
  nlohmann::json j = nlohmann::json::parse(*text, nullptr, false);
  if (!j.is_object() || !j.contains("objects") || !j["objects"].is_array() || j["objects"].empty())
    return refuse("no object list");
  PrefabDesc desc;
  for (const auto& o : j["objects"]) {
    if (!o.is_object() || !o.value("name", nlohmann::json()).is_string())
      return refuse("an object without a name");
    SceneObjectDesc od;
    od.name = o["name"].get<std::string>();
    const auto parent = o.value("parent", nlohmann::json(-1));
    if (!parent.is_number_integer()) return refuse("a parent that is not an index");
    od.parent = parent.get<int>();
    // The root first, and every other object below an earlier one: no cycles, no forward refs.
    int index = static_cast<int>(desc.objects.size());
    // For the object at index 2, parents 0 and 1 pass while -1, 2 and 5 are refused; index 0 must
    // have -1, so there is exactly one root.
    if (index == 0 ? od.parent != -1 : (od.parent < 0 || od.parent >= index))
      return refuse("object " + od.name + " has a bad parent index");
    if (o.contains("components")) {
      if (!o["components"].is_array()) return refuse("components of " + od.name + " are not a list");
      for (const auto& c : o["components"]) {
        if (!c.is_string()) return refuse("a component name of " + od.name + " is not a text");
        od.components.push_back(c.get<std::string>());
      }
    }
    // A value that is not a boolean counts as active and does not refuse the template.
    od.active = o.value("active", nlohmann::json(true)).is_boolean() ? o.value("active", true) : true;
    desc.objects.push_back(std::move(od));
  }
  return desc;
}

GameObject* Prefabs::Instantiate(const PrefabDesc& prefab) {
  if (prefab.objects.empty()) return nullptr;
  Engine& engine = Engine::Get();
  std::vector<GameObject*> made;
  for (const SceneObjectDesc& od : prefab.objects) {
    // Checked again because a description need not come from Load; an index outside the objects
    // made so far puts the object at the top level.
    GameObject* parent =
        od.parent >= 0 && od.parent < static_cast<int>(made.size()) ? made[od.parent] : nullptr;
    GameObject* go = engine.CreateGameObject(od.name, parent);
    for (const std::string& type : od.components) {
      if (auto c = ComponentRegistry::Create(type))
        go->AddComponent(std::move(c));
      else
        Log::Error("prefab object " + od.name + ": no component type " + type);
    }
    if (!od.active) go->SetActive(false);
    // Keeps `made` parallel to prefab.objects, skipped components or not, so a parent index can be
    // used on it directly.
    made.push_back(go);
  }
  return made.front();
}

}  // namespace platform
