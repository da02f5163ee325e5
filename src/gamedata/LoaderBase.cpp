#include "gamedata/LoaderBase.h"

#include <algorithm>

#include "platform/AssetBundle.h"

namespace AppEntry {

LoaderBase::LoaderBase() : _map(std::make_shared<LoaderCache>()) {}

LoaderBase::~LoaderBase() = default;

void LoaderBase::Init(LoaderType type) {
  _type = type;
  // Emptied in place, not replaced: a request keeps the cache it was made with, and would never
  // complete in a cache that no load fills any more.
  _map->clear();
}

void LoaderBase::LoadObject(std::string path, LoadComplete complete, LoadArgs args) {
  _loadTasks.push_back(
      std::make_shared<LoadTask>(std::move(path), std::move(complete), _map, std::move(args)));
}

void LoaderBase::LoadObjects(std::vector<std::string> paths, LoadComplete complete, LoadArgs args) {
  const bool none = paths.empty();
  auto task = std::make_shared<LoadTask>(std::move(paths), std::move(complete), _map, std::move(args));
  if (none) {
    task->UpateTask();  // completes with no object
    return;
  }
  _loadTasks.push_back(std::move(task));
}

void LoaderBase::StopLoadObject(const LoadComplete& complete) {
  std::erase_if(_loadTasks, [&](const std::shared_ptr<LoadTask>& t) {
    if (!(t->funComplete == complete)) return false;
    t->Dispose();
    return true;
  });
}

void LoaderBase::UpdateRes() {
  // 1.
  if (_loadTasks.empty()) return;
  // 2. Positions 0 to 2, the length read afresh: a callback may add or stop requests.
  for (size_t i = 0; i < static_cast<size_t>(LoadingCount) && i < _loadTasks.size(); ++i) {
    std::shared_ptr<LoadTask> task = _loadTasks[i];
    const std::string* path = task->UpateTask();
    if (!path) {
      // Removed by identity: its callback may have moved it. Its successor takes its position
      // and waits for the next update.
      auto it = std::find(_loadTasks.begin(), _loadTasks.end(), task);
      if (it != _loadTasks.end()) _loadTasks.erase(it);
      continue;
    }
    if (_loadingDic.size() >= static_cast<size_t>(LoadingCount)) continue;
    const bool inFlight = std::any_of(_loadingDic.begin(), _loadingDic.end(),
                                      [&](const auto& load) { return load.second == *path; });
    if (!inFlight) _loadingDic.emplace_back(platform::Resources::LoadAsync(*path), *path);
  }
  // 3. At most one finished load reaches the cache.
  for (auto it = _loadingDic.begin(); it != _loadingDic.end(); ++it) {
    if (!it->first->isDone()) continue;
    (*_map)[it->second] = platform::Ref<platform::Asset>(it->first->asset());
    _loadingDic.erase(it);
    break;
  }
}

platform::GameObject* LoaderBase::CloneSceneObject(std::string_view path, std::string_view name) {
  platform::Asset* object = nullptr;
  const std::string key(path);
  if (auto it = _map->find(key); it != _map->end()) {
    object = it->second.get();
  } else {
    object = platform::Resources::Load(key);
    (*_map)[key] = platform::Ref<platform::Asset>(object);
  }
  auto* prefab = dynamic_cast<platform::Prefab*>(object);
  if (!prefab) return nullptr;
  platform::GameObject* copy = platform::Instantiate(*prefab);
  if (copy && !name.empty()) copy->set_name(std::string(name));
  return copy;
}

void LoaderBase::Unload() {
  for (auto& [path, object] : *_map)
    if (platform::Asset* a = object.get()) platform::UnloadAsset(a);
  _map->clear();
}

}  // namespace AppEntry
