#pragma once
// Engine object templates from the package's built-in resources: a JSON resource that lists the
// objects of the template as a scene does (names, parents by index, component type names).
// Instantiating makes a new copy of the whole tree; the template itself stays a description.
//
//   {"objects": [{"name": "Loading", "components": ["Engine.SkeletonAnimation"]},
//                {"name": "Mask", "parent": 0, "components": ["Engine.SpriteMask"]}]}
//
//   if (auto prefab = platform::Prefabs::Load("InitUI/Spine/Loading/Loading"))
//     platform::GameObject* go = platform::Prefabs::Instantiate(*prefab);
//
// Main thread only.
#include <optional>
#include <string_view>
#include <vector>

#include "platform/Scene.h"

namespace platform {

class GameObject;

struct PrefabDesc {
  std::vector<SceneObjectDesc> objects;  // objects[0] is the root
};

class Prefabs {
 public:
  // The template of that resource name; nullopt when the package has none. A resource that is
  // not a template (no object list, a parent index that is not an earlier object) is refused
  // with a logged error.
  static std::optional<PrefabDesc> Load(std::string_view name);
  // A new copy of the template at the top level; its root is returned. Unknown component types
  // are skipped with a logged error.
  static GameObject* Instantiate(const PrefabDesc& prefab);
};

}  // namespace platform
