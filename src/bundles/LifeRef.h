#pragma once
// A weak reference to an owner of a bundle: an engine object, a shared object of the game code,
// or a text. It never keeps its target alive. Bundle items keep a list of them to decide
// whether their bundle must stay loaded; the bundle manager's reads attach them.
//
//   item->AddLifeRef(LifeRef(panel));          // gone once the engine destroys the panel
//   item->AddLifeRef(LifeRef(sharedOwner));    // gone once the last shared_ptr is released
//   item->AddLifeRef(LifeRef("null"));         // a text: dead for the keep test only
//
// Checking a reference (IsGone, IsDead) never allocates. Main thread only: engine objects'
// life flags are not atomic.
#include <concepts>
#include <cstddef>
#include <memory>
#include <string>
#include <type_traits>
#include <variant>

#include "platform/Object.h"

namespace DezezOvuridIrived {

class LifeRef {
 public:
  // No target: reads as gone.
  LifeRef() = default;
  LifeRef(std::nullptr_t) {}
  // The targets are built in place, not assigned: GCC 12 warns (falsely) about the variant's
  // assignment under the sanitizers.
  template <class T>
  requires std::derived_from<T, platform::Object> LifeRef(T* object)
      : target_(object ? Target(std::in_place_index<1>, static_cast<platform::Object*>(object)) : Target()) {}
  template <class T>
  requires std::derived_from<T, platform::Object> LifeRef(const platform::Ref<T>& ref) : LifeRef(ref.get()) {}
  // A shared object: gone once its last owner lets go. Engine objects are held through the
  // other forms, since the engine, not a shared_ptr, decides their death.
  template <class T>
  requires(!std::derived_from<T, platform::Object>) LifeRef(const std::shared_ptr<T>& object)
      : target_(object ? Target(std::in_place_index<2>,
                                Shared{object, static_cast<const void*>(object.get()), &Describe<T>})
                       : Target()) {}
  // A text lives for ever (like a literal); only "null" reads as dead, in the keep test.
  LifeRef(std::string text) : target_(std::move(text)) {}
  LifeRef(const char* text) : LifeRef(std::string(text ? text : "")) {}

  // The target no longer exists, or is an engine object that has been destroyed.
  bool IsGone() const;
  // The keep test's rule: gone, or the text "null".
  bool IsDead() const;
  // Both name the same live target (texts compare by value).
  bool SameTarget(const LifeRef& other) const;
  // "null" for a gone target or the text "null"; else the target's text form.
  std::string ToString() const;

 private:
  struct Shared {
    std::weak_ptr<const void> object;
    const void* address;  // identity only; never dereferenced
    std::string (*describe)(const void*);
  };
  template <class T>
  static std::string Describe(const void* p) {
    if constexpr (requires(const T& t) {
                    { t.ToString() } -> std::convertible_to<std::string>;
                  })
      return static_cast<const T*>(p)->ToString();
    else
      return "object";
  }

  using Target = std::variant<std::monostate, platform::Ref<platform::Object>, Shared, std::string>;
  Target target_;
};

}  // namespace DezezOvuridIrived
