/*
 * Keeps the object tree: parent links, child lists and a cached flag telling whether an object and
 * all its ancestors are active. SetActive and SetParent change one input of that flag, refresh it
 * through the subtree, and only then call the engine, which therefore sees current values. Path
 * lookups and scene handles are worked out from the links on demand.
 */
#include "platform/GameObject.h"

#include <algorithm>

#include "platform/Engine.h"
#include "platform/Log.h"

namespace platform {

GameObject::~GameObject() {
  MarkDestroyed();
}

void GameObject::RefreshActiveInHierarchy() {
  auto computed = [](const GameObject* g) {
    return g->activeSelf_ && (!g->parent_ || g->parent_->activeInHierarchy_);
  };
  // Below an object whose value stays, every value stays.
  if (computed(this) == activeInHierarchy_) return;
  activeInHierarchy_ = !activeInHierarchy_;
  if (children_.empty()) return;
  std::vector<GameObject*> stack(children_.begin(), children_.end());
  // A parent's flag is flipped before its children are pushed, so each child is computed from a
  // final value. If the top is switched off, an active child flips and its children follow; a
  // child that was itself inactive keeps its value, and its subtree is skipped.
  while (!stack.empty()) {
    GameObject* g = stack.back();
    stack.pop_back();
    if (computed(g) == g->activeInHierarchy_) continue;
    g->activeInHierarchy_ = !g->activeInHierarchy_;
    stack.insert(stack.end(), g->children_.begin(), g->children_.end());
  }
}

void GameObject::SetActive(bool active) {
  if (activeSelf_ == active) return;
  activeSelf_ = active;
  RefreshActiveInHierarchy();
  if (active) engine_->AwakeIfActive(this);
}

// Only the root's scene_ counts: SetParent leaves the field untouched on an object that moves
// under a parent, so a child's own value may be outdated.
int GameObject::sceneHandle() const {
  const GameObject* g = this;
  while (g->parent_)
    g = g->parent_;
  return g->scene_;
}

void GameObject::SetParent(GameObject* parent) {
  if (parent == parent_) return;
  // Only an object with children can close a loop through them; a fresh tree built top-down
  // (scenes, prefab copies) never walks the new parent's ancestors.
  bool cycle = parent == this;
  for (GameObject* p = parent; p && !cycle && !children_.empty(); p = p->parent_)
    cycle = p == this;
  if (cycle) {
    Log::Error("SetParent refused: '" + name_ + "' cannot become a child of its own subtree");
    return;
  }
  // Must precede the change of parent_, because sceneHandle climbs through it.
  const int scene = parent ? 0 : sceneHandle();  // its root's, read before the move
  if (parent_) {
    auto& siblings = parent_->children_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  }
  parent_ = parent;
  if (parent_) {
    parent_->children_.push_back(this);
  } else {
    scene_ = scene;  // a former child stays in its scene
  }
  RefreshActiveInHierarchy();
  if (activeInHierarchy_) engine_->AwakeIfActive(this);
}

// Each step takes the first live child with the name, inactive ones included, and does not go
// back: if the first "a" has no "b", "a/b" fails even when a second "a" has one. An empty path
// gives null, not this object.
GameObject* GameObject::Find(std::string_view path) const {
  const GameObject* cur = this;
  while (!path.empty()) {
    size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    const GameObject* next = nullptr;
    for (GameObject* c : cur->children_)
      if (c->alive() && c->name_ == part) {
        next = c;
        break;
      }
    if (!next) return nullptr;
    cur = next;
    if (slash == std::string_view::npos) break;
    path = path.substr(slash + 1);
  }
  return cur == this ? nullptr : const_cast<GameObject*>(cur);
}

std::string GameObject::Path() const {
  std::vector<const GameObject*> chain;
  size_t length = 0;
  for (const GameObject* g = this; g; g = g->parent_) {
    chain.push_back(g);
    length += g->name_.size() + 1;
  }
  std::string p;
  p.reserve(length);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (it != chain.rbegin()) p += '/';
    p += (*it)->name_;
  }
  return p;
}

// Takes ownership of a component that must not be null. The back link and the list entry are in
// place before the engine is told, so it sees an attached component.
Component* GameObject::AddComponent(std::unique_ptr<Component> component) {
  Component* raw = component.get();
  raw->gameObject_ = this;
  components_.push_back(std::move(component));
  engine_->OnComponentAdded(raw);
  return raw;
}

}  // namespace platform
