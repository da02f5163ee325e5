#pragma once
// Marks the app's manager components that are singletons (AppMgr, AppResMgr, ResMgr, ...).
namespace AppEntry {
class IComponentSingleton {
 public:
  virtual ~IComponentSingleton() = default;
};
}  // namespace AppEntry
