#pragma once
// Base of everything the engine owns (engine objects and components), and `Ref<T>`, the weak
// handle through which the app holds them. A Ref reads as absent once the engine has destroyed
// its object; it never dangles, because it checks a shared life flag before it hands out the
// pointer.
//
//   platform::Ref<AppMgr> mgr = AppMgr::Instance();
//   if (mgr) mgr->ShowWaitingAni(2);   // absent after the engine destroyed it
//
// Main thread only: the life flag is not atomic.
#include <concepts>
#include <cstddef>
#include <memory>

namespace platform {

namespace detail {
struct Life {
  bool alive = true;
};
}  // namespace detail

class Object {
 public:
  Object() : life_(std::make_shared<detail::Life>()) {}
  virtual ~Object() { life_->alive = false; }
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  // False from the moment the engine destroys the object (its OnDestroy has run).
  bool alive() const { return life_->alive; }
  const std::shared_ptr<detail::Life>& life() const { return life_; }

 protected:
  void MarkDestroyed() { life_->alive = false; }

 private:
  std::shared_ptr<detail::Life> life_;
};

// A weak handle to an engine object or component. Copyable; compares by the object it names.
template <typename T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T* p) : ptr_(p), life_(p ? p->life() : nullptr) {}
  template <typename U>
  requires std::convertible_to<U*, T*> Ref(const Ref<U>& other)
      : ptr_(other.get()), life_(other.get() ? other.get()->life() : nullptr) {}

  // The object, or nullptr once it has been destroyed.
  T* get() const { return life_ && life_->alive ? ptr_ : nullptr; }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }

  // True when the handle was set at some point but its object is gone.
  bool dead() const { return life_ && !life_->alive; }
  void reset() {
    ptr_ = nullptr;
    life_.reset();
  }

  template <typename U>
  Ref<U> As() const {
    return Ref<U>(dynamic_cast<U*>(get()));
  }

  friend bool operator==(const Ref& a, const Ref& b) { return a.get() == b.get(); }
  friend bool operator==(const Ref& a, std::nullptr_t) { return a.get() == nullptr; }

 private:
  T* ptr_ = nullptr;
  std::shared_ptr<detail::Life> life_;
};

}  // namespace platform
