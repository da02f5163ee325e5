#pragma once
// The application event bus. The hot update and the boot raise their progress on it for the start
// panel; the game code uses it with the same id table for its own events. Listeners are kept per
// argument count in the order they were added (duplicates allowed) and called in that order.
//
//   auto& bus = AppEventMgr::Instance();
//   bus.AddEvent(AppEventType::UpdateProgressTxt, EventListener<std::string>::Bind(this, &Panel::OnText));
//   bus.TriggerEvent(AppEventType::UpdateProgressTxt, "Downloading");   // text reaches std::string lists
//   bus.TriggerEvent(AppEventType::UpdateProgressValue, 0.5f);          // the bus lists take float
//
// Dispatch rule: after each call the dispatch moves to the successor of the listener just called,
// as the list then stands. So a listener added during a dispatch runs in it, a listener that
// removes itself ends it, and a removed later listener is not called. A listener's exception is
// logged ("GameEventMgr.TriggerEvent Error:...") and the dispatch goes on.
//
// A trigger allocates nothing once its list exists (unless a text argument has to become a
// std::string). Main thread only, no lock.
#include <list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "core/AppEventType.h"
#include "core/EventListener.h"
#include "core/Singleton.h"

namespace AppEntry {

namespace detail {

// Logs the exception being handled as the bus's error line; call only inside a catch block.
void LogListenerError() noexcept;
// Logs that a listener was refused because the id's list takes other argument types.
void LogRefusedListener(AppEventType id, const std::string& listTypes, const std::string& listenerTypes);
// Readable type name ("std::string" rather than its mangled or expanded form).
std::string TypeName(const std::type_info& type);

template <class... Args>
struct ArgTypes {};

class ListenerListBase {
 public:
  explicit ListenerListBase(const std::type_info& argTypes) : argTypes_(&argTypes) {}
  virtual ~ListenerListBase() = default;
  const std::type_info& ArgTypeId() const { return *argTypes_; }
  virtual std::string ArgTypeNames() const = 0;
  // Listeners in the list, not counting those removed during a running dispatch.
  virtual std::size_t Size() const = 0;

 private:
  const std::type_info* argTypes_;
};

// One id's listeners. Nodes are stable (std::list): a node removed while a dispatch of this list
// runs is only marked and unlinked when the outermost dispatch ends, so every running dispatch
// (nested ones of the same id included) can still step from it.
template <class... Args>
class ListenerList final : public ListenerListBase {
 public:
  ListenerList() : ListenerListBase(typeid(ArgTypes<Args...>)) {}

  static std::string Names() {
    std::string names;
    ((names += (names.empty() ? "" : ", ") + TypeName(typeid(Args))), ...);
    return names;
  }
  std::string ArgTypeNames() const override { return Names(); }

  bool Empty() const { return nodes_.empty(); }
  std::size_t Size() const override { return nodes_.size() - removedPending_; }

  void Add(EventListener<Args...> listener) { nodes_.push_back(Node{std::move(listener), false}); }

  // Removes the first equal listener that is still in the list.
  void Remove(const EventListener<Args...>& listener) {
    for (auto it = nodes_.begin(); it != nodes_.end(); ++it) {
      if (it->removed || !(it->listener == listener)) continue;
      if (dispatchDepth_ > 0) {
        it->removed = true;
        ++removedPending_;
      } else {
        nodes_.erase(it);
      }
      return;
    }
  }

  void Dispatch(const Args&... args) {
    ++dispatchDepth_;
    for (auto it = NextLive(nodes_.begin()); it != nodes_.end(); it = Successor(it)) {
      try {
        it->listener(args...);
      } catch (...) {
        LogListenerError();
      }
    }
    if (--dispatchDepth_ == 0 && removedPending_ != 0) Purge();
  }

 private:
  struct Node {
    EventListener<Args...> listener;
    bool removed;
  };
  using Iter = typename std::list<Node>::iterator;

  Iter NextLive(Iter it) {
    while (it != nodes_.end() && it->removed)
      ++it;
    return it;
  }
  // A removed node has no successor: removing the listener that runs ends the dispatch.
  Iter Successor(Iter it) { return it->removed ? nodes_.end() : NextLive(std::next(it)); }

  void Purge() {
    nodes_.remove_if([](const Node& n) { return n.removed; });
    removedPending_ = 0;
  }

  std::list<Node> nodes_;
  int dispatchDepth_ = 0;  // running dispatches of this list, nested ones included
  std::size_t removedPending_ = 0;
};

template <class... Args>
ListenerList<Args...>* ListCast(ListenerListBase* list) {
  if (list == nullptr || list->ArgTypeId() != typeid(ArgTypes<Args...>)) return nullptr;
  return static_cast<ListenerList<Args...>*>(list);
}

// Default template argument of the triggers: the listener type is taken from the argument.
struct Deduced {};

template <class A>
struct TextAsString {
  using type = A;
};
template <>
struct TextAsString<const char*> {
  using type = std::string;
};
template <>
struct TextAsString<char*> {
  using type = std::string;
};
template <>
struct TextAsString<std::string_view> {
  using type = std::string;
};

// The list type a trigger looks for: the named T, or the argument's own type with texts as std::string.
template <class T, class A>
using ListenerArg =
    std::conditional_t<std::is_same_v<T, Deduced>, typename TextAsString<std::decay_t<A>>::type, T>;

template <class T, class A>
inline constexpr bool IsDeducedDouble = std::is_same_v<T, Deduced>&& std::is_same_v<std::decay_t<A>, double>;

// The argument as the listener type: the caller's object itself when the types agree.
template <class L, class A>
decltype(auto) AsArg(const A& arg) {
  if constexpr (std::is_same_v<L, A>) {
    return (arg);
  } else if constexpr (std::is_same_v<L, std::string> && std::is_pointer_v<std::decay_t<A>>) {
    const char* text = arg;
    return text ? std::string(text) : std::string();
  } else {
    return static_cast<L>(arg);
  }
}

}  // namespace detail

class AppEventMgr : public Singleton<AppEventMgr> {
 public:
  AppEventMgr() = default;
  ~AppEventMgr() = default;

  // Appends the listener to the id's list (made on first use). An equal listener already there is
  // not looked for. A listener whose argument types differ from the list's is refused and logged.
  void AddEvent(AppEventType evtName, EventListener<> evt);
  template <class T>
  void AddEvent(AppEventType evtName, EventListener<T> evt) {
    AddTyped(_eventMap1, evtName, std::move(evt));
  }
  template <class T, class U>
  void AddEvent(AppEventType evtName, EventListener<T, U> evt) {
    AddTyped(_eventMap2, evtName, std::move(evt));
  }
  template <class T, class U, class V>
  void AddEvent(AppEventType evtName, EventListener<T, U, V> evt) {
    AddTyped(_eventMap3, evtName, std::move(evt));
  }

  // Removes the first equal listener. An absent listener, an id without a list or a list of
  // other argument types is ignored.
  void RemoveEvent(AppEventType evtName, const EventListener<>& evt);
  template <class T>
  void RemoveEvent(AppEventType evtName, const EventListener<T>& evt) {
    RemoveTyped(_eventMap1, evtName, evt);
  }
  template <class T, class U>
  void RemoveEvent(AppEventType evtName, const EventListener<T, U>& evt) {
    RemoveTyped(_eventMap2, evtName, evt);
  }
  template <class T, class U, class V>
  void RemoveEvent(AppEventType evtName, const EventListener<T, U, V>& evt) {
    RemoveTyped(_eventMap3, evtName, evt);
  }

  // Listeners of the id over all argument counts (leak checks and tests).
  std::size_t ListenerCount(AppEventType evtName) const;

  // Calls the id's listeners for this argument count and types; nothing when the id has no list or
  // its list takes other types. Name the types to convert (TriggerEvent<float>(id, 1.0)); left to
  // deduction, a text (literal, const char*, std::string_view) goes to std::string listeners.
  void TriggerEvent(AppEventType evtName);

  template <class T = detail::Deduced, class A>
  void TriggerEvent(AppEventType evtName, const A& v1) {
    static_assert(!detail::IsDeducedDouble<T, A>,
                  "AppEventMgr.TriggerEvent: the bus lists take float; pass a float (0.5f) or name the "
                  "type (TriggerEvent<double>) for double listeners");
    using L1 = detail::ListenerArg<T, A>;
    if (auto* list = FindTyped<L1>(_eventMap1, evtName)) list->Dispatch(detail::AsArg<L1>(v1));
  }

  template <class T = detail::Deduced, class U = detail::Deduced, class A, class B>
  void TriggerEvent(AppEventType evtName, const A& v1, const B& v2) {
    static_assert(!detail::IsDeducedDouble<T, A> && !detail::IsDeducedDouble<U, B>,
                  "AppEventMgr.TriggerEvent: pass floats or name the argument types");
    using L1 = detail::ListenerArg<T, A>;
    using L2 = detail::ListenerArg<U, B>;
    if (auto* list = FindTyped<L1, L2>(_eventMap2, evtName))
      list->Dispatch(detail::AsArg<L1>(v1), detail::AsArg<L2>(v2));
  }

  template <class T = detail::Deduced, class U = detail::Deduced, class V = detail::Deduced, class A, class B,
            class C>
  void TriggerEvent(AppEventType evtName, const A& v1, const B& v2, const C& v3) {
    static_assert(
        !detail::IsDeducedDouble<T, A> && !detail::IsDeducedDouble<U, B> && !detail::IsDeducedDouble<V, C>,
        "AppEventMgr.TriggerEvent: pass floats or name the argument types");
    using L1 = detail::ListenerArg<T, A>;
    using L2 = detail::ListenerArg<U, B>;
    using L3 = detail::ListenerArg<V, C>;
    if (auto* list = FindTyped<L1, L2, L3>(_eventMap3, evtName))
      list->Dispatch(detail::AsArg<L1>(v1), detail::AsArg<L2>(v2), detail::AsArg<L3>(v3));
  }

 private:
  // Each id's list has the argument types of the first listener added for that id.
  using TypedMap = std::map<AppEventType, std::unique_ptr<detail::ListenerListBase>>;

  template <class... Args>
  void AddTyped(TypedMap& map, AppEventType id, EventListener<Args...>&& evt) {
    auto it = map.find(id);
    if (it == map.end()) it = map.emplace(id, std::make_unique<detail::ListenerList<Args...>>()).first;
    auto* list = detail::ListCast<Args...>(it->second.get());
    if (list == nullptr) {
      detail::LogRefusedListener(id, it->second->ArgTypeNames(), detail::ListenerList<Args...>::Names());
      return;
    }
    list->Add(std::move(evt));
  }

  template <class... Args>
  void RemoveTyped(TypedMap& map, AppEventType id, const EventListener<Args...>& evt) {
    if (evt.IsAbsent()) return;
    if (auto* list = FindTyped<Args...>(map, id)) list->Remove(evt);
  }

  // The id's list when it exists, takes these types and holds a listener.
  template <class... Args>
  static detail::ListenerList<Args...>* FindTyped(const TypedMap& map, AppEventType id) {
    auto it = map.find(id);
    if (it == map.end()) return nullptr;
    auto* list = detail::ListCast<Args...>(it->second.get());
    return list && !list->Empty() ? list : nullptr;
  }

  // Lists are made on an id's first AddEvent and never dropped, also when empty.
  std::map<AppEventType, detail::ListenerList<>> _eventMap0;
  TypedMap _eventMap1;
  TypedMap _eventMap2;
  TypedMap _eventMap3;
};

}  // namespace AppEntry
