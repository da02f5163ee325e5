#pragma once
// Reusable hash sets for the game code, from one static pool per element type; a released set
// is emptied before it is stored.
//
//   auto seen = HashSetPool<std::string>::Get();
//   seen->insert("ui/main");
//   HashSetPool<std::string>::Release(seen);
//
// Main thread only.
#include <memory>
#include <unordered_set>

#include "bundles/ObjectPool.h"
#include "platform/TestReset.h"

namespace DezezOvuridIrived {

template <class T>
class HashSetPool {
 public:
  static std::shared_ptr<std::unordered_set<T>> Get() { return Pool().Get(); }
  static void Release(std::shared_ptr<std::unordered_set<T>> toRelease) {
    Pool().Release(std::move(toRelease));
  }

 private:
  static ObjectPool<std::unordered_set<T>>& Pool() {
    [[maybe_unused]] static const bool registered =
        platform::TestReset::Register([] { s_ListPool = MakePool(); });
    return s_ListPool;
  }
  static ObjectPool<std::unordered_set<T>> MakePool() {
    return ObjectPool<std::unordered_set<T>>(nullptr, [](std::unordered_set<T>& s) { s.clear(); });
  }
  static inline ObjectPool<std::unordered_set<T>> s_ListPool = MakePool();
};

}  // namespace DezezOvuridIrived
