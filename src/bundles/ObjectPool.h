#pragma once
// A stack of reusable objects for the game code: Get hands out a free object or a new one,
// Release puts it back. ListPool and HashSetPool build on it; the framework itself does not.
//
//   ObjectPool<Marker> pool(nullptr, [](Marker& m) { m.Reset(); });
//   std::shared_ptr<Marker> m = pool.Get();
//   pool.Release(m);
//
// Objects are shared: the pool holds the free ones, whoever got one holds it until Release.
// Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "core/Debugger.h"

namespace DezezOvuridIrived {

template <class T>
class ObjectPool {
 public:
  using Action = std::function<void(T&)>;

  ObjectPool(Action actionOnGet, Action actionOnRelease)
      : m_ActionOnGet(std::move(actionOnGet)), m_ActionOnRelease(std::move(actionOnRelease)) {}

  int32_t countAll() const { return countAll_; }
  int32_t countInactive() const { return static_cast<int32_t>(m_Stack.size()); }
  int32_t countActive() const { return countAll_ - countInactive(); }

  std::shared_ptr<T> Get() {
    std::shared_ptr<T> element;
    if (m_Stack.empty()) {
      element = std::make_shared<T>();
      ++countAll_;
    } else {
      element = std::move(m_Stack.back());
      m_Stack.pop_back();
    }
    if (m_ActionOnGet) m_ActionOnGet(*element);
    return element;
  }

  // Only the top of the stack is compared: releasing the last released object twice is caught.
  void Release(std::shared_ptr<T> element) {
    if (!element) return;
    if (!m_Stack.empty() && m_Stack.back() == element) {
      AppEntry::Debugger::LogError(
          "Internal error. Trying to destroy object that is already released to pool.");
      return;
    }
    if (m_ActionOnRelease) m_ActionOnRelease(*element);
    m_Stack.push_back(std::move(element));
  }

 private:
  std::vector<std::shared_ptr<T>> m_Stack;  // the free objects; the back is the top
  Action m_ActionOnGet;
  Action m_ActionOnRelease;
  int32_t countAll_ = 0;
};

}  // namespace DezezOvuridIrived
