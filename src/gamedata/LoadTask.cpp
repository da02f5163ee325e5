/*
 * Steps a request through its paths in order against the shared cache, then hands the last object
 * to the callback and disposes itself.
 */
#include "gamedata/LoadTask.h"

#include <exception>
#include <utility>

#include "core/AppLogMgr.h"

namespace AppEntry {

LoadTask::LoadTask(std::string path, LoadComplete complete, std::shared_ptr<LoaderCache> map, LoadArgs args)
    : funComplete(std::move(complete)), _map(std::move(map)), _args(std::move(args)) {
  _paths.push_back(std::move(path));
}

LoadTask::LoadTask(std::vector<std::string> paths, LoadComplete complete, std::shared_ptr<LoaderCache> map,
                   LoadArgs args)
    : funComplete(std::move(complete)),
      _paths(std::move(paths)),
      _map(std::move(map)),
      _args(std::move(args)) {}

const std::string* LoadTask::UpateTask() {
  // A disposed request answers like a completed one, so UpdateRes drops it without a callback.
  if (_disposed) return nullptr;
  const size_t count = _paths.size();
  // 1.
  if (static_cast<size_t>(_indexOfPaths) < count && _map) {
    auto it = _map->find(_paths[static_cast<size_t>(_indexOfPaths)]);
    // An entry with an absent object counts as found, so a missing resource cannot stall the
    // request.
    if (it != _map->end()) {
      _last = it->second;
      // With A and B both cached, the first step passes A and returns B; the second passes B and
      // completes.
      ++_indexOfPaths;
    }
  }
  // 2.
  if (static_cast<size_t>(_indexOfPaths) < count) return &_paths[static_cast<size_t>(_indexOfPaths)];
  // 3. The callable is moved out first: the callback may stop requests of an equal callback,
  // which would otherwise dispose this one, and the callable with it, while it runs.
  const std::string lastPath = count ? _paths.back() : std::string();
  const LoadComplete complete = std::exchange(funComplete, nullptr);
  // Exceptions stop here so that Dispose still runs and the loader can remove the request.
  try {
    complete(_last.get(), _args);
  } catch (const std::exception& e) {
    AppLogMgr::LogErrorFormat("funComplete error:{0},{1}", e.what(), lastPath);
  } catch (...) {
    AppLogMgr::LogErrorFormat("funComplete error:{0},{1}", "unknown error", lastPath);
  }
  Dispose();
  return nullptr;
}

// Invalidates any path pointer UpateTask returned, since it points into _paths.
void LoadTask::Dispose() {
  _disposed = true;
  funComplete = nullptr;
  _paths.clear();
  _map.reset();
  _args.clear();
  _last.reset();
}

}  // namespace AppEntry
