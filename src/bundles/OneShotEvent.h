#pragma once
// A list of one-shot listeners: Fire takes the current listeners, empties the list and runs
// each taken listener once, in the order of addition. A listener added while they run waits
// for the next firing. A listener that throws does not stop the others: the first exception
// reaches Fire's caller after all have run. Bundle items and load queues tell their waiters
// with it.
//
//   OneShotEvent<ResItem> done;
//   auto l = done.Add([](ResItem& item) { ... });   // the same listener may be added twice
//   done.Remove(l);                                 // by value: the last occurrence goes
//   done.Fire(item);
//
// Main thread only.
#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace DezezOvuridIrived {

template <class Sender>
class OneShotEvent {
 public:
  using Callback = std::function<void(Sender&)>;
  // A listener's identity is its shared callback, so it can be removed by value.
  using Listener = std::shared_ptr<const Callback>;

  static Listener Make(Callback callback) { return std::make_shared<const Callback>(std::move(callback)); }

  // An empty callback is not added.
  Listener Add(Callback callback) {
    if (!callback) return nullptr;
    Listener listener = Make(std::move(callback));
    listeners_.push_back(listener);
    return listener;
  }
  void Add(const Listener& listener) {
    if (listener && *listener) listeners_.push_back(listener);
  }
  void Remove(const Listener& listener) {
    auto it = std::find(listeners_.rbegin(), listeners_.rend(), listener);
    if (it != listeners_.rend()) listeners_.erase(std::next(it).base());
  }
  void Clear() { listeners_.clear(); }
  bool empty() const { return listeners_.empty(); }
  size_t size() const { return listeners_.size(); }

  void Fire(Sender& sender) {
    std::vector<Listener> taken = std::exchange(listeners_, {});
    std::exception_ptr failure;
    for (const Listener& listener : taken) {
      try {
        (*listener)(sender);
      } catch (...) {
        if (!failure) failure = std::current_exception();
      }
    }
    if (failure) std::rethrow_exception(failure);
  }

 private:
  std::vector<Listener> listeners_;
};

}  // namespace DezezOvuridIrived
