#pragma once
// Base of the launcher's manager components (AppMgr, AppResMgr, AppUpdatePatchMgr, ResMgr):
// one registered component per type, living on an engine object. Instance() only reads the
// registration; CreateInstance finds a live component of the type or makes an object with one.
//
//   auto* mgr = ComponentSingleton<AppMgr>::CreateInstance(false, root, "AppMgr");
//   if (auto m = AppMgr::Instance()) m->ShowWaitingAni(2);  // absent once destroyed
//
// Main thread only.
#include <string>

#include "core/IComponentSingleton.h"
#include "platform/Engine.h"
#include "platform/TestReset.h"

namespace AppEntry {

template <class T>
class ComponentSingleton : public platform::Component, public IComponentSingleton {
 public:
  // The registered component: absent before CreateInstance, and absent again once the engine
  // destroyed it. Never searches, never creates.
  static platform::Ref<T> Instance() { return m_instance; }

  // Finds a live T in the loaded scenes or creates an object named `goName` (the type's
  // namespace-qualified name when empty) with a T, under `root` when that is given and alive.
  // With `isDontDestroy`, the component's object is marked to survive scene loads.
  static T* CreateInstance(bool isDontDestroy, platform::Ref<platform::GameObject> root,
                           const std::string& goName) {
    [[maybe_unused]] static const bool registered = platform::TestReset::Register([] { m_instance.reset(); });
    platform::Engine& engine = platform::Engine::Get();
    m_instance = platform::Ref<T>(engine.FindObjectOfType<T>());
    if (!m_instance) {
      std::string name = goName.empty() ? std::string(T::kTypeName) : goName;
      platform::GameObject* go = engine.CreateGameObject(name);
      T* component = go->AddComponent<T>();
      m_instance = platform::Ref<T>(component);
      if (root) go->SetParent(root.get());
    }
    if (isDontDestroy && m_instance) engine.DontDestroyOnLoad(&m_instance->gameObject());
    return m_instance.get();
  }

  // Destroys the registered component's object, if alive, and forgets it.
  void DestroyInstance() {
    if (T* t = m_instance.get()) t->engine().Destroy(&t->gameObject());
    m_instance.reset();
  }

 private:
  static inline platform::Ref<T> m_instance;
};

}  // namespace AppEntry
