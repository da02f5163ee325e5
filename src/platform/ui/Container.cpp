/*
 * Keeps two things in step: the child list and each child's parent_ pointer, set on adding and
 * cleared on removal. Adding goes through AddChildAt, removal through RemoveChild or
 * RemoveChildren, and OnChildChanged runs only after the list has settled, so an override sees the
 * new state. Lookups scan in order, so the first of several equal names wins.
 */
#include "platform/ui/Container.h"

#include <algorithm>

namespace platform::ui {

Container::~Container() {
  // Children that someone else still holds must not point at a dead parent.
  for (auto& c : children_)
    c->parent_ = nullptr;
}

void Container::AddChild(std::shared_ptr<Widget> child) {
  AddChildAt(std::move(child), children_.size());
}

void Container::AddChildAt(std::shared_ptr<Widget> child, size_t index) {
  if (!child || child.get() == this || disposed() || child->disposed()) return;
  // A container never becomes its own descendant.
  for (Widget* a = this; a; a = a->parent_)
    if (a == child.get()) return;
  // Detaching comes before the clamp, which matters for a move inside one container: with three
  // children, moving the first to index 3 leaves two, so the index becomes 2, the end.
  if (child->parent_) child->parent_->RemoveChild(child.get());
  index = std::min(index, children_.size());
  child->parent_ = this;
  children_.insert(children_.begin() + static_cast<std::ptrdiff_t>(index), std::move(child));
  OnChildChanged();
}

void Container::RemoveChild(Widget* child, bool dispose) {
  auto it = std::find_if(children_.begin(), children_.end(), [&](auto& c) { return c.get() == child; });
  if (it == children_.end()) return;
  // This copy keeps the widget alive past the erase, which may drop the last other owner.
  std::shared_ptr<Widget> keep = *it;
  children_.erase(it);
  keep->parent_ = nullptr;
  if (dispose) keep->Dispose();
  OnChildChanged();
}

void Container::RemoveChildren(bool dispose) {
  // The list is emptied first, so code run by a child's Dispose finds no children here.
  auto old = std::move(children_);
  children_.clear();
  for (auto& c : old) {
    c->parent_ = nullptr;
    if (dispose) c->Dispose();
  }
  OnChildChanged();
}

std::shared_ptr<Widget> Container::GetChild(std::string_view name) const {
  for (auto& c : children_)
    if (c->name() == name) return c;
  return nullptr;
}

std::shared_ptr<Widget> Container::GetChildByPath(std::string_view path) const {
  const Container* at = this;
  std::shared_ptr<Widget> found;
  while (!path.empty()) {
    size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    if (!at) return nullptr;
    found = at->GetChild(part);
    if (!found) return nullptr;
    at = dynamic_cast<const Container*>(found.get());
    // A trailing slash adds nothing: "A/" ends at A. An empty path never enters the loop and gives
    // null.
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
  }
  return found;
}

void Container::AddController(std::shared_ptr<Controller> controller) {
  if (controller) controllers_.push_back(std::move(controller));
}

Controller* Container::GetController(std::string_view name) const {
  for (auto& c : controllers_)
    if (c->name() == name) return c.get();
  return nullptr;
}

void Container::AddTransition(std::shared_ptr<Transition> transition) {
  if (transition) transitions_.push_back(std::move(transition));
}

Transition* Container::GetTransition(std::string_view name) const {
  for (auto& t : transitions_)
    if (t->name() == name) return t.get();
  return nullptr;
}

void Container::OnDispose() {
  // Transitions stop while the children still exist.
  for (auto& t : transitions_)
    t->Stop();
  RemoveChildren(true);
}

}  // namespace platform::ui
