/*
 * Tells whether an owner still counts and how it reads as text, by testing which alternative the
 * variant holds. IsGone is the base: IsDead adds the text "null" to it, SameTarget relies on it,
 * and ToString relies on IsDead. Those early exits rule out an empty target for the std::get calls
 * that follow.
 */
#include "bundles/LifeRef.h"

#include "platform/Component.h"
#include "platform/GameObject.h"

namespace DezezOvuridIrived {

bool LifeRef::IsGone() const {
  if (const auto* ref = std::get_if<platform::Ref<platform::Object>>(&target_)) return !*ref;
  if (const auto* shared = std::get_if<Shared>(&target_)) return shared->object.expired();
  // A text reaches this line and is not monostate, so it is never gone.
  return std::holds_alternative<std::monostate>(target_);
}

bool LifeRef::IsDead() const {
  if (const auto* text = std::get_if<std::string>(&target_)) return *text == "null";
  return IsGone();
}

bool LifeRef::SameTarget(const LifeRef& other) const {
  // Two gone references never match, not even one and its own copy.
  if (IsGone() || other.IsGone() || target_.index() != other.target_.index()) return false;
  if (const auto* ref = std::get_if<platform::Ref<platform::Object>>(&target_))
    return ref->get() == std::get<platform::Ref<platform::Object>>(other.target_).get();
  // Addresses are compared only after both passed IsGone, since a freed address may be reused.
  if (const auto* shared = std::get_if<Shared>(&target_))
    return shared->address == std::get<Shared>(other.target_).address;
  return std::get<std::string>(target_) == std::get<std::string>(other.target_);
}

std::string LifeRef::ToString() const {
  if (IsDead()) return "null";
  if (const auto* text = std::get_if<std::string>(&target_)) return *text;
  if (const auto* shared = std::get_if<Shared>(&target_)) {
    // Held for the call, so the description cannot outlive the object.
    auto alive = shared->object.lock();
    return alive ? shared->describe(shared->address) : "null";
  }
  platform::Object* object = std::get<platform::Ref<platform::Object>>(target_).get();
  if (auto* go = dynamic_cast<platform::GameObject*>(object)) return go->name() + " (GameObject)";
  if (auto* c = dynamic_cast<platform::Component*>(object))
    return c->gameObject().name() + " (" + std::string(c->TypeName()) + ")";
  return "object";
}

}  // namespace DezezOvuridIrived
