#pragma once
// A listener of the application event bus: a callable plus an identity, so that the same listener
// can be removed later. Two listeners are equal when they call the same function on the same object.
//
//   auto onText = EventListener<std::string>::Bind(this, &StartPanel::OnProgressTxt);
//   EventListener<> onDone(&OnPatchDone);                       // free function
//   EventListener<float> onValue(this, kValueKey, [this](float v) { bar_.Set(v); });
//   EventListener<> absent;                                     // stored like any other; fails when called
//
// A listener is a value; it may be copied and used on any thread, but the bus that holds it is
// main thread only.
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <type_traits>
#include <utility>

namespace AppEntry {

namespace detail {
template <class F, class... Args>
concept ListenerCallable = std::is_invocable_v<F&, const Args&...>;
template <class Fn, class... Args>
concept ListenerFunction = std::is_function_v<Fn> && std::is_invocable_v<Fn*, const Args&...>;
}  // namespace detail

template <class... Args>
class EventListener {
 public:
  // The absent listener.
  EventListener() = default;
  EventListener(std::nullptr_t) {}

  // A free function (or static member); identity: the function pointer. A null pointer is absent.
  template <detail::ListenerFunction<Args...> Fn>
  EventListener(Fn* function) {
    if (function == nullptr) return;
    identity_ = MakeIdentity(Kind::Function, nullptr, function);
    call_ = [function](const Args&... args) { function(args...); };
  }

  // A lambda or functor with an identity given by the caller: its owner and a key that tells the
  // owner's listeners apart. Remove it with a listener of the same owner and key.
  template <detail::ListenerCallable<Args...> F>
  EventListener(const void* owner, std::uint64_t key, F&& callable) : call_(std::forward<F>(callable)) {
    identity_ = MakeIdentity(Kind::Keyed, owner, key);
  }

  // A member function bound to `object`; identity: the object and the member-pointer bytes.
  template <class Obj, class C, class M>
  static EventListener Bind(Obj* object, M C::*method) {
    static_assert(std::is_base_of_v<C, Obj>, "Bind: the method must be a member of the object's class");
    static_assert(std::is_member_function_pointer_v<M C::*>, "Bind: pass a member function");
    static_assert(std::is_invocable_v<M C::*, Obj*, const Args&...>,
                  "Bind: the method must take the listener's arguments");
    EventListener listener;
    if (object == nullptr || method == nullptr) return listener;
    std::conditional_t<std::is_const_v<Obj>, const C, C>* self = object;
    listener.identity_ = MakeIdentity(Kind::Member, self, method);
    listener.call_ = [self, method](const Args&... args) { std::invoke(method, self, args...); };
    return listener;
  }

  bool IsAbsent() const { return identity_.kind == Kind::Absent; }
  explicit operator bool() const { return !IsAbsent(); }

  // Calls the listener; an absent one throws std::bad_function_call, as an empty delegate would fail.
  void operator()(const Args&... args) const { call_(args...); }

  friend bool operator==(const EventListener& a, const EventListener& b) {
    return a.identity_ == b.identity_;
  }

 private:
  enum class Kind : std::uint8_t { Absent, Function, Member, Keyed };

  struct Identity {
    Kind kind = Kind::Absent;
    const void* object = nullptr;
    // Function pointer, member pointer or key, as raw bytes (zero-filled).
    std::array<unsigned char, 16> function{};
    friend bool operator==(const Identity&, const Identity&) = default;
  };

  template <class F>
  static Identity MakeIdentity(Kind kind, const void* object, const F& function) {
    static_assert(sizeof(F) <= sizeof(Identity::function), "listener function does not fit the identity");
    Identity id;
    id.kind = kind;
    id.object = object;
    std::memcpy(id.function.data(), &function, sizeof(F));
    return id;
  }

  Identity identity_;
  std::function<void(const Args&...)> call_;
};

// Bind with the argument types taken from the member function: BindListener(this, &Panel::OnText).
template <class Obj, class C, class R, class... P>
EventListener<std::remove_cvref_t<P>...> BindListener(Obj* object, R (C::*method)(P...)) {
  return EventListener<std::remove_cvref_t<P>...>::Bind(object, method);
}

template <class Obj, class C, class R, class... P>
EventListener<std::remove_cvref_t<P>...> BindListener(Obj* object, R (C::*method)(P...) const) {
  return EventListener<std::remove_cvref_t<P>...>::Bind(object, method);
}

}  // namespace AppEntry
