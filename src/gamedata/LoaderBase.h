#pragma once
// Base of the game code's loaders of objects from the package's built-in resource folder: a few
// loads at a time, spread over frames, every loaded object cached by path, and a callback when
// all paths of a request are cached. Derived loaders extend Init; the game code calls Update
// once per frame.
//
//   class UILoader : public LoaderBase {};
//   UILoader loader;  loader.Init(LoaderType::UI);
//   loader.LoadObject("UI/Panel", LoadComplete(this, 1, [](platform::Asset* a, const LoadArgs&) { ... }));
//   every frame: loader.Update();
//
// At most LoadingCount loads in flight and LoadingCount requests advanced per update, one
// finished load taken per update. Main thread only.
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gamedata/LoadTask.h"
#include "gamedata/LoaderType.h"
#include "platform/GameObject.h"
#include "platform/Resources.h"

namespace AppEntry {

class LoaderBase {
 public:
  using LoaderType = AppEntry::LoaderType;
  static constexpr int LoadingCount = 3;

  LoaderBase();
  virtual ~LoaderBase() = 0;
  LoaderBase(const LoaderBase&) = delete;
  LoaderBase& operator=(const LoaderBase&) = delete;

  // Stores the type and empties the cache (without releasing its objects). Requests queued
  // before still complete: they share the emptied cache.
  virtual void Init(LoaderType type);
  LoaderType type() const { return _type; }

  void Update() { UpdateRes(); }

  void LoadObject(std::string path, LoadComplete complete, LoadArgs args = {});
  // An empty path list completes at once, with no object.
  void LoadObjects(std::vector<std::string> paths, LoadComplete complete, LoadArgs args = {});
  // Drops every queued request of this callback; their loads in flight still reach the cache.
  void StopLoadObject(const LoadComplete& complete);
  // A new instance of the path's scene object (cached, else loaded at once and cached), named
  // `name` unless it is empty; null for a missing path or an object that is no scene object.
  platform::GameObject* CloneSceneObject(std::string_view path, std::string_view name = {});
  // Releases every cached object and empties the cache.
  void Unload();

  size_t loadingCount() const { return _loadingDic.size(); }
  size_t requestCount() const { return _loadTasks.size(); }
  const LoaderCache& cache() const { return *_map; }

 private:
  void UpdateRes();

  std::shared_ptr<LoaderCache> _map;                                              // shared with the requests
  std::vector<std::pair<platform::ResourceRequestPtr, std::string>> _loadingDic;  // in flight, in start order
  std::vector<std::shared_ptr<LoadTask>> _loadTasks;                              // queued, in order
  LoaderType _type = LoaderType::None;
};

}  // namespace AppEntry
