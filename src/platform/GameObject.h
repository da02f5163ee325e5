#pragma once
// An engine object: a name, a place in the parent/child tree, an active flag and components.
// The Engine owns every object; code holds a `Ref<GameObject>` or a pointer it got this frame.
// Destroying an object (Engine::Destroy) is deferred to the end of the frame and takes its
// children and components with it. Trees may be as deep as content makes them: nothing here
// recurses, and activeInHierarchy is kept up to date on every change instead of walking the
// ancestors on every read.
//
//   auto* go = engine.CreateGameObject("AppManager", bootObject);
//   auto* mgr = go->AddComponent<AppMgr>();
//
// Main thread only.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Component.h"
#include "platform/Math.h"
#include "platform/Object.h"

namespace platform {

class Engine;

// Where an object sits relative to its parent. The launcher only sets and reads these values;
// nothing draws with them.
struct Transform {
  Vector3 localPosition;
  Vector3 localScale{1, 1, 1};
};

class GameObject final : public Object {
 public:
  ~GameObject() override;

  const std::string& name() const { return name_; }
  void set_name(std::string name) { name_ = std::move(name); }

  // The parent, or nullptr at the top level.
  GameObject* parent() const { return parent_; }
  // Moves this object under `parent` (nullptr: top level). A cycle is refused.
  void SetParent(GameObject* parent);
  const std::vector<GameObject*>& children() const { return children_; }
  // A direct child by name, or a path "A/B" below this object.
  GameObject* Find(std::string_view path) const;
  // "Root/Child/Leaf".
  std::string Path() const;

  bool activeSelf() const { return activeSelf_; }
  // This object and every ancestor are active.
  bool activeInHierarchy() const { return activeInHierarchy_; }
  void SetActive(bool active);

  // Scene this object belongs to (its root's); survive-marked objects belong to no loaded scene.
  int sceneHandle() const;

  template <typename T>
  T* AddComponent() {
    auto owned = std::make_unique<T>();
    T* raw = owned.get();
    AddComponent(std::move(owned));
    return raw;
  }
  Component* AddComponent(std::unique_ptr<Component> component);

  template <typename T>
  T* GetComponent() const {
    for (auto& c : components_)
      if (c->alive())
        if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
  }
  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

  Engine& engine() const { return *engine_; }

  Transform& transform() { return transform_; }
  const Transform& transform() const { return transform_; }

 private:
  friend class Engine;
  GameObject(Engine* engine, std::string name) : engine_(engine), name_(std::move(name)) {}
  // Recomputes activeInHierarchy_ after this object's active flag or parent changed, down the
  // subtree as far as the value changes.
  void RefreshActiveInHierarchy();

  Engine* engine_;
  std::string name_;
  GameObject* parent_ = nullptr;                        // not owned
  std::vector<GameObject*> children_;                   // not owned: the Engine owns every object
  std::vector<std::unique_ptr<Component>> components_;  // owned
  bool activeSelf_ = true;
  bool activeInHierarchy_ = true;  // activeSelf_ and the parent's activeInHierarchy_
  bool destroyQueued_ = false;
  Transform transform_;
  int scene_ = 0;  // meaningful on top-level objects
};

}  // namespace platform
