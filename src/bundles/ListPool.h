#pragma once
// Reusable lists for the game code, from one static pool per element type; a released list is
// emptied before it is stored.
//
//   auto names = ListPool<std::string>::Get();
//   names->push_back("ui/main");
//   ListPool<std::string>::Release(names);
//
// Main thread only.
#include <memory>
#include <vector>

#include "bundles/ObjectPool.h"
#include "platform/TestReset.h"

namespace DezezOvuridIrived {

template <class T>
class ListPool {
 public:
  static std::shared_ptr<std::vector<T>> Get() { return Pool().Get(); }
  static void Release(std::shared_ptr<std::vector<T>> toRelease) { Pool().Release(std::move(toRelease)); }

 private:
  static ObjectPool<std::vector<T>>& Pool() {
    [[maybe_unused]] static const bool registered =
        platform::TestReset::Register([] { s_ListPool = MakePool(); });
    return s_ListPool;
  }
  static ObjectPool<std::vector<T>> MakePool() {
    return ObjectPool<std::vector<T>>(nullptr, [](std::vector<T>& l) { l.clear(); });
  }
  static inline ObjectPool<std::vector<T>> s_ListPool = MakePool();
};

}  // namespace DezezOvuridIrived
