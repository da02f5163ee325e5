#pragma once
// Base of the app's plain manager classes (AppEventMgr, AppDataMgr, InitLang, AppUIMgr, ...): one
// instance per T, made on the first Instance() and kept until the process ends.
//
//   class AppDataMgr : public Singleton<AppDataMgr> { ... };
//   AppDataMgr::Instance().SetData("key", value);
//
// Main thread only: no lock, so two threads racing on the first Instance() could make two instances.
#include "platform/TestReset.h"

namespace AppEntry {

template <class T>
class Singleton {
 public:
  // Never absent: creates the instance with T's parameterless constructor on first use.
  static T& Instance() {
    if (_instance == nullptr) {
      // Registered before T is built, so a singleton that T's constructor reaches is reset after T.
      [[maybe_unused]] static const bool registered = platform::TestReset::Register([] {
        delete _instance;
        _instance = nullptr;
      });
      _instance = new T();
    }
    return *_instance;
  }

 protected:
  Singleton() = default;
  ~Singleton() = default;
  Singleton(const Singleton&) = delete;
  Singleton& operator=(const Singleton&) = delete;

 private:
  // Owned here; lives until the process ends (tests delete it through the reset registry).
  static inline T* _instance = nullptr;
};

}  // namespace AppEntry
